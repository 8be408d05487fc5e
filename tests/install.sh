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

finish_checks
