#!/bin/sh
# The protections Debian gives its own programs, read back from a built Linux
# program: from its ELF headers, loaded at a random address, started with no
# dynamic loader, relocations read-only and bound before main, and a stack
# that is never executable; from main's own code, compiled with the stack
# protector and control-flow protection. (Stack-clash probes and checked
# string functions leave no mark there: main's frame is small and it calls
# none of them.)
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
main=$(objdump -d --no-show-raw-insn --disassemble=main "$program" | sed -n '/<main>:$/,$p') || exit 1
has() { printf '%s\n' "$1" | grep -Eq "$2"; }
lacks() { ! has "$@"; }

expect "position independent (type DYN)" has "$header" '^ *Type: +DYN '
expect "no program interpreter" lacks "$segments" '^ *INTERP '
expect "RELRO segment" has "$segments" '^ *GNU_RELRO '
expect "immediate binding (BIND_NOW)" has "$dynamic" '\(FLAGS\) +.*BIND_NOW|\(FLAGS_1\) +Flags:.* NOW'
expect "non-executable stack" has "$segments" '^ *GNU_STACK( +[^ ]+){5} +RW +'
expect "main checks a stack guard" has "$main" 'call.*<__stack_chk_fail'
expect "main is an indirect branch target (endbr64)" has "$(printf '%s\n' "$main" | sed -n 2p)" '[[:space:]]endbr64$'

[ "$failures" -eq 0 ] || { echo "$program: $failures protection(s) missing"; exit 1; }
