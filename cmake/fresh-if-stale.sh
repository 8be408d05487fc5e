#!/bin/sh
# Prints --fresh when the preset's build tree was configured before the
# presets or its toolchain file last changed: CMake reads those into a new
# cache only, where ninja reconfigures by itself for every other build file.
# Usage: cmake/fresh-if-stale.sh PRESET   (from the source folder)
set -eu
cache=build/$1/CMakeCache.txt
[ -f "$cache" ] || exit 0
for file in CMakePresets.json $([ "$1" = win32 ] && echo cmake/mingw-i686.cmake); do
    if [ "$file" -nt "$cache" ]; then
        echo --fresh
        exit 0
    fi
done
