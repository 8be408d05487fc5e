#!/bin/sh
# Builds TARGETs of a preset's tree: configures the tree first when it is
# new, or afresh when cmake/fresh-if-stale.sh says it is stale, with the
# configure options given; prints nothing when nothing is out of date, so
# that the program's prompt is the first line make run shows.
# Usage: cmake/build.sh PRESET [CONFIGURE-OPTION...] -- [TARGET...]
#   (from the source folder)
set -eu
preset=$1
shift
options=""
while [ $# -gt 0 ] && [ "$1" != -- ]; do
    options="$options $1"
    shift
done
[ $# -gt 0 ] && shift
targets=""
for target in "$@"; do targets="$targets --target $target"; done

fresh=$(cmake/fresh-if-stale.sh "$preset")
if [ -n "$fresh" ] || [ ! -f "build/$preset/build.ninja" ]; then
    echo "Configuring build/$preset"
    cmake --preset "$preset" $fresh $options >/dev/null
fi
cmake --build --preset "$preset" $targets -- -n | grep -qx 'ninja: no work to do.' ||
    cmake --build --preset "$preset" $targets
