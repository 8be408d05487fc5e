#!/bin/sh
# make install puts the calculator and its manual page under DESTDIR and
# PREFIX (by default /usr/local), and nothing else; the installed program
# runs the prompt's example session, and man shows the page without a
# warning, with every section a reader looks for.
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
expect "installed files, default prefix" "./usr/local/bin/rachmonik
./usr/local/share/man/man1/rachmonik.1" "$(cd "$work/default" && find . -type f | sort)"
expect "installed files, PREFIX=/opt/rachmonik" "./opt/rachmonik/bin/rachmonik
./opt/rachmonik/share/man/man1/rachmonik.1" "$(cd "$work/opt" && find . -type f | sort)"

expect_session "the installed program runs a session" "$tests_bin" -- "$work/default/usr/local/bin/rachmonik"

page="$work/default/usr/local/share/man/man1/rachmonik.1"
expect "man shows the page without warnings" "" "$(man --warnings -l "$page" 2>&1 >/dev/null)"
expect "the page's sections" "NAME
SYNOPSIS
DESCRIPTION
OPERATORS
EXIT STATUS
EXAMPLES
WINDOWS
AUTHOR" "$(MANWIDTH=80 man -l "$page" 2>/dev/null | sed -n '2,$p' | grep -E '^[A-Z][A-Z ]+$')"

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
    expect "root installs from someone else's clone" "root ./usr/local/bin/rachmonik
root ./usr/local/share/man/man1/rachmonik.1" "$(cd "$work/by-root" && find . -type f -printf '%u %p\n' | sort)"
    expect "and leaves nothing in the clone owned by root" "" "$(find "$clone" ! -user nobody)"
fi

finish_checks
