#!/bin/bash
# Every shell script of the source passes ShellCheck, as .shellcheckrc sets
# it up: no warning, no command whose status is masked (SC2312, a command
# substitution given as an argument, whose failure set -e cannot see), and
# no function whose failures set -e stops seeing (SC2310, one called as a
# condition; SC2311, one in a command substitution without inherit_errexit).
# A finding that is meant stays only silenced at its own line, with its
# reason. The scripts are the source's files named *.sh or starting with a
# #! line that runs sh or bash, and .ci/run.
# Usage: shellcheck.sh [SHELLCHECK]   (default: shellcheck, from PATH)
set -euo pipefail
source=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=tests/expect.sh
. "$(dirname "$0")/expect.sh"
shellcheck=${1:-shellcheck}
cd "$source"

listed=$(packaging/sources.sh)
scripts=()
while read -r file; do
    first=$(head -c 64 "$file" | tr -d '\0' | head -n 1)
    if [[ $file == *.sh || $first =~ ^#!.*[/\ ](ba)?sh$ ]]; then
        scripts+=("$file")
    fi
done <<<"$listed"
# .ci/run is left out of the source, but is a script all the same.
[[ ! -f .ci/run ]] || scripts+=(.ci/run)

# ShellCheck's status: 0 clean, 1 findings; anything else, or no
# ShellCheck at all, fails the check with what it said.
lint() { # options...
    local status=0 said
    said=$("$shellcheck" --format=gcc "$@" "${scripts[@]}" 2>&1) || status=$?
    [[ $status -le 1 ]] || { echo "$shellcheck failed (status $status): $said"; return "$status"; }
    printf '%s' "$said"
}
expect_output "${#scripts[@]} scripts: no warning" "" lint --severity=warning
expect_output "${#scripts[@]} scripts: no status masked by a command substitution" "" lint --include=SC2312
expect_output "${#scripts[@]} scripts: no function's failure unseen by set -e" "" lint --include=SC2310,SC2311

finish_checks
