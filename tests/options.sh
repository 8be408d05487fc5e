#!/bin/bash
# The test binary refuses a number it cannot use with one line and status 2,
# rather than quietly running some other number of cases, and takes the
# edges of each range.
# Usage: options.sh CALCULATOR_TESTS
set -euo pipefail
tests_bin=$1
# shellcheck source=tests/test-lib.sh
. "$(dirname "$0")/test-lib.sh"

for option in --cases=abc --cases=0 --cases=-3 --cases=12x --cases= --cases=2147483648 \
    --seed=abc --seed=-1 --seed=4294967296 --seed=0x10 --limit-ms=0 --limit-ms=1.5 --casez=3; do
    status=0
    errors=$("$tests_bin" "$option" --gtest_filter=None -- true 2>&1 >/dev/null) || status=$?
    lines=$(grep -c . <<<"$errors" || :)
    expect "$option is refused in one line" "2 1" "$status $lines"
done

status=0
"$tests_bin" --cases=1 --cases=2147483647 --seed=0 --seed=4294967295 --limit-ms=1 \
    --gtest_filter=None -- true >/dev/null 2>&1 || status=$?
expect "the edges of each range are taken" "0" "$status"

finish_checks
