#!/bin/sh
# Two clean builds from checkouts in different folders give the same bytes:
# the shipped Windows program and the Linux program carry no build path or
# time stamp, and the release archives packed from them are identical too.
set -eu
source=$(cd "$(dirname "$0")/.." && pwd)
# The copies are no git checkouts: the release time comes from here.
SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git -C "$source" log -1 --format=%ct 2>/dev/null || date +%s)}
export SOURCE_DATE_EPOCH
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

build() { # folder
    mkdir -p "$1"
    cp -R "$source/CMakeLists.txt" "$source/CMakePresets.json" "$source/LICENSE" "$source/Untitled1.cpp" \
        "$source/cmake" "$source/resources" "$source/bench" "$source/packaging" "$1/"
    (
        cd "$1"
        cmake --preset win32 -DBUILD_TESTING=OFF --no-warn-unused-cli >/dev/null
        cmake --build --preset win32 --target Untitled1 >/dev/null
        cmake --preset native -DBUILD_TESTING=OFF --no-warn-unused-cli >/dev/null
        cmake --build --preset native >/dev/null
        packaging/release.sh build/win32/Untitled1.exe build/native/Untitled1 build/release >/dev/null
    )
}

build "$work/first"
build "$work/a/second/checkout"
status=0
cd "$work/first/build"
for file in win32/Untitled1.exe native/Untitled1 release/*; do
    if cmp "$file" "$work/a/second/checkout/build/$file"; then
        echo "identical: $file ($(sha256sum <"$file" | cut -c1-16))"
    else
        status=1
    fi
done
exit $status
