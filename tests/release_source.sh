#!/bin/bash
# In a git checkout a release is of its commit: the source is every
# committed file but CI's configuration, never an untracked one; a tracked
# file changed or missing, even one git is told not to look at, is named,
# and stops a release before anything is built or packed; what a release
# builds is the commit as git holds it, and a trial's the work tree as it
# stands; a copy of the source fails when a listed file is missing; git
# refusing the checkout stops it with git's words. Shown in a checkout
# made of this source.
# Usage: release_source.sh
set -euo pipefail
source=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=tests/test-lib.sh
. "$(dirname "$0")/test-lib.sh"
scratch work

clone=$work/clone
mkdir "$clone"
"$source/packaging/sources.sh" "$clone"
# Files no fixed list of folders would name, and CI's configuration.
mkdir "$clone/.ci" "$clone/newfolder"
touch "$clone/.ci/run" "$clone/newtop.txt" "$clone/newfolder/file.txt"
git -C "$clone" init -q
git -C "$clone" add -A
git -C "$clone" -c user.name=test -c user.email=test@example.invalid commit -qm source
committed=$(git -C "$clone" ls-files | grep -v '^\.ci/')
head=$(git -C "$clone" rev-parse --short HEAD)

touch "$clone/scratch.txt" "$clone/tests/scratch.sh"
expect_output "the source: every committed file but CI's, no untracked one" "$committed" "$clone/packaging/sources.sh"
expect_output "untracked files change nothing" "" "$clone/packaging/sources.sh" --changed

echo "// a change" >>"$clone/Untitled1.cpp"
echo "a change" >>"$clone/newtop.txt"
echo "a change" >>"$clone/.ci/run"
rm "$clone/bench/empty.c"
# A file git is told to pass over, then changed.
git -C "$clone" update-index --assume-unchanged README.md
echo "a hidden change" >>"$clone/README.md"
expect_output "changed and missing tracked files, named, wherever they are, also one git is told to pass over" \
    "Untitled1.cpp (changed)
bench/empty.c (missing)
newtop.txt (changed)
README.md (changed)" "$clone/packaging/sources.sh" --changed

release() { # -> what a release said and its status, and whether it left a release
    local status=0
    { "$clone/packaging/release.sh" "$work/refused" >/dev/null; } 2>&1 || status=$?
    echo "status $status"
    [[ -e $work/refused ]] || echo "no release"
}
expect_output "a release of a changed work tree stops, naming the files, with nothing built or packed" \
    "release: the work tree differs from commit $head: Untitled1.cpp (changed), bench/empty.c (missing), newtop.txt (changed), README.md (changed); commit the change, or make a trial release (make release TRIAL=1)
status 1
no release" release
copy() { # folder [TRIAL]: the source copied into it, and its files
    mkdir "$1"
    TRIAL=${2:-} "$clone/packaging/sources.sh" "$1"
    (cd "$1" && find . -type f -printf '%P\n' | LC_ALL=C sort)
}
expect_output "a copy of the source stops at a listed file that is missing" "status 2" copy "$work/copy"
expected=$(grep -vx bench/empty.c <<<"$committed" | LC_ALL=C sort)
expect_output "a trial's copy: the work tree as it stands, the missing file left out" "$expected" copy "$work/trial" yes
expect_output "... with its changes" "// a change" tail -n 1 "$work/trial/Untitled1.cpp"
exported() { # the commit's files, as a release builds them
    mkdir "$work/commit"
    # Not the test's own git settings: what the script sets for itself.
    env -u GIT_NO_REPLACE_OBJECTS "$clone/packaging/sources.sh" --commit "$work/commit"
    (cd "$work/commit" && find . -type f -printf '%P\n' | LC_ALL=C sort)
}
expected=$(LC_ALL=C sort <<<"$committed")
expect_output "a release builds the commit as git holds it: every committed file" "$expected" exported
compared() { # file -> whether the exported one is the commit's
    git -C "$clone" show "HEAD:$1" >"$work/committed"
    if cmp -s "$work/committed" "$work/commit/$1"; then echo "the commit's"; else echo "not the commit's"; fi
}
for file in Untitled1.cpp README.md newtop.txt; do
    expect_output "... $file as committed, not as changed" "the commit's" compared "$file"
done
rm -r "$work/commit"
git -C "$clone" config core.autocrlf true
exported >/dev/null
expect_output "... whatever the builder's git settings: as committed with core.autocrlf" "the commit's" compared README.md
git -C "$clone" config --unset core.autocrlf
# A replacement of the commit (git replace) leaves HEAD's name as it was
# and the work tree clean: what a release builds is still the commit.
git -C "$clone" show HEAD:Untitled1.cpp >"$work/original.cpp"
git clone -q "$clone" "$work/other"
echo "// another program" >>"$work/other/Untitled1.cpp"
git -C "$work/other" -c user.name=test -c user.email=test@example.invalid commit -qam other
git -C "$clone" fetch -q "$work/other" HEAD
git -C "$clone" replace HEAD FETCH_HEAD
rm -r "$work/commit"
exported >/dev/null
expect_output "... and the commit HEAD names, not a replacement of it" "" cmp "$work/original.cpp" "$work/commit/Untitled1.cpp"
git -C "$clone" replace -d HEAD >/dev/null

# git refusing the checkout is no reason to take it for a folder of files.
refused() { # -> what sources.sh and a release say, with their status
    local status=0
    "$clone/packaging/sources.sh" --changed 2>&1 || status=$?
    echo "status $status"
    release
}
git -C "$clone" checkout -q bench/empty.c
cp "$clone/.git/HEAD" "$work/HEAD"
echo garbage >"$clone/.git/HEAD"
expect_output "a broken checkout stops the source's listing and the release, in git's words" \
    "fatal: not a git repository (or any of the parent directories): .git
$clone/packaging/sources.sh: git cannot read the checkout in $clone
status 1
fatal: not a git repository (or any of the parent directories): .git
$clone/packaging/sources.sh: git cannot read the checkout in $clone
status 1
no release" refused
cp "$work/HEAD" "$clone/.git/HEAD"
if [[ $EUID -eq 0 ]]; then
    chown -R nobody "$clone"
    chmod 755 "$work"
    said() { refused | grep -e '^fatal' -e '^status' -e '^no release' -e '^release'; }
    expect_output "root in a clone another user owns: git's refusal stops the listing; the release runs as the owner, who may read it" \
        "fatal: detected dubious ownership in repository at '$clone'
status 1
release: the work tree differs from commit $head: Untitled1.cpp (changed), newtop.txt (changed), README.md (changed); commit the change, or make a trial release (make release TRIAL=1)
status 1
no release" said
else
    echo "skipped: root in a clone another user owns (needs root)"
fi

finish_checks
