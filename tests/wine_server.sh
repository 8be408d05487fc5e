#!/bin/bash
# start: makes the Wine prefix in $WINEPREFIX if needed and keeps one
# wineserver running, so test cases neither pay for nor race its start-up.
# stop: ends that wineserver and every Windows program it still holds.
# WINELOADER and WINESERVER name the loader and its own server. The loader
# connects to the running server; were none running, it would start the one
# /usr/lib/wine/wineserver picks, which depends on what else is installed.
# stop-all SOURCE: ends the wineservers of every test prefix in SOURCE's
# build trees, for a run of the tests that was interrupted.
set -euo pipefail
# shellcheck source=scripts/lib.sh
. "$(dirname "$0")/../scripts/lib.sh"
if [ "${1:-}" = stop-all ]; then
    # Twice: a Windows program still starting when the first stop comes
    # starts a server of its own.
    for attempt in first last; do
        for prefix in "$2"/build/*/tests/wine32*; do
            [ -d "$prefix" ] || continue
            WINEPREFIX=$prefix /usr/lib/wine/wineserver32 --kill 2>/dev/null || true
        done
        [ $attempt = last ] || sleep 2
    done
    exit
fi
: "${WINEPREFIX:?set WINEPREFIX to a folder inside the build tree}"
: "${WINELOADER:?set WINELOADER to the Wine loader, such as /usr/lib/wine/wine}"
: "${WINESERVER:?set WINESERVER to its wineserver, such as /usr/lib/wine/wineserver32}"
export WINEDEBUG=-all
# No Mono or Gecko: nothing here needs .NET or a browser engine.
export WINEDLLOVERRIDES="mscoree,mshtml="

case "${1:-}" in
start)
    mkdir -p "$WINEPREFIX"
    # One left over from an interrupted run would keep the prefix locked.
    "$WINESERVER" --kill 2>/dev/null || true
    # Apart from our output: at a cold start Wine's background processes
    # inherit it, and ctest waits for every holder of its pipes.
    "$WINESERVER" --persistent </dev/null >/dev/null 2>&1
    "$WINELOADER" wineboot --init </dev/null >/dev/null 2>&1
    ;;
stop)
    "$WINESERVER" --kill || true
    ;;
*)
    echo "usage: $0 start|stop|stop-all SOURCE" >&2
    exit 2
    ;;
esac
