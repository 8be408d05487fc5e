#!/bin/sh
# Builds TARGETs of a preset's tree: configures the tree first when it is
# new, or afresh when cmake/fresh-if-stale.sh says it is stale, with the
# configure options given, each passed on as it stands; prints nothing
# when nothing is out of date, so that the program's prompt is the first
# line make run shows.
# Usage: cmake/build.sh PRESET [CONFIGURE-OPTION...] -- [TARGET...]
#   (from the source folder)
set -eu
preset=$1
shift
# The options stay in "$@", one word each; the targets, plain names, go
# into a list of --target options.
targets=""
past_options=""
for argument do
    shift
    if [ -n "$past_options" ]; then
        targets="$targets --target $argument"
    elif [ "$argument" = -- ]; then
        past_options=yes
    else
        set -- "$@" "$argument"
    fi
done

tree=build/$preset
fresh=$(cmake/fresh-if-stale.sh "$preset")
if [ -n "$fresh" ] || [ ! -f "$tree/build.ninja" ]; then
    echo "Configuring $tree"
    # A configure that fails writes its cache but keeps the old build.ninja,
    # which ninja would go on using: without it, the next door configures
    # the tree again, afresh.
    rm -f "$tree/build.ninja"
    cmake --preset "$preset" $fresh "$@" >/dev/null
fi
cmake --build --preset "$preset" $targets -- -n | grep -qx 'ninja: no work to do.' ||
    cmake --build --preset "$preset" $targets
