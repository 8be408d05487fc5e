#!/bin/sh
# Two clean builds from checkouts in different folders give the same bytes:
# the shipped Windows program and the Linux program carry no build path or
# time stamp.
set -eu
source=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

build() { # folder
    mkdir -p "$1"
    cp -R "$source/CMakeLists.txt" "$source/CMakePresets.json" "$source/Untitled1.cpp" \
        "$source/cmake" "$source/resources" "$source/bench" "$1/"
    (
        cd "$1"
        cmake --preset win32 >/dev/null
        cmake --build --preset win32 >/dev/null
        cmake --preset native -DBUILD_TESTING=OFF --no-warn-unused-cli >/dev/null
        cmake --build --preset native >/dev/null
    )
}

build "$work/first"
build "$work/a/second/checkout"
status=0
for program in win32/Untitled1.exe native/Untitled1; do
    if cmp "$work/first/build/$program" "$work/a/second/checkout/build/$program"; then
        echo "identical: $program ($(sha256sum <"$work/first/build/$program" | cut -c1-16))"
    else
        status=1
    fi
done
exit $status
