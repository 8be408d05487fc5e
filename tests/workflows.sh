#!/bin/bash
# make test: each preset's workflow in turn (configure, afresh where the
# tree is stale; build; test). Ended early, by a failure, Ctrl-C or
# SIGTERM, it stops the wineservers its tests keep running; each test
# removes its own temporary folders.
# Usage: tests/workflows.sh PRESET...
set -euo pipefail
source=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=scripts/lib.sh
. "$source/scripts/lib.sh"
cd "$source"
at_exit "$source/tests/wine_server.sh" stop-all "$source"
for preset in "$@"; do
    fresh=$(scripts/fresh-if-stale.sh "$preset")
    # As in cmake/build.sh: a configure that fails leaves no build.ninja.
    rm -f "build/$preset/build.ninja"
    if [[ -n $fresh ]]; then
        # A workflow takes --fresh but no other option: the tree is
        # configured afresh first, with what the old cache keeps.
        readarray -t fresh_options <<<"$fresh"
        cmake --preset "$preset" "${fresh_options[@]}" >/dev/null
    fi
    cmake --workflow --preset "$preset"
done
