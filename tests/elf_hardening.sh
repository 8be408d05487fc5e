#!/bin/sh
# The protections Debian gives its own programs, read back from the ELF
# headers of a built Linux program: loaded at a random address, started with
# no dynamic loader, relocations read-only and bound before main, and a stack
# that is never executable.
# Usage: elf_hardening.sh PROGRAM
set -u
program=$1
failures=0

expect() { # fact, command that holds when the fact does
    fact=$1
    shift
    if "$@"; then
        echo "ok: $fact"
    else
        echo "FAILED: $fact"
        failures=$((failures + 1))
    fi
}

header=$(readelf -hW "$program") || exit 1
segments=$(readelf -lW "$program") || exit 1
dynamic=$(readelf -dW "$program") || exit 1
has() { printf '%s\n' "$1" | grep -Eq "$2"; }
lacks() { ! has "$@"; }

expect "position independent (type DYN)" has "$header" '^ *Type: +DYN '
expect "no program interpreter" lacks "$segments" '^ *INTERP '
expect "RELRO segment" has "$segments" '^ *GNU_RELRO '
expect "immediate binding (BIND_NOW)" has "$dynamic" '\(FLAGS\) +.*BIND_NOW|\(FLAGS_1\) +Flags:.* NOW'
expect "non-executable stack" has "$segments" '^ *GNU_STACK( +[^ ]+){5} +RW +'

[ "$failures" -eq 0 ] || { echo "$program: $failures protection(s) missing"; exit 1; }
