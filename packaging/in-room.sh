#!/bin/bash
# What the clean room runs, in the source folder: both programs built, held
# to each tree's checks of what it built (tests labelled release_gate),
# packed into build/release (pack.sh); into FACTS what the record and
# notices need: the parts linked in, the Debian release and architecture.
# Usage: packaging/in-room.sh FACTS   (in the source folder)
set -euo pipefail
. cmake/common.sh
facts=$1

cmake/build.sh win32 -- Untitled1
cmake/build.sh native -DBUILD_TESTING=OFF --no-warn-unused-cli -- Untitled1
# The first tree that fails stops the release with its failed checks' lines.
for tree in build/win32 build/native; do
    if ! log=$(ctest --test-dir "$tree" -L '^release_gate$' --no-tests=error --output-on-failure 2>&1); then
        failed=$(grep '^FAILED: ' <<<"$log" || :)
        sed 's/^/release: /' <<<"${failed:-$log}" >&2
        exit 1
    fi
done
packaging/pack.sh build/win32/Untitled1.exe build/native/Untitled1 build/release

packaging/linked.sh build/native/Untitled1.map >"$facts/linked"
release=$(. /etc/os-release && echo "$PRETTY_NAME")
architecture=$(dpkg --print-architecture)
printf 'Build-Architecture: %s\nBuild-Release: %s\n' "$architecture" "$release" >"$facts/build"
