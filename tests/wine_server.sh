#!/bin/sh
# start: makes the Wine prefix in $WINEPREFIX if needed and keeps one
# wineserver running, so test cases neither pay for nor race its start-up.
# stop: ends that wineserver and every Windows program it still holds.
set -eu
: "${WINEPREFIX:?set WINEPREFIX to a folder inside the build tree}"
export WINEDEBUG=-all
# No Mono or Gecko: nothing here needs .NET or a browser engine.
export WINEDLLOVERRIDES="mscoree,mshtml="

case "${1:-}" in
start)
    mkdir -p "$WINEPREFIX"
    # Started apart from our output: ctest waits for every holder of its pipes.
    wineserver --persistent </dev/null >/dev/null 2>&1
    wine wineboot --init </dev/null >/dev/null 2>&1
    ;;
stop)
    wineserver --kill || true
    ;;
*)
    echo "usage: $0 start|stop" >&2
    exit 2
    ;;
esac
