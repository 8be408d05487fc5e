#!/bin/bash
# Builds TARGETs of a preset's tree, configured first, with the options
# given, each as it stands, when it is new or fresh-if-stale.sh finds it
# stale; silent when nothing is out of date, so that the program's prompt
# is the first line make run shows.
# Usage: scripts/build.sh PRESET [CONFIGURE-OPTION...] -- [TARGET...]   (in the source folder)
set -euo pipefail
# shellcheck source=scripts/lib.sh
. scripts/lib.sh
preset=$1
shift
options=()
targets=()
while [[ $# -gt 0 && $1 != -- ]]; do
    options+=("$1")
    shift
done
[[ $# -eq 0 ]] || shift
for target do targets+=(--target "$target"); done

tree=build/$preset
fresh=$(scripts/fresh-if-stale.sh "$preset")
if [[ -n $fresh || ! -f $tree/build.ninja ]]; then
    echo "Configuring $tree"
    # A configure that fails writes its cache but keeps the old build.ninja,
    # which ninja would go on using: without it, the next build configures
    # the tree again, afresh.
    rm -f "$tree/build.ninja"
    fresh_options=()
    [[ -z $fresh ]] || readarray -t fresh_options <<<"$fresh"
    cmake --preset "$preset" "${fresh_options[@]}" "${options[@]}" >/dev/null
fi
planned=$(cmake --build --preset "$preset" "${targets[@]}" -- -n)
[[ $planned == "ninja: no work to do." ]] || cmake --build --preset "$preset" "${targets[@]}"
