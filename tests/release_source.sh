#!/bin/sh
# In a git checkout a release is of its commit: the source archive lists
# exactly the committed files, never an untracked one; a tracked file
# changed or missing stops the release, named, before anything is packed,
# and a trial release says so in its names; a copy of the source fails
# when a listed file is missing. Shown in a checkout made of this source.
# Usage: release_source.sh EXE LINUX_PROGRAM
set -u
source=$(cd "$(dirname "$0")/.." && pwd)
exe=$1
program=$2
. "$(dirname "$0")/expect.sh"
scratch work

clone=$work/clone
mkdir "$clone"
"$source/packaging/sources.sh" "$clone" || exit 1
git -C "$clone" init -q && git -C "$clone" add -A &&
    git -C "$clone" -c user.name=test -c user.email=test@example.invalid commit -qm source || exit 1
committed=$(git -C "$clone" ls-files)

touch "$clone/scratch.txt" "$clone/tests/scratch.sh"
expect "untracked files are no source" "$committed" "$("$clone/packaging/sources.sh")"
expect "untracked files change nothing" "" "$("$clone/packaging/sources.sh" --changed)"

echo "// a change" >>"$clone/Untitled1.cpp"
rm "$clone/bench/empty.c"
expect "changed and missing tracked files, named" "Untitled1.cpp (changed)
bench/empty.c (missing)" "$("$clone/packaging/sources.sh" --changed)"
release() { # out -> status, what it said
    "$clone/packaging/release.sh" "$exe" "$program" "$1" 2>&1 >/dev/null
    echo "status $?"
}
expect "a release of a changed work tree stops, naming the files, with nothing packed" \
    "release: the work tree differs from commit $(git -C "$clone" rev-parse --short HEAD): Untitled1.cpp (changed), bench/empty.c (missing); commit the change, or make a trial release (make release TRIAL=1)
status 1
no release" "$(release "$work/refused"; [ -e "$work/refused" ] || echo "no release")"
expect "a copy of the source stops at a listed file that is missing" "failed" \
    "$(mkdir "$work/copy" && "$clone/packaging/sources.sh" "$work/copy" 2>/dev/null || echo failed)"

git -C "$clone" checkout -q bench/empty.c
expect "a trial release packs the changed work tree, named as a trial" "status 0
Rachmonik-2.0-trial-linux-$(uname -m).tar.gz
Rachmonik-2.0-trial-src.tar.gz
Rachmonik-2.0-trial-win32.zip
SHA256SUMS
rachmonik_2.0-1~trial_$(dpkg --print-architecture).deb
// a change" "$(TRIAL=1 release "$work/trial"; ls "$work/trial"
    tar -xzOf "$work/trial/Rachmonik-2.0-trial-src.tar.gz" Rachmonik-2.0-trial-src/Untitled1.cpp | tail -n 1)"

finish_checks
