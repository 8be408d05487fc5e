#!/bin/bash
# The protections Debian gives its own programs, read back from a built Linux
# program: from its ELF headers, loaded at a random address, started with no
# dynamic loader, relocations read-only and bound before main, and a stack
# that is never executable; from main's own code, compiled with the stack
# protector and control-flow protection. (Stack-clash probes and checked
# string functions leave no mark there: main's frame is small and it calls
# none of them.)
# Usage: elf_hardening.sh PROGRAM
set -euo pipefail
program=$1
# shellcheck source=tests/test-lib.sh
. "$(dirname "$0")/test-lib.sh"

header=$(readelf -hW "$program")
segments=$(readelf -lW "$program")
dynamic=$(readelf -dW "$program")
main=$(objdump -d --no-show-raw-insn --disassemble=main "$program" | sed -n '/<main>:$/,$p')
entry=$(sed -n 2p <<<"$main")
has() { grep -Eq "$2" <<<"$1"; }
lacks() { ! grep -Eq "$2" <<<"$1"; }

holds "position independent (type DYN)" has "$header" '^ *Type: +DYN '
holds "no program interpreter" lacks "$segments" '^ *INTERP '
holds "RELRO segment" has "$segments" '^ *GNU_RELRO '
holds "immediate binding (BIND_NOW)" has "$dynamic" '\(FLAGS\) +.*BIND_NOW|\(FLAGS_1\) +Flags:.* NOW'
holds "non-executable stack" has "$segments" '^ *GNU_STACK( +[^ ]+){5} +RW +'
holds "main checks a stack guard" has "$main" 'call.*<__stack_chk_fail'
holds "main is an indirect branch target (endbr64)" has "$entry" '[[:space:]]endbr64$'

finish_checks
