# Sourced by the shell checks. Each check prints "ok: WHAT" or "FAILED: WHAT"
# with what it found; finish_checks exits 1 if any failed. A command that
# fails outside a check stops the test, as in every script here.
# shellcheck shell=bash
# shellcheck source=cmake/common.sh
. "$(dirname "${BASH_SOURCE[0]}")/../cmake/common.sh"
failures=0

# A command that stops the test outside a check says where it did.
set -E
trap 'stopped_at="line $LINENO: $BASH_COMMAND"' ERR
at_exit '[[ $exit_status -eq 0 || -z ${stopped_at:-} ]] || echo "FAILED: the test stopped at $stopped_at (status $exit_status)"'

expect() { # what, expected, actual
    if [[ $2 == "$3" ]]; then
        echo "ok: $1"
    else
        printf 'FAILED: %s\n--- expected\n%s\n--- actual\n%s\n' "$1" "$2" "$3"
        failures=$((failures + 1))
    fi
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
        failures=$((failures + 1))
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
        failures=$((failures + 1))
    fi
}

# apt_sources FOLDER [LINE...]: apt, through APT_CONFIG, knows only the
# source lines given (none, or one), kept in FOLDER, and the user's cache
# is FOLDER's: what a release fetches comes from there and stays there.
apt_sources() {
    mkdir -p "$1/parts"
    printf '%s\n' "${2:-}" >"$1/sources.list"
    printf 'Dir::Etc::sourcelist "%s";\nDir::Etc::sourceparts "%s";\n' "$1/sources.list" "$1/parts" >"$1/apt.conf"
    export APT_CONFIG="$1/apt.conf" XDG_CACHE_HOME="$1/cache"
}

finish_checks() {
    [[ $failures -eq 0 ]] || { echo "$failures check(s) failed"; exit 1; }
}
