#!/bin/bash
# Before a release packs anything: the checks each build tree defines for
# what it built (its tests labelled release_gate, as make test runs them).
# Quiet when they pass; the first tree that fails stops it with the lines
# its checks failed on.
# Usage: packaging/release-gate.sh BUILD_TREE...
set -euo pipefail
for tree in "$@"; do
    if ! log=$(ctest --test-dir "$tree" -L '^release_gate$' --no-tests=error --output-on-failure 2>&1); then
        failed=$(grep '^FAILED: ' <<<"$log" || :)
        sed 's/^/release: /' <<<"${failed:-$log}" >&2
        exit 1
    fi
done
