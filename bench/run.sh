#!/bin/bash
# Whole-run cost of one calculation, 3 * 4 and a final Enter, next to a
# program that does nothing, linked as the calculator is (the floor), to the
# same empty program linked plainly -static, and to awk, expr and bc doing
# the same product.
# Instructions come from callgrind: exact and repeatable. Every program runs
# in an empty environment, because glibc reads the environment at start and
# its size would move every count. Wall time is the median of hyperfine's
# runs, less the start of the shell that redirects the input (hyperfine
# measures and subtracts it; at a few milliseconds a run this is approximate,
# the instruction counts are exact). Builds the Linux program if needed:
#   bench/run.sh
set -euo pipefail
# shellcheck source=scripts/lib.sh
. "$(dirname "$0")/../scripts/lib.sh"
root=$(cd "$(dirname "$0")/.." && pwd)
out="$root/build/bench"

make --no-print-directory -C "$root" program
cmake --build "$root/build/native" --target floor >/dev/null
"$root/dependencies.sh" bench
mkdir -p "$out"
cc -O2 -static -o "$out/empty-static" "$root/bench/empty.c"
printf '3\n*\n4\n\n' >"$out/typed"
printf '3 * 4\n' >"$out/line"
printf '3*4\n' >"$out/bc-line"

# Each program runs from build/ by the same relative path in every clone and
# with nothing in its environment, hyperfine's shell included.
cd "$root/build"
floor=""
measure() { # name, standard input, program, arguments
    local name=$1 input=$2 counted count command ratio median
    shift 2
    counted=$(env -i "$valgrind" --tool=callgrind --callgrind-out-file=/dev/null "$@" <"$input" 2>&1 >/dev/null)
    count=$(sed -n 's/.*Collected : \([0-9]*\).*/\1/p' <<<"$counted")
    [[ -n $floor ]] || floor=$count
    printf -v command '%q ' "$@"
    printf -v command '%s<%q' "$command" "$input"
    env -i "$hyperfine" --shell /bin/sh --warmup 20 --runs 300 --style none \
        --export-csv "$out/time.csv" "$command" >/dev/null 2>"$out/hyperfine.log" ||
        { echo "bench: hyperfine could not time $name:" >&2; cat "$out/hyperfine.log" >&2; exit 1; }
    median=$(awk -F, 'NR == 2 { printf "%.2f", $4 * 1000 }' "$out/time.csv")
    ratio=$(awk -v a="$count" -v b="$floor" 'BEGIN { printf "%.2f", a / b }')
    printf '| %-24s | %12s | %12s | %8s | %14s |\n' "$name" "$count" "$((count - floor))" "$ratio" "$median"
}

valgrind=$(command -v valgrind)
hyperfine=$(command -v hyperfine)
printf '| %-24s | %12s | %12s | %8s | %14s |\n' "program" "instructions" "over floor" "x floor" "median wall ms"
printf '|%s|%s|%s|%s|%s|\n' "--------------------------" "-------------:" "-------------:" "---------:" "---------------:"
measure "floor (empty, same link)" /dev/null native/bench/floor
measure "Untitled1" "$out/typed" native/Untitled1
awk=$(command -v awk)
awk=$(readlink -f "$awk")
expr=$(command -v expr)
bc=$(command -v bc)
measure "awk (${awk##*/})" "$out/line" "$awk" '{ print $1 * $3 }'
measure "expr" /dev/null "$expr" 3 '*' 4
measure "bc" "$out/bc-line" "$bc" -q
measure "empty C, plain -static" /dev/null bench/empty-static

echo
size=$(stat -c %s "$root/build/native/Untitled1")
echo "Linux program: $size bytes"
if [[ -f $root/build/win32/Untitled1.exe ]]; then
    size=$(stat -c %s "$root/build/win32/Untitled1.exe")
    echo "Windows program (build/win32/Untitled1.exe): $size bytes"
fi
