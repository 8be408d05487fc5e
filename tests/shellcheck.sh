#!/bin/bash
# Every shell script of the source passes ShellCheck, as .shellcheckrc sets
# it up: no warning, no command whose status is masked (SC2312, a command
# substitution given as an argument, whose failure set -e cannot see), and
# no function whose failures set -e stops seeing (SC2310, one called as a
# condition; SC2311, one in a command substitution without inherit_errexit).
# A finding that is meant stays only silenced at its own line, with its
# reason. The scripts are the source's files named *.sh or starting with a
# #! line that runs sh or bash, .ci/run among them; ShellCheck reads them once,
# beside a script with one finding of each kind, which it must find.
# Usage: shellcheck.sh [SHELLCHECK]   (default: shellcheck, from PATH)
set -euo pipefail
source=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=tests/test-lib.sh
. "$(dirname "$0")/test-lib.sh"
shellcheck=${1:-shellcheck}
cd "$source"

listed=$(find . \( -path ./build -o -path ./.git \) -prune -o -type f -printf '%P\n' | LC_ALL=C sort)
scripts=()
while read -r file; do
    first=$(head -c 64 "$file" | tr -d '\0' | head -n 1)
    if [[ $file == *.sh || $first =~ ^#!.*[/\ ](ba)?sh$ ]]; then
        scripts+=("$file")
    fi
done <<<"$listed"

# A script with one finding of each kind, read beside them under the same
# settings: a ShellCheck that finds nothing there is not doing its work.
work=$(mktemp -d)
at_exit rm -rf -- "$work"
cp .shellcheckrc "$work/"
fixture=$work/faults.sh
cat >"$fixture" <<'FAULTS'
#!/bin/bash
set -euo pipefail
shopt -s inherit_errexit
f() { false; }
if f; then :; fi
echo "$(f)"
echo "${never_set:-}" "$also_never_set"
FAULTS

# ShellCheck's findings, read once for every check: its status is 0 with
# none and 1 with some, each a line of its gcc format; anything else, or
# no ShellCheck at all, fails the test with what it said.
status=0
said=$("$shellcheck" --format=gcc --severity=style "${scripts[@]}" "$fixture" 2>&1) || status=$?
odd=$(grep -Ev '^[^:]+:[0-9]+:[0-9]+: (error|warning|note|style|info): .* \[SC[0-9]+\]$' <<<"$said" || :)
found=0
[[ -z $said ]] || found=1
if [[ $status -ne $found || -n $odd ]]; then
    echo "FAILED: $shellcheck failed (status $status): $said"
    exit 1
fi
findings() { # script, pattern of a finding after its place -> those in that script, each "line N: finding"
    grep -E "^$1:[0-9]+:[0-9]+: $2" <<<"$said" | sed -E 's/^[^:]+:([0-9]+):[0-9]+: /line \1: /' || :
}
kinds=('(warning|error): ' '.*\[SC2312\]$' '.*\[SC231[01]\]$')
expect_output "ShellCheck finds each kind in a script that has it" "line 7: warning: also_never_set is referenced but not assigned. [SC2154]
line 6: note: Consider invoking this command separately to avoid masking its return value (or use '|| true' to ignore). [SC2312]
line 5: note: This function is invoked in an 'if' condition so set -e will be disabled. Invoke separately if failures should cause the script to exit. [SC2310]" \
    eval 'for kind in "${kinds[@]}"; do findings "$fixture" "$kind"; done'
mine='[^/][^:]*'
expect_output "${#scripts[@]} scripts: no warning" "" findings "$mine" "${kinds[0]}"
expect_output "${#scripts[@]} scripts: no status masked by a command substitution" "" findings "$mine" "${kinds[1]}"
expect_output "${#scripts[@]} scripts: no function's failure unseen by set -e" "" findings "$mine" "${kinds[2]}"

finish_checks
