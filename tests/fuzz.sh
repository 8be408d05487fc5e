#!/bin/bash
# A long fuzzing run on the calculator's standard input, started by hand:
#   tests/fuzz.sh [SECONDS]        (default 600)
# Builds the program with AFL++ instrumentation and AddressSanitizer into
# build/fuzz and lets afl-fuzz mutate a few typical sessions. Crashes and
# hangs land in build/fuzz/findings; a hang is an input on which the program
# does not end by itself once its input is used up.
set -euo pipefail
# shellcheck source=scripts/lib.sh
. "$(dirname "$0")/../scripts/lib.sh"
seconds=${1:-600}
source=$(cd "$(dirname "$0")/.." && pwd)
out="$source/build/fuzz"

"$source/dependencies.sh" fuzz

mkdir -p "$out/seeds"
AFL_USE_ASAN=1 afl-c++ -O1 -g -o "$out/Untitled1" "$source/Untitled1.cpp"
printf '3\n*\n4\n\n' >"$out/seeds/example"
printf '7 - -2\n' >"$out/seeds/difference"
printf '1e300*1e300\n' >"$out/seeds/overflow"
printf '1,5 * 2\n' >"$out/seeds/comma"
printf '3 + x\n' >"$out/seeds/half-read"

# The program only reads standard input, so AFL's defaults serve; these make
# it run on a machine nobody tuned for fuzzing.
export AFL_SKIP_CPUFREQ=1 AFL_NO_AFFINITY=1 AFL_I_DONT_CARE_ABOUT_MISSING_CRASHES=1 AFL_NO_UI=1
afl-fuzz -i "$out/seeds" -o "$out/findings" -V "$seconds" -- "$out/Untitled1"
crashes=$(find "$out/findings" -path '*crashes/id*' | wc -l)
hangs=$(find "$out/findings" -path '*hangs/id*' | wc -l)
echo "crashes: $crashes, hangs: $hangs"
