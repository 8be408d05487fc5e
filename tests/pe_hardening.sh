#!/bin/bash
# The protections Windows gives a program that asks for them, read back from
# the shipped exe: a random load address with the relocations it needs, no
# execution of data, no SEH handler table (and none installed at run time,
# since nothing writes the handler chain's head at %fs:0), Terminal Server
# awareness, and no section both writable and executable. The exe is
# stripped, so the stack guard in main is read from main's object code.
# Usage: pe_hardening.sh EXE OBJDUMP MAIN_OBJECT
set -euo pipefail
exe=$1
objdump=$2
object=$3
# shellcheck source=tests/test-lib.sh
. "$(dirname "$0")/test-lib.sh"

headers=$("$objdump" -p "$exe")
sections=$("$objdump" -h "$exe")
code=$("$objdump" -d "$exe")
main=$("$objdump" -d -r --disassemble=_main "$object")
has() { grep -Eq "$2" <<<"$1"; }
lacks() { ! grep -Eq "$2" <<<"$1"; }
# objdump marks a section READONLY unless it may be written.
code_is_read_only() {
    awk '/^ *[0-9]+ / { name = $2; next }
        name && /CODE/ && !/READONLY/ { writable = 1 } { name = "" } END { exit writable }' <<<"$sections"
}

holds "DYNAMIC_BASE" has "$headers" '^[[:space:]]+DYNAMIC_BASE$'
holds "base relocations" has "$headers" '^Entry 5 [0-9a-f]+ 0*[1-9a-f][0-9a-f]* Base Relocation Directory'
holds "NX_COMPAT" has "$headers" '^[[:space:]]+NX_COMPAT$'
holds "NO_SEH" has "$headers" '^[[:space:]]+NO_SEH$'
holds "no SEH handler installed" lacks "$code" ',%fs:0x0$'
holds "TERMINAL_SERVICE_AWARE" has "$headers" '^[[:space:]]+TERMINAL_SERVICE_AWARE$'
holds "no writable code" code_is_read_only
holds "main checks a stack guard" has "$main" '___stack_chk_fail'

finish_checks
