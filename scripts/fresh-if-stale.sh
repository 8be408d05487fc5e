#!/bin/bash
# Prints --fresh when the preset's tree was configured before the presets,
# its toolchain file or, for the exe, the MinGW-w64 library its thread model
# was detected from last changed, which CMake reads into a new cache only;
# or when its last configure failed, leaving no build.ninja. A thread model
# set by hand is kept: on the next line, the option that sets it again.
# Usage: scripts/fresh-if-stale.sh PRESET   (in the source folder)
set -euo pipefail
# shellcheck source=scripts/lib.sh
. "$(dirname "$0")/../scripts/lib.sh"
cache=build/$1/CMakeCache.txt
[[ -f $cache ]] || exit 0

stale() {
    local library read sum
    [[ -f build/$1/build.ninja ]] || return 0
    [[ ! CMakePresets.json -nt $cache ]] || return 0
    [[ $1 != win32 || ! cmake/mingw-i686.cmake -nt $cache ]] || return 0
    # A package upgrade keeps its files' own old times, so the library is
    # compared by content.
    read=$(sed -n 's/^RACHMONIK_WINPTHREADS_READ:INTERNAL=//p' "$cache")
    [[ -n $read ]] || return 1
    library=${read#* }
    sum=$(sha256sum <"$library" 2>/dev/null) || return 0
    [[ ${sum%% *} != "${read%% *}" ]]
}

# shellcheck disable=SC2310 # a test, each of whose statuses is an answer
if stale "$1"; then
    echo --fresh
    # Detected models record what they were read from; one set by hand
    # records nothing.
    model=$(sed -n 's/^RACHMONIK_THREAD_MODEL:STRING=//p' "$cache")
    detected=$(sed -n 's/^RACHMONIK_WINPTHREADS_READ:INTERNAL=//p' "$cache")
    [[ -z $model || -n $detected ]] || echo "-DRACHMONIK_THREAD_MODEL=$model"
fi
