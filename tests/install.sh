#!/bin/sh
# make install puts the calculator (stripped), its manual pages in English
# and Polish, its menu entry and icon under DESTDIR and PREFIX (by default
# /usr/local), and nothing else; the installed program runs the prompt's
# example session, man shows each page without a warning, with every
# section a reader looks for, and the Polish one to a Polish reader; the
# entry is valid and the icon is the exe's. make uninstall takes exactly
# those files away.
# Usage: install.sh CALCULATOR_TESTS
set -u
source=$(cd "$(dirname "$0")/.." && pwd)
tests_bin=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. "$(dirname "$0")/expect.sh"

make -s -C "$source" install DESTDIR="$work/default" >"$work/make.log" 2>&1 || { cat "$work/make.log"; exit 1; }
make -s -C "$source" install DESTDIR="$work/opt" PREFIX=/opt/rachmonik >>"$work/make.log" 2>&1 ||
    { cat "$work/make.log"; exit 1; }
files() { # prefix
    printf '%s\n' "$1/bin/rachmonik" "$1/share/applications/rachmonik.desktop" \
        "$1/share/icons/hicolor/32x32/apps/rachmonik.png" "$1/share/man/man1/rachmonik.1" \
        "$1/share/man/pl/man1/rachmonik.1"
}
expect "installed files, default prefix" "$(files ./usr/local)" "$(cd "$work/default" && find . ! -type d | LC_ALL=C sort)"
expect "installed files, PREFIX=/opt/rachmonik" "$(files ./opt/rachmonik)" "$(cd "$work/opt" && find . ! -type d | LC_ALL=C sort)"
installed=$work/default/usr/local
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

# sudo make install in a clone that is someone else's: root copies, the
# build stays the owner's, and nothing in the clone becomes root's. Only
# root can show it.
if [ "$(id -u)" -eq 0 ]; then
    clone="$work/theirs"
    mkdir "$clone"
    cp -R "$source/Makefile" "$source/dependencies.sh" "$source/CMakeLists.txt" "$source/CMakePresets.json" \
        "$source/Untitled1.cpp" "$source/cmake" "$source/resources" "$source/bench" "$source/packaging" "$clone/"
    chown -R nobody "$clone"
    chmod 755 "$work"
    make -s -C "$clone" install DESTDIR="$work/by-root" >"$work/make.log" 2>&1 || { cat "$work/make.log"; exit 1; }
    expect "root installs from someone else's clone" "$(files ./usr/local | sed 's/^/root /')" \
        "$(cd "$work/by-root" && find . ! -type d -printf '%u %p\n' | LC_ALL=C sort)"
    expect "and leaves nothing in the clone owned by root" "" "$(find "$clone" ! -user nobody)"
fi

finish_checks
