#!/bin/sh
# make install puts the calculator (stripped), its manual pages in English
# and Polish, its menu entry and icon under DESTDIR and PREFIX (by default
# /usr/local), and nothing else; the installed program runs the prompt's
# example session, man shows each page without a warning, with every
# section a reader looks for, and the Polish one to a Polish reader; the
# entry is valid and the icon is the exe's. make uninstall takes exactly
# those files away. With --by-root: sudo make install in someone else's
# clone leaves the clone theirs; only root, or a user whom sudo lets in
# without a password, can show it, and anyone else is told it was
# skipped (status 77).
# Usage: install.sh CALCULATOR_TESTS | install.sh --by-root
set -u
source=$(cd "$(dirname "$0")/.." && pwd)
. "$(dirname "$0")/expect.sh"

if [ "$1" = --by-root ]; then
    as_root=$(root_runner --no-prompt)
    [ "$as_root" != none ] ||
        { echo "skipped: sudo make install in someone else's clone needs root, or sudo without a password"; exit 77; }
    # Root's install leaves files only root may remove.
    scratch work "$as_root"
    clone="$work/theirs"
    mkdir "$clone"
    "$source/packaging/sources.sh" "$clone"
    $as_root chown -R nobody "$clone"
    chmod 755 "$work"
    $as_root make -s -C "$clone" install DESTDIR="$work/by-root" >"$work/make.log" 2>&1 ||
        { cat "$work/make.log"; exit 1; }
    expect "root installs from someone else's clone" "$(installed_files ./usr/local | sed 's/^/root /')" \
        "$(cd "$work/by-root" && find . ! -type d -printf '%u %p\n' | LC_ALL=C sort)"
    expect "and leaves nothing in the clone owned by root" "" "$($as_root find "$clone" ! -user nobody)"
    finish_checks
    exit
fi

tests_bin=$1
work=$(mktemp -d)
removed_at_exit "$work"

# A strict umask, as sudo keeps it, must not make the files private.
(umask 077 && make -s -C "$source" install DESTDIR="$work/default") >"$work/make.log" 2>&1 ||
    { cat "$work/make.log"; exit 1; }
make -s -C "$source" install DESTDIR="$work/opt" PREFIX=/opt/rachmonik >>"$work/make.log" 2>&1 ||
    { cat "$work/make.log"; exit 1; }
expect "installed files, default prefix" "$(installed_files ./usr/local)" "$(cd "$work/default" && find . ! -type d | LC_ALL=C sort)"
expect "installed files, PREFIX=/opt/rachmonik" "$(installed_files ./opt/rachmonik)" "$(cd "$work/opt" && find . ! -type d | LC_ALL=C sort)"
installed=$work/default/usr/local
expect "installed modes, under umask 077: folders 755, the program 755, the rest 644" \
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
644 ./usr/local/share/man/pl/man1/rachmonik.1" \
    "$(cd "$work/default" && find . -printf '%m %p\n' | LC_ALL=C sort -k 2)"
expect "the installed program is stripped" "" "$(readelf -SW "$installed/bin/rachmonik" | grep -w -e .symtab -e .debug_info)"

expect_session "the installed program runs a session" "$tests_bin" -- "$work/default/usr/local/bin/rachmonik"

sections() { # page -> its section headings as man shows them, in UTF-8 whatever the caller's locale
    (
        export LC_ALL=C.UTF-8 MANWIDTH=80
        man -l "$1" 2>/dev/null | sed -n '2,$p' | grep -E '^[[:upper:]][[:upper:] ]+$'
    )
}
for page in man1/rachmonik.1 pl/man1/rachmonik.1; do
    expect "man shows $page without warnings" "" "$(LC_ALL=C.UTF-8 man --warnings -l "$installed/share/man/$page" 2>&1 >/dev/null)"
done
expect "the English page's sections" "NAME
SYNOPSIS
DESCRIPTION
OPERATORS
EXIT STATUS
EXAMPLES
WINDOWS
AUTHOR" "$(sections "$installed/share/man/man1/rachmonik.1")"
expect "the Polish page's sections" "NAZWA
SKŁADNIA
OPIS
OPERATORY
KOD WYJŚCIA
PRZYKŁADY
WINDOWS
AUTOR" "$(sections "$installed/share/man/pl/man1/rachmonik.1")"
polish_page=$(LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$installed/share/man/pl/man1/rachmonik.1" 2>/dev/null)
expect "the Polish page quotes in Polish: „ opens, never ‚" "1 0" \
    "$(printf '%s\n' "$polish_page" | grep -c -m 1 '„') $(printf '%s\n' "$polish_page" | grep -c '‚')"
expect "man rachmonik in Polish finds the Polish page" "NAZWA" \
    "$(LC_ALL=C.UTF-8 MANPATH="$installed/share/man" man -L pl rachmonik 2>&1 | grep -x NAZWA)"
expect "the menu entry is valid" "" "$(desktop-file-validate "$installed/share/applications/rachmonik.desktop" 2>&1)"
expect "the menu entry runs the installed name in a terminal, named in Polish too" "GenericName[pl]=Kalkulator
Exec=rachmonik
Icon=rachmonik
Terminal=true" "$(grep -e '^Exec=' -e '^Icon=' -e '^Terminal=' -e '^GenericName\[pl\]=' "$installed/share/applications/rachmonik.desktop")"
expect "the menu icon is the exe's" "" "$("$source/tests/icon.sh" "$installed/share/icons/hicolor/32x32/apps/rachmonik.png" >/dev/null 2>&1 || echo differs)"

touch "$work/opt/opt/rachmonik/bin/neighbour"
make -s -C "$source" uninstall DESTDIR="$work/opt" PREFIX=/opt/rachmonik >>"$work/make.log" 2>&1 ||
    { cat "$work/make.log"; exit 1; }
expect "uninstall removes what install put and nothing else" "./opt/rachmonik/bin/neighbour" \
    "$(cd "$work/opt" && find . ! -type d)"

finish_checks
