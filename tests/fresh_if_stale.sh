#!/bin/sh
# A build tree is configured afresh exactly when the presets, or for the
# exe its toolchain file, changed after its cache was written, or the
# exe's thread model was detected from a library that has changed since;
# a tree not yet configured, or configured since, is left to ninja.
# Usage: fresh_if_stale.sh   (checks cmake/fresh-if-stale.sh beside it)
set -u
script=$(cd "$(dirname "$0")/.." && pwd)/cmake/fresh-if-stale.sh
. "$(dirname "$0")/expect.sh"
scratch work
cd "$work"
mkdir -p cmake build/native build/win32
touch -d '2026-01-01' CMakePresets.json cmake/mingw-i686.cmake
touch -d '2026-01-02' build/native/CMakeCache.txt build/win32/CMakeCache.txt

answers() { echo "native:$("$script" native) win32:$("$script" win32) debug:$("$script" debug)"; }

expect "configured since every change: nothing afresh" "native: win32: debug:" "$(answers)"
touch -d '2026-01-03' cmake/mingw-i686.cmake
expect "toolchain changed: only the exe's tree afresh" "native: win32:--fresh debug:" "$(answers)"
touch -d '2026-01-03' CMakePresets.json
expect "presets changed: every configured tree afresh" "native:--fresh win32:--fresh debug:" "$(answers)"

# The library read, changed by a package upgrade that keeps its old time.
rm build/*/CMakeCache.txt
touch -d '2026-01-04' build/native/CMakeCache.txt
echo original >libwinpthread.a
echo "RACHMONIK_WINPTHREADS_READ:INTERNAL=$(sha256sum <libwinpthread.a | cut -d' ' -f1) $work/libwinpthread.a" >build/win32/CMakeCache.txt
touch -d '2026-01-04' build/win32/CMakeCache.txt
expect "thread model's library unchanged: nothing afresh" "native: win32: debug:" "$(answers)"
echo upgraded >libwinpthread.a
touch -d '2026-01-01' libwinpthread.a
expect "thread model's library changed: only the exe's tree afresh" "native: win32:--fresh debug:" "$(answers)"

finish_checks
