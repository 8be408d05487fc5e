# Sourced by the shell checks. Each check prints "ok: WHAT" or "FAILED: WHAT"
# with what it found; finish_checks exits 1 if any failed. A command that
# fails outside a check stops the test, as in every script here.
# shellcheck shell=bash
# shellcheck source=scripts/lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/../scripts/lib.sh"
failures=0

# How to run a command as root: nothing as root, "sudo" where it is
# installed (it may ask for a password), else "none". With --no-prompt,
# "sudo -n" only where sudo lets this user in without a password.
root_runner() {
    if [[ $EUID -eq 0 ]]; then
        echo ""
    elif [[ ${1:-} == --no-prompt ]]; then
        if sudo -n true 2>/dev/null; then echo "sudo -n"; else echo none; fi
    elif command -v sudo >/dev/null; then
        echo sudo
    else
        echo none
    fi
}

# matches NAME 'GLOB...': whether NAME matches one of the globs, as the
# choices of rows and cases are given; each status is an answer.
matches() {
    local glob globs
    read -ra globs <<<"$2"
    for glob in "${globs[@]}"; do
        # shellcheck disable=SC2053 # the pattern is a glob, on purpose
        [[ $1 != $glob ]] || return 0
    done
    return 1
}

# A command that stops the test outside a check says where it did.
set -E
trap 'stopped_at="line $LINENO: $BASH_COMMAND"' ERR
where_it_stopped() {
    [[ $exit_status -eq 0 || -z ${stopped_at:-} ]] || echo "FAILED: the test stopped at $stopped_at (status $exit_status)"
}
at_exit where_it_stopped

# With CHECKS_STOP_AT_FIRST_FAILURE set (tests/mutate.sh sets it), the
# first failed check ends the test.
expect() { # what, expected, actual
    if [[ $2 == "$3" ]]; then
        echo "ok: $1"
    else
        printf 'FAILED: %s\n--- expected\n%s\n--- actual\n%s\n' "$1" "$2" "$3"
        failed
    fi
}
failed() {
    failures=$((failures + 1))
    [[ -z ${CHECKS_STOP_AT_FIRST_FAILURE:-} ]] || finish_checks
}

# output COMMAND...: what COMMAND prints, followed by a line "status N"
# where it fails, in the variable output, and its status in output_status.
# The command runs with errexit, so a failing step inside a function shows
# as the function's status.
output() {
    set +e
    output=$(set -e; "$@")
    output_status=$?
    set -e
    # A status the check expects is no place the test stopped.
    unset stopped_at
    [[ $output_status -eq 0 ]] || output+="${output:+$'\n'}status $output_status"
}

# expect_output WHAT EXPECTED COMMAND...: EXPECTED against what COMMAND
# prints, as output gives it.
expect_output() {
    local what=$1 expected=$2
    shift 2
    output "$@"
    expect "$what" "$expected" "$output"
}

holds() { # what, command...: passes when the command succeeds
    local what=$1
    shift
    output "$@"
    if [[ $output_status -eq 0 ]]; then
        echo "ok: $what"
    else
        echo "FAILED: $what"
        failed
    fi
}

# pe_imports EXE OBJDUMP: what a PE file imports, "DLL function" a line,
# sorted: the last column of each line under a DLL's name (an import by
# ordinal shows a number there).
pe_imports() {
    local headers
    headers=$("$2" -p "$1")
    awk '
        /^[[:space:]]*DLL Name:/ { dll = $3; next }
        NF == 0 { dll = "" }
        dll && $1 ~ /^[0-9a-f]+$/ { print dll, $NF }' <<<"$headers" | LC_ALL=C sort -u
}

# What make install puts under a prefix, sorted: the Debian package holds
# the same under /usr.
installed_files() { # prefix
    printf '%s\n' "$1/bin/rachmonik" "$1/share/applications/rachmonik.desktop" \
        "$1/share/icons/hicolor/32x32/apps/rachmonik.png" "$1/share/man/man1/rachmonik.1" \
        "$1/share/man/pl/man1/rachmonik.1"
}

# The prompt's example, typed and answered as in the session table.
expect_session() { # what, calculator_tests, its options..., -- program...
    local what=$1 tests_bin=$2 log
    shift 2
    if log=$("$tests_bin" --gtest_filter=Sessions/Calculator.ShowsTheResultAndEndsAsTyped/ExampleOnThreeLines "$@" 2>&1); then
        echo "ok: $what"
    else
        printf '%s\n' "$log"
        echo "FAILED: $what"
        failed
    fi
}

finish_checks() {
    [[ $failures -eq 0 ]] || { echo "$failures check(s) failed"; exit 1; }
}
