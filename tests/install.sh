#!/bin/bash
# make install puts the calculator (stripped), its manual pages in English
# and Polish, its menu entry and icon under DESTDIR and PREFIX (by default
# /usr/local), and nothing else; the installed program runs the prompt's
# example session, man shows each page without a warning, with every
# section a reader looks for, and the Polish one to a Polish reader; the
# entry is valid and the icon is the exe's. make uninstall takes exactly
# those files away; a PREFIX that is relative, holds . or .., or a line
# end, what stands in the way of a file or folder, and a folder of DESTDIR
# that leads out of it are refused, and nothing installed or removed.
# With --by-root: sudo make install in someone else's clone leaves the
# clone theirs, and copies nothing their build lays out beyond the
# program's files, named plainly; only root, or a user whom sudo lets in
# without a password, can show it, and anyone else is told it was skipped
# (status 77).
# Usage: install.sh CALCULATOR_TESTS | install.sh --by-root
set -euo pipefail
source=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=tests/test-lib.sh
. "$(dirname "$0")/test-lib.sh"

# What find sees in a folder, with the format given, sorted by path.
found() { # folder, [find's format]
    (cd "$1" && find . ! -type d -printf "${2:-%p\n}" | LC_ALL=C sort -k 2)
}

if [[ $1 == --by-root ]]; then
    runner=$(root_runner --no-prompt)
    [[ $runner != none ]] ||
        { echo "skipped: sudo make install in someone else's clone needs root, or sudo without a password"; exit 77; }
    read -ra as_root <<<"$runner"
    # Root's install leaves files only root may remove.
    work=$(mktemp -d)
    at_exit "${as_root[@]}" rm -rf --one-file-system -- "$work"
    clone="$work/theirs"
    mkdir "$clone"
    tar -C "$source" --exclude=./build --exclude=./.git -cf - . | tar -C "$clone" -xf -
    "${as_root[@]}" chown -R nobody "$clone"
    chmod 755 "$work"
    # With a TMPDIR of root's alone, as libpam-tmpdir gives root.
    "${as_root[@]}" mkdir -m 700 "$work/root-only"
    "${as_root[@]}" env TMPDIR="$work/root-only" make -s -C "$clone" install DESTDIR="$work/by-root" >"$work/make.log" 2>&1 ||
        { cat "$work/make.log"; exit 1; }
    expected=$(installed_files ./usr/local | sed 's/^/root /')
    expect_output "root installs from someone else's clone, its TMPDIR root's alone" "$expected" found "$work/by-root" '%u %p\n'
    expect_output "and leaves nothing in the clone owned by root" "" "${as_root[@]}" find "$clone" ! -user nobody
    # Install rules the owner changed in their build: root copies nothing.
    rules=$clone/build/native/cmake_install.cmake
    "${as_root[@]}" cp "$rules" "$work/rules"
    changed_rules() { # a rule added -> what root's install said of it, and what it copied
        "${as_root[@]}" cp "$work/rules" "$rules"
        printf '%s\n' "$1" | "${as_root[@]}" tee -a "$rules" >/dev/null
        "${as_root[@]}" make -s -C "$clone" install DESTDIR="$work/changed" 2>&1 | grep '^install:' || :
        [[ ! -e $work/changed ]] || find "$work/changed" ! -type d
    }
    # shellcheck disable=SC2016 # CMake's words, not the shell's
    under=", which is none of the program's files and folders under /usr/local"
    for added in 'file(WRITE "$ENV{DESTDIR}/etc/cron.d/theirs" "")|/etc (d, mode 755)'"$under" \
        'file(CHMOD "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/bin/rachmonik" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE SETUID GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)|/usr/local/bin/rachmonik (f, mode 4755)'"$under" \
        'file(WRITE "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/share/'$'\e''[2J/rachmonik" "")|$'\''/usr/local/share/\E[2J'\'', which is not plainly named'; do
        said=${added#*|}
        expect_output "install rules changed by the owner: ${said%%, which*}: refused, nothing copied" \
            "install: the build's install rules lay out $said" changed_rules "${added%|*}"
    done
    finish_checks
    exit
fi

tests_bin=$1
work=$(mktemp -d)
at_exit rm -rf --one-file-system -- "$work"

# A strict umask, as sudo keeps it, must not make the files private.
(umask 077 && make -s -C "$source" install DESTDIR="$work/default") >"$work/make.log" 2>&1 ||
    { cat "$work/make.log"; exit 1; }
make -s -C "$source" install DESTDIR="$work/opt" PREFIX=/opt/rachmonik >>"$work/make.log" 2>&1 ||
    { cat "$work/make.log"; exit 1; }
# What make is given is a path, whatever it holds: neither make nor a
# shell reads it as code.
# shellcheck disable=SC2016 # text that neither make nor a shell may read as code
odd='it'\''s `touch PWNED` $(shell touch PWNED)'
make -s -C "$source" install DESTDIR="$work/$odd" PREFIX="/$odd//local" >>"$work/make.log" 2>&1 ||
    { cat "$work/make.log"; exit 1; }
expected=$(installed_files "./$odd/local")
expect_output "DESTDIR and PREFIX holding a quote, backticks and \$(shell ...), and //: only paths" "$expected" found "$work/$odd"
expect_output "... nothing run" "" find "$work" "$source" -maxdepth 2 -name PWNED
# A mark that reorders a line, which is no control character of the
# locale's, is a path's, shown escaped.
marked=$work/$'\342\200\256'marked
said=$(make -s -C "$source" install DESTDIR="$marked" 2>&1) || { echo "$said"; exit 1; }
expected=$(installed_files ./usr/local)
expect_output "DESTDIR holding a mark that reorders a line: installed" "$expected" found "$marked"
raw() { grep -c $'\342\200\256' <<<"$said" || :; }
expect_output "... and what install says never shows it raw" "0" raw
# Folders on the way that are links, as a merged /usr or a home's dotfiles
# make them, stay links; the files go where they lead.
mkdir -p "$work/linked/usr" "$work/linked/store"
ln -s ../store "$work/linked/usr/local"
make -s -C "$source" install DESTDIR="$work/linked" >>"$work/make.log" 2>&1 || { cat "$work/make.log"; exit 1; }
expected=$({ echo "l ./usr/local"; installed_files ./store | sed 's/^/f /'; } | LC_ALL=C sort -k 2)
expect_output "a folder of PREFIX that is a link: kept, the files where it leads" "$expected" found "$work/linked" '%y %p\n'
# What stands where install puts a file or folder is someone's, but a
# file or a link where a file goes, and a folder or a link to one where a
# folder goes: install refuses, and copies nothing.
blocked() { # PATH under /usr/local, what stands there -> what make said, and what DESTDIR then holds
    local there=$work/blocked/usr/local/$1
    rm -rf "$work/blocked"
    mkdir -p "${there%/*}"
    case $2 in
    file) echo theirs >"$there" ;;
    "link to a file") echo theirs >"$there.notes" && ln -s "${there##*/}.notes" "$there" ;;
    "link to nothing") ln -s gone "$there" ;;
    folder) mkdir "$there" && echo theirs >"$there/notes" ;;
    esac
    make -s -C "$source" install DESTDIR="$work/blocked" 2>&1 | grep '^install:' || :
    found "$work/blocked" '%y %p\n'
}
for case in 'share/man/pl|file|f ./usr/local/share/man/pl' \
    'share/man/pl|link to a file|l ./usr/local/share/man/pl
