#!/bin/bash
# The oldest Windows the shipped exe starts on, Windows XP SP3, read back
# from the exe: its header asks for no later Windows than NT 5.1, and every
# function it imports is one that XP SP3's DLLs export, as the list in
# xp_imports.txt holds them.
# Usage: oldest_windows.sh EXE OBJDUMP
set -euo pipefail
exe=$1
objdump=$2
allowed=$(dirname "$0")/xp_imports.txt
# shellcheck source=tests/test-lib.sh
. "$(dirname "$0")/test-lib.sh"

headers=$("$objdump" -p "$exe")
versions=$(awk '$1 ~ /^(Major|Minor)(OSystem|Subsystem)Version$/ { version[$1] = $2 }
    END { print version["MajorOSystemVersion"] "." version["MinorOSystemVersion"], version["MajorSubsystemVersion"] "." version["MinorSubsystemVersion"] }' <<<"$headers")
expect "header asks for Windows NT 5.1, as OS and as subsystem version" "5.1 5.1" "$versions"

# An import by ordinal shows a number for its name, which no list holds.
imports=$(pe_imports "$exe" "$objdump")
unknown=$(awk -v list="$allowed" '
    BEGIN { while ((getline line < list) > 0) if (line !~ /^(#|$)/) known[line] }
    !($0 in known)' <<<"$imports")
if [[ -z $imports ]]; then
    echo "FAILED: imports only what Windows XP SP3 exports: no imports read from $exe"
    failed
elif [[ -n $unknown ]]; then
    while read -r dll function; do
        echo "FAILED: imports only what Windows XP SP3 exports: $function from $dll is not in tests/xp_imports.txt; before adding it, check that Windows XP SP3's $dll exports it (Microsoft's documented minimum client, MinGW-w64's version guards)"
    done <<<"$unknown"
    failed
else
    count=$(wc -l <<<"$imports")
    echo "ok: imports only what Windows XP SP3 exports ($count functions)"
fi

finish_checks
