#!/bin/sh
# A build tree is configured afresh exactly when the presets, or for the
# exe its toolchain file, changed after its cache was written; a tree not
# yet configured, or configured since, is left to ninja.
# Usage: fresh_if_stale.sh   (checks cmake/fresh-if-stale.sh beside it)
set -u
script=$(cd "$(dirname "$0")/.." && pwd)/cmake/fresh-if-stale.sh
. "$(dirname "$0")/expect.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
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

finish_checks
