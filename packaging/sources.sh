#!/bin/sh
# The files of Rachmonik's source, one a line, relative to its top folder:
# what the source archive holds, and what the checks copy to build from a
# clone of their own. In a git checkout, the files git tracks or would
# (ignored ones left out); elsewhere, such as in an unpacked source
# archive, every file of the top-level entries below. Given a folder that
# exists, it copies them there instead, keeping their modes.
# Usage: packaging/sources.sh [DEST]
set -eu
if [ $# -eq 1 ]; then
    dest=$(cd "$1" && pwd)
    "$0" | tar -C "$(dirname "$0")/.." -cf - -T - | tar -C "$dest" -xf -
    exit
fi
cd "$(dirname "$0")/.."
entries="CMakeLists.txt CMakePresets.json HACKING.md LICENSE Makefile README.md Untitled1.cpp dependencies.sh
    bench cmake packaging resources tests"
# Only this folder's own checkout counts: a copy inside another checkout's
# build folder is no checkout of its own.
if [ "$(git rev-parse --show-toplevel 2>/dev/null)" = "$(pwd -P)" ]; then
    git ls-files --cached --others --exclude-standard -- $entries
else
    find $entries -type f
fi | LC_ALL=C sort -u