f ./usr/local/share/man/pl.notes' 'share/man/pl|link to nothing|l ./usr/local/share/man/pl' \
    'bin/rachmonik|folder|f ./usr/local/bin/rachmonik/notes'; do
    IFS='|' read -r at what _ <<<"$case"
    expect_output "install, a $what at $at: refused, nothing copied" \
        "install: $work/blocked/usr/local/$at is in the way, and is left as it is
${case#*|*|}" blocked "$at" "$what"
done
# uninstall, where a folder stands in place of a file: nothing removed.
make -s -C "$source" install DESTDIR="$work/in-the-way" >>"$work/make.log" 2>&1 || { cat "$work/make.log"; exit 1; }
icon=$work/in-the-way/usr/local/share/icons/hicolor/32x32/apps/rachmonik.png
rm "$icon" && mkdir "$icon" && echo theirs >"$icon/notes"
uninstall_in_the_way() {
    make -s -C "$source" uninstall DESTDIR="$work/in-the-way" 2>&1 | grep '^install:' || :
    found "$work/in-the-way"
}
expected=$(installed_files ./usr/local | sed 's|rachmonik.png$|&/notes|')
expect_output "make uninstall, a folder where a file goes: refused, nothing removed" \
    "install: $icon is in the way, and is left as it is
$expected" uninstall_in_the_way
if [[ $EUID -ne 0 ]]; then
    mkdir -p "$work/locked/usr/local/bin"
    chmod 555 "$work/locked/usr/local/bin"
    locked() { make -s -C "$source" install DESTDIR="$work/locked" 2>&1 | grep '^install:' || :; found "$work/locked"; }
    expect_output "make install, a folder that may not be written: refused, nothing copied" \
        "install: $work/locked/usr/local/bin may not be written, and nothing is done" locked
else
    echo "skipped: make install, a folder that may not be written: root may write any"
fi
# DESTDIR a root of its own, as a chroot is: a link in it that leads out
# is to the machine's folders, which neither install nor uninstall touch.
mkdir -p "$work/chroot/usr" "$work/host/bin"
echo host >"$work/host/bin/rachmonik"
ln -s "$work/host" "$work/chroot/usr/local"
through_link() { # install|uninstall -> what make said, and what the link leads to
    make -s -C "$source" "$1" DESTDIR="$work/chroot" 2>&1 | grep '^install:' || :
    found "$work/host" '%s %p\n'
}
for command in install uninstall; do
    expect_output "make $command, a folder of DESTDIR that leads out of it: refused, nothing done" \
        "install: $work/chroot/usr/local leads out of DESTDIR, and nothing is done
5 ./bin/rachmonik" through_link "$command"
done
expected=$(installed_files ./usr/local)
expect_output "installed files, default prefix" "$expected" found "$work/default"
expected=$(installed_files ./opt/rachmonik)
expect_output "installed files, PREFIX=/opt/rachmonik" "$expected" found "$work/opt"
# As a user installs in a folder of their home, the folders above it
# neither theirs nor writable: those are left as they are. Root may
# change any, and a fault would change the machine's own.
if [[ $EUID -ne 0 ]]; then
    mkdir -p "$work/above/home"
    chmod 555 "$work/above"
    make -s -C "$source" install PREFIX="$work/above/home/local" >>"$work/make.log" 2>&1 || { cat "$work/make.log"; exit 1; }
    expected=$(installed_files .)
    expect_output "installed files, no DESTDIR, PREFIX in a folder of the user's" "$expected" found "$work/above/home/local"
    chmod 755 "$work/above"
else
    echo "skipped: make install with no DESTDIR, into a folder of a user's: root may change the folders above it"
fi
installed=$work/default/usr/local
modes() { (cd "$work/default" && find . -printf '%m %p\n' | LC_ALL=C sort -k 2); }
expect_output "installed modes, under umask 077: folders 755, the program 755, the rest 644" \
    "755 .
755 ./usr
755 ./usr/local
755 ./usr/local/bin
755 ./usr/local/bin/rachmonik
755 ./usr/local/share
755 ./usr/local/share/applications
644 ./usr/local/share/applications/rachmonik.desktop
755 ./usr/local/share/icons
755 ./usr/local/share/icons/hicolor
755 ./usr/local/share/icons/hicolor/32x32
755 ./usr/local/share/icons/hicolor/32x32/apps
644 ./usr/local/share/icons/hicolor/32x32/apps/rachmonik.png
755 ./usr/local/share/man
755 ./usr/local/share/man/man1
644 ./usr/local/share/man/man1/rachmonik.1
755 ./usr/local/share/man/pl
755 ./usr/local/share/man/pl/man1
644 ./usr/local/share/man/pl/man1/rachmonik.1" modes
symbols() { readelf -SW "$installed/bin/rachmonik" | { grep -w -e .symtab -e .debug_info || :; }; }
expect_output "the installed program is stripped" "" symbols

expect_session "the installed program runs a session" "$tests_bin" -- "$work/default/usr/local/bin/rachmonik"

# What man shows, in UTF-8 whatever the caller's locale.
shown() { # man's options...
    LC_ALL=C.UTF-8 MANWIDTH=80 man "$@"
}
sections() { # page -> its section headings as man shows them
    shown -l "$1" 2>/dev/null | sed -n '2,$p' | grep -E '^[[:upper:]][[:upper:] ]+$'
}
warnings() { { shown --warnings -l "$1" >/dev/null; } 2>&1; }
for page in man1/rachmonik.1 pl/man1/rachmonik.1; do
    expect_output "man shows $page without warnings" "" warnings "$installed/share/man/$page"
done
expect_output "the English page's sections" "NAME
SYNOPSIS
DESCRIPTION
OPERATORS
EXIT STATUS
EXAMPLES
WINDOWS
AUTHOR" sections "$installed/share/man/man1/rachmonik.1"
expect_output "the Polish page's sections" "NAZWA
SKŁADNIA
OPIS
OPERATORY
KOD WYJŚCIA
PRZYKŁADY
WINDOWS
AUTOR" sections "$installed/share/man/pl/man1/rachmonik.1"
polish_page=$(shown -l "$installed/share/man/pl/man1/rachmonik.1" 2>/dev/null)
quotes() {
    local opening low
    opening=$(grep -c -m 1 '„' <<<"$polish_page" || :)
    low=$(grep -c '‚' <<<"$polish_page" || :)
    echo "$opening $low"
}
expect_output "the Polish page quotes in Polish: „ opens, never ‚" "1 0" quotes
polish_heading() { MANPATH="$installed/share/man" shown -L pl rachmonik 2>&1 | grep -x NAZWA; }
expect_output "man rachmonik in Polish finds the Polish page" "NAZWA" polish_heading
expect_output "the menu entry is valid" "" desktop-file-validate "$installed/share/applications/rachmonik.desktop"
expect_output "the menu entry runs the installed name in a terminal, named in Polish too" "GenericName[pl]=Kalkulator
Exec=rachmonik
Icon=rachmonik
Terminal=true" grep -e '^Exec=' -e '^Icon=' -e '^Terminal=' -e '^GenericName\[pl\]=' "$installed/share/applications/rachmonik.desktop"
holds "the menu icon is the exe's" "$source/tests/icon.sh" "$installed/share/icons/hicolor/32x32/apps/rachmonik.png"

refused_prefix() { # PREFIX
    rm -rf "$work/refused" "$work/escaped"
    make -s -C "$source" install DESTDIR="$work/refused" PREFIX="$1" 2>&1 | grep '^install:' || :
    find "$work/refused" "$work/escaped" ! -type d 2>/dev/null || :
}
refusal="install: PREFIX must be an absolute path without . or .., and neither it nor DESTDIR a control character, not"
expect_output "a relative PREFIX: refused, nothing installed" "$refusal relative" refused_prefix relative
# As many .. as DESTDIR has folders lead back to /, then to a folder of
# the test's own.
ups=$(tr -cd / <<<"$work/refused")
escape=${ups//\//\/..}$work/escaped
expect_output "a PREFIX whose .. leads out of DESTDIR: refused, nothing installed" "$refusal $escape" refused_prefix "$escape"
# A PREFIX whose line end would split a path in two, the first part a
# folder that must stay.
mkdir -p "$work/kept/some/folder"
touch "$work/kept/some/folder/important"
split_prefix() { # uninstall|install, DESTDIR -> what make said, and what DESTDIR then holds
    make -s -C "$source" "$1" DESTDIR="$2" PREFIX=$'/some/folder\n/x' 2>&1 | grep '^install:' || :
    find "$2" ! -type d
}
expect_output "make uninstall, a PREFIX holding a line end: refused, nothing removed" \
    "$refusal \$'/some/folder\\n/x'
$work/kept/some/folder/important" split_prefix uninstall "$work/kept"
split_destination() { # -> what make install said of a DESTDIR holding a line end, and what it made
    make -s -C "$source" install DESTDIR="$work/split"$'\n'"folder" 2>&1 | grep '^install:' || :
    find "$work" -maxdepth 1 -name 'split*'
}
expect_output "make install, a DESTDIR holding a line end: refused, nothing installed" "$refusal /usr/local" split_destination

touch "$work/opt/opt/rachmonik/bin/neighbour"
make -s -C "$source" uninstall DESTDIR="$work/opt" PREFIX=/opt/rachmonik >>"$work/make.log" 2>&1 ||
    { cat "$work/make.log"; exit 1; }
expect_output "uninstall removes what install put and nothing else" "./opt/rachmonik/bin/neighbour" found "$work/opt"

finish_checks
