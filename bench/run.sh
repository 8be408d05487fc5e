#!/bin/sh
# Whole-run cost of one calculation, 3 * 4 and a final Enter, next to the
# cheapest possible program and to awk, expr and bc doing the same product.
# Instructions come from callgrind (exact, repeatable); wall time is the
# median of hyperfine's runs, less the start of the shell that redirects the
# input (hyperfine measures and subtracts it; at a few milliseconds a run this
# is approximate, the instruction counts are exact). Run by hand after
# `make test`:
#   bench/run.sh
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
out="$root/build/bench"
mkdir -p "$out"

command -v hyperfine >/dev/null || {
    apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends hyperfine
}
[ -x "$root/build/native/Untitled1" ] || {
    cmake --preset native >/dev/null && cmake --build --preset native --target Untitled1 >/dev/null
}
cc -O2 -static -o "$out/empty" "$root/bench/empty.c"
printf '3\n*\n4\n\n' >"$out/typed"
printf '3 * 4\n' >"$out/line"
printf '3*4\n' >"$out/bc-line"

quote() { # words -> one shell command line
    for word in "$@"; do
        printf "'%s' " "$(printf '%s' "$word" | sed "s/'/'\\\\''/g")"
    done
}

floor=""
measure() { # name, standard input, command words
    name=$1
    input=$2
    shift 2
    count=$(valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" <"$input" 2>&1 >/dev/null |
        sed -n 's/.*Collected : \([0-9]*\).*/\1/p')
    [ -n "$floor" ] || floor=$count
    hyperfine --warmup 20 --runs 300 --style none --export-csv "$out/time.csv" \
        "$(quote "$@")<$input" >/dev/null 2>&1
    median=$(awk -F, 'NR == 2 { printf "%.2f", $4 * 1000 }' "$out/time.csv")
    printf '| %-22s | %12s | %8s | %14s |\n' "$name" "$count" \
        "$(awk -v a="$count" -v b="$floor" 'BEGIN { printf "%.2f", a / b }')" "$median"
}

printf '| %-22s | %12s | %8s | %14s |\n' "program" "instructions" "x floor" "median wall ms"
printf '|%s|%s|%s|%s|\n' "------------------------" "-------------:" "---------:" "---------------:"
measure "floor (empty static C)" /dev/null "$out/empty"
measure "Untitled1" "$out/typed" "$root/build/native/Untitled1"
measure "awk ($(basename "$(readlink -f "$(command -v awk)")"))" "$out/line" awk '{ print $1 * $3 }'
measure "expr" /dev/null expr 3 '*' 4
measure "bc" "$out/bc-line" bc -q

echo
echo "Linux program: $(stat -c %s "$root/build/native/Untitled1") bytes"
[ -f "$root/build/win32/Untitled1.exe" ] &&
    echo "Windows program (build/win32/Untitled1.exe): $(stat -c %s "$root/build/win32/Untitled1.exe") bytes"
