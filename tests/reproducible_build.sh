#!/bin/sh
# Two clean builds in different folders give the same bytes: the first from
# a copy of this source, the second from the source archive the first
# released, unpacked where no git checkout is, as a user holding only the
# download would. Each runs `make release`, as the README says. The shipped
# Windows program and the Linux program carry no build path or time stamp,
# and the three archives packed from them are identical too, the source
# archive among them. Then a release of the first copy stops, with nothing
# packed, once its exe fails a release check.
# Usage: reproducible_build.sh WORK   (WORK is emptied first and last)
set -eu
source=$(cd "$(dirname "$0")/.." && pwd)
work=$1
. "$source/cmake/common.sh"
# The copies are no git checkouts: the release time comes from here.
SOURCE_DATE_EPOCH=$(release_time "$source")
export SOURCE_DATE_EPOCH="${SOURCE_DATE_EPOCH:-$(date +%s)}"
# In the build tree rather than a temporary folder, so that what a run
# killed at its time limit left is cleared by the next.
rm -rf "$work"
at_exit 'rm -rf "$work"'

release() { # folder
    env -u MAKEFLAGS -u MAKELEVEL make -s -C "$1" release >"$1.log" 2>&1 || { cat "$1.log"; exit 1; }
}

first=$work/first
mkdir -p "$first"
"$source/packaging/sources.sh" "$first"
release "$first"

second=$work/a/second/unpacked
mkdir -p "$second"
tar -xzf "$first/build/release/Rachmonik-"*"-src.tar.gz" -C "$second" --strip-components=1
release "$second"

status=0
cd "$first/build"
for file in win32/Untitled1.exe native/Untitled1 release/*; do
    if cmp "$file" "$second/build/$file"; then
        echo "identical: $file ($(sha256sum <"$file" | cut -c1-16))"
    else
        status=1
    fi
done

# A release stops before packing an exe that imports what Windows XP lacks,
# naming the function: here, once the list no longer holds one it imports.
cd "$first"
sed -i '/^KERNEL32.dll VirtualProtect$/d' tests/xp_imports.txt
rm -rf build/release
if env -u MAKEFLAGS -u MAKELEVEL make -s release >"$work/gate.log" 2>&1; then
    echo "FAILED: a release with an import Windows XP lacks was packed"
    status=1
elif grep -q '^release: FAILED: imports only what Windows XP SP3 exports: VirtualProtect from KERNEL32.dll' "$work/gate.log" &&
    [ ! -e build/release ]; then
    echo "ok: a release with an import Windows XP lacks stops, naming it, with nothing packed"
else
    cat "$work/gate.log"
    echo "FAILED: a release with an import Windows XP lacks stops, naming it, with nothing packed"
    status=1
fi
exit $status
