#!/bin/sh
# make test: each preset's workflow in turn (configure, afresh where the
# tree is stale; build; test). Ended early, by a failure, Ctrl-C or
# SIGTERM, it stops the wineservers its tests keep running; each test
# removes its own temporary folders.
# Usage: tests/workflows.sh PRESET...
set -eu
source=$(cd "$(dirname "$0")/.." && pwd)
. "$source/cmake/common.sh"
cd "$source"
at_exit '"$source/tests/wine_server.sh" stop-all "$source"'
for preset in "$@"; do
    fresh=$(cmake/fresh-if-stale.sh "$preset")
    # As in cmake/build.sh: a configure that fails leaves no build.ninja.
    rm -f "build/$preset/build.ninja"
    cmake --workflow --preset "$preset" $fresh
done
