#!/bin/bash
# What the clean room runs, in the source folder: both programs built, held
# to the release checks each build tree defines (release-gate.sh), packed
# into build/release (pack.sh); and what the release's record and notices
# need to know of the build written into FACTS: the parts linked into the
# Linux program, the Debian release and the build architecture.
# Usage: packaging/in-room.sh FACTS   (in the source folder)
set -euo pipefail
. cmake/common.sh
facts=$1

cmake/build.sh win32 -- Untitled1
cmake/build.sh native -DBUILD_TESTING=OFF --no-warn-unused-cli -- Untitled1
packaging/release-gate.sh build/win32 build/native
packaging/pack.sh build/win32/Untitled1.exe build/native/Untitled1 build/release

packaging/linked.sh build/native/Untitled1.map >"$facts/linked"
release=$(. /etc/os-release && echo "$PRETTY_NAME")
architecture=$(dpkg --print-architecture)
printf 'Build-Architecture: %s\nBuild-Release: %s\n' "$architecture" "$release" >"$facts/build"
