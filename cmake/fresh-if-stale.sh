#!/bin/sh
# Prints --fresh when the preset's build tree was configured before the
# presets or its toolchain file last changed, or, for the exe, before the
# MinGW-w64 library its thread model was detected from changed: CMake reads
# those into a new cache only, where ninja reconfigures by itself for every
# other build file. Also when its last configure failed, which leaves a
# cache but no build.ninja (cmake/build.sh takes it away first).
# Usage: cmake/fresh-if-stale.sh PRESET   (from the source folder)
set -eu
cache=build/$1/CMakeCache.txt
[ -f "$cache" ] || exit 0
[ -f "build/$1/build.ninja" ] || { echo --fresh; exit 0; }
for file in CMakePresets.json $([ "$1" = win32 ] && echo cmake/mingw-i686.cmake); do
    if [ "$file" -nt "$cache" ]; then
        echo --fresh
        exit 0
    fi
done
# A package upgrade keeps its files' own old times, so the library is
# compared by content.
read=$(sed -n 's/^RACHMONIK_WINPTHREADS_READ:INTERNAL=//p' "$cache")
if [ -n "$read" ]; then
    library=${read#* }
    [ "$(sha256sum <"$library" 2>/dev/null | cut -d' ' -f1)" = "${read%% *}" ] || echo --fresh
fi
