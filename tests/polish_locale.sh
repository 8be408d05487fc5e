#!/bin/bash
# Builds the Polish locale pl_PL.UTF-8 into DIR, for LOCPATH, so that the
# machine's own locales stay as they are, and shows that it takes hold: the
# C library then writes numbers with a decimal comma and, when WINELOADER
# names a Wine loader, Wine gives its Windows programs a Polish user locale.
# Usage: polish_locale.sh DIR
set -euo pipefail
# shellcheck source=scripts/lib.sh
. "$(dirname "$0")/../scripts/lib.sh"
dir=$1
mkdir -p "$dir"
# localedef exits 1 for warnings in Debian's own definitions; the check
# below tells whether the locale works.
localedef -i pl_PL -f UTF-8 "$dir/pl_PL.UTF-8" || [ $? -eq 1 ]
export LOCPATH="$dir" LC_ALL=pl_PL.UTF-8

point=$(locale decimal_point)
[ "$point" = "," ] || { echo "pl_PL.UTF-8 from $dir writes numbers with '$point', not ','"; exit 1; }
echo "pl_PL.UTF-8 in $dir: decimal comma"

if [ -n "${WINELOADER:-}" ]; then
    # Each start writes its locale into the prefix's registry, the query's
    # own among them; a program the prefix's first start left still
    # starting may write its English one after, so the query is asked
    # again until what it reads holds.
    tries=0
    while :; do
        international=$("$WINELOADER" reg query 'HKCU\Control Panel\International' </dev/null | tr -d '\r')
        name=$(awk '$1 == "LocaleName" { print $3 }' <<<"$international")
        decimal=$(awk '$1 == "sDecimal" { print $3 }' <<<"$international")
        tries=$((tries + 1))
        [[ "$name $decimal" != "pl-PL ," && $tries -lt 10 ]] || break
        sleep 2
    done
    [ "$name $decimal" = "pl-PL ," ] ||
        { echo "Wine's user locale is '$name' with decimal '$decimal', not pl-PL with ','"; exit 1; }
    echo "Wine's user locale: $name, decimal '$decimal'"
fi
