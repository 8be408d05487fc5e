#!/bin/bash
# A build tree is configured afresh exactly when the presets, or for the
# exe its toolchain file, changed after its cache was written, or the
# exe's thread model was detected from a library that has changed since,
# or its last configure failed; a tree not yet configured, or configured
# since, is left to ninja. A thread model set by hand is never detected,
# so no library change takes it away, and a fresh configure keeps it.
# Usage: fresh_if_stale.sh   (checks scripts/fresh-if-stale.sh)
set -euo pipefail
script=$(cd "$(dirname "$0")/.." && pwd)/scripts/fresh-if-stale.sh
# shellcheck source=tests/test-lib.sh
. "$(dirname "$0")/test-lib.sh"
work=$(mktemp -d)
at_exit rm -rf --one-file-system -- "$work"
cd "$work"
mkdir -p cmake build/native build/win32
touch -d '2026-01-01' CMakePresets.json cmake/mingw-i686.cmake
touch -d '2026-01-02' build/native/CMakeCache.txt build/win32/CMakeCache.txt build/native/build.ninja build/win32/build.ninja

answers() {
    local native win32 debug
    native=$("$script" native)
    win32=$("$script" win32)
    debug=$("$script" debug)
    echo "native:${native//$'\n'/ } win32:${win32//$'\n'/ } debug:${debug//$'\n'/ }"
}

expect_output "configured since every change: nothing afresh" "native: win32: debug:" answers
touch -d '2026-01-03' cmake/mingw-i686.cmake
expect_output "toolchain changed: only the exe's tree afresh" "native: win32:--fresh debug:" answers
touch -d '2026-01-03' CMakePresets.json
expect_output "presets changed: every configured tree afresh" "native:--fresh win32:--fresh debug:" answers
touch -d '2026-01-04' build/native/CMakeCache.txt build/win32/CMakeCache.txt
rm build/native/build.ninja
expect_output "last configure failed, leaving no build.ninja: that tree afresh" "native:--fresh win32: debug:" answers
touch build/native/build.ninja

# The library read, changed by a package upgrade that keeps its old time.
rm build/*/CMakeCache.txt
touch -d '2026-01-04' build/native/CMakeCache.txt
echo original >libwinpthread.a
sum=$(sha256sum <libwinpthread.a)
printf 'RACHMONIK_THREAD_MODEL:STRING=\nRACHMONIK_WINPTHREADS_READ:INTERNAL=%s %s\n' "${sum%% *}" "$work/libwinpthread.a" \
    >build/win32/CMakeCache.txt
touch -d '2026-01-04' build/win32/CMakeCache.txt
expect_output "thread model's library unchanged: nothing afresh" "native: win32: debug:" answers
echo upgraded >libwinpthread.a
touch -d '2026-01-01' libwinpthread.a
expect_output "thread model's library changed: only the exe's tree afresh" "native: win32:--fresh debug:" answers

# A model set by hand: no library recorded, and kept when the presets
# change and the tree is configured afresh.
echo 'RACHMONIK_THREAD_MODEL:STRING=posix' >build/win32/CMakeCache.txt
touch -d '2026-01-04' build/win32/CMakeCache.txt
expect_output "thread model set by hand: no library change seen" "native: win32: debug:" answers
touch -d '2026-01-05' CMakePresets.json
expect_output "thread model set by hand, presets changed: afresh, the model set again" \
    "native:--fresh win32:--fresh -DRACHMONIK_THREAD_MODEL=posix debug:" answers

# The toolchain's detection, in a project that reads nothing else.
mkdir -p probe/source
printf 'cmake_minimum_required(VERSION 3.25)\nproject(probe NONE)\n' >probe/source/CMakeLists.txt
detections() { # cmake options -> how many detections the cache records
    cmake -S probe/source -B probe/build "$@" >probe/log 2>&1 || { cat probe/log; return 1; }
    grep -c '^RACHMONIK_WINPTHREADS_READ:' probe/build/CMakeCache.txt || :
}
toolchain=$(dirname "$script")/../cmake/mingw-i686.cmake
expect_output "thread model detected: the detection is recorded" "1" detections --toolchain "$toolchain"
expect_output "then set by hand over it: none is" "0" detections -DRACHMONIK_THREAD_MODEL=posix

finish_checks
