#!/bin/bash
# make test stopped by Ctrl-C or SIGTERM leaves no wineserver running:
# tests/workflows.sh, signalled as a terminal signals its process group
# while a test's persistent wineserver runs, stops that server as it ends.
# Shown in a scratch copy of the scripts, with a stand-in cmake whose run
# starts such a server and then waits.
# Usage: interrupted_run.sh
set -euo pipefail
source=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=tests/test-lib.sh
. "$(dirname "$0")/test-lib.sh"
work=$(mktemp -d)
at_exit rm -rf --one-file-system -- "$work"
tree=$work/tree
mkdir -p "$tree/tests" "$tree/scripts" "$work/bin"
cp "$source/tests/workflows.sh" "$source/tests/wine_server.sh" "$tree/tests/"
cp "$source/scripts/lib.sh" "$source/scripts/fresh-if-stale.sh" "$tree/scripts/"
prefix=$tree/build/native/tests/wine32
cat >"$work/bin/cmake" <<STAND_IN
#!/bin/sh
mkdir -p "$prefix"
WINEPREFIX="$prefix" /usr/lib/wine/wineserver32 --persistent
touch "$work/started"
exec sleep 600
STAND_IN
chmod +x "$work/bin/cmake"

servers() { # the processes serving the prefix
    { grep -l -s -x -z "WINEPREFIX=$prefix" /proc/[0-9]*/environ || :; } | cut -d/ -f3 | xargs
}
none_left() {
    local left
    left=$(servers)
    [[ -z $left ]]
}
waited() { # seconds, command...: whether the command succeeds within them,
    # run anew each second
    local limit=$1
    shift
    until "$@"; do
        [[ $limit -gt 0 ]] || return 1
        sleep 1
        limit=$((limit - 1))
    done
}
for signal in INT TERM; do
    rm -f "$work/started"
    # A command started in the background ignores SIGINT unless told not to.
    env --default-signal=INT,TERM PATH="$work/bin:$PATH" setsid "$tree/tests/workflows.sh" native >"$work/run.log" 2>&1 &
    run=$!
    # shellcheck disable=SC2310 # tests, whose statuses are their answers
    if ! waited 120 test -e "$work/started" || none_left; then
        cat "$work/run.log"
        echo "FAILED: the stand-in test run started a wineserver"
        exit 1
    fi
    kill -"$signal" -"$run"
    wait "$run" || :
    # shellcheck disable=SC2310 # as above; the check below says what was left
    waited 20 none_left || :
    expect_output "interrupted by SIG$signal, the run leaves no wineserver running" "" servers
    left=$(servers)
    # shellcheck disable=SC2086 # one process a word
    [[ -z $left ]] || kill $left
done
finish_checks
