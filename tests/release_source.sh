#!/bin/bash
# A release is of the commit checked out: its Debian source package holds
# each committed file as git stores it, whatever the builder's git settings,
# the source archive every file but CI's configuration and debian/, which
# the .debian.tar.xz holds, its header naming the commit. A tracked file
# changed or missing, even one git is told not to look at, is named, and
# stops a release before anything is built; untracked files change
# nothing. A trial packs the work tree as it stands, with trial in every
# name. git refusing the checkout stops the release in git's words. Shown
# in a checkout made of this source.
# Usage: release_source.sh
set -euo pipefail
source=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=tests/test-lib.sh
. "$(dirname "$0")/test-lib.sh"
work=$(mktemp -d)
at_exit rm -rf --one-file-system -- "$work"
clone=$work/clone
mkdir "$clone"
tar -C "$source" --exclude=./build --exclude=./.git -cf - . | tar -C "$clone" -xf -
mkdir -p "$clone/.ci" "$clone/newfolder"
touch "$clone/.ci/run" "$clone/newtop.txt" "$clone/newfolder/file.txt"
git -C "$clone" init -q
git -C "$clone" add -A
git -C "$clone" -c user.name=test -c user.email=test@example.invalid commit -qm source
commit=$(git -C "$clone" rev-parse HEAD)

# The source package, made as release and verify make it, with nothing of
# the test's own settings.
in_release() { # commands, as the release's scripts run them
    env -u GIT_NO_REPLACE_OBJECTS top="$clone" bash -c ". \"\$top/scripts/lib.sh\" && . \"\$top/scripts/debian.sh\" && $1"
}
made() { # [trial] -> the files made, in WORK/made
    rm -rf "$work/made"
    mkdir "$work/made"
    in_release "source_package \"\$(git -C \"\$top\" stash create)\" \"$work/made\" $*"
    (cd "$work/made" && ls)
}
package() { # -> the source package of HEAD, in WORK/made
    rm -rf "$work/made"
    mkdir "$work/made"
    in_release "source_package HEAD \"$work/made\""
    (cd "$work/made" && ls)
}
expect_output "the source package: its .dsc, source archive and Debian tarball" "rachmonik_2.0-1.debian.tar.xz
rachmonik_2.0-1.dsc
rachmonik_2.0.orig.tar.gz" package
members() { tar -tvzf "$work/made/rachmonik_2.0.orig.tar.gz" | awk '$1 !~ /^d/ { print $1, $2, $6 }' | LC_ALL=C sort -k3; }
committed() {
    git -C "$clone" ls-tree -r HEAD | awk -F'\t' '$2 !~ /^(\.ci|debian)\// {
        split($1, entry, " "); print (entry[1] == "100755" ? "-rwxr-xr-x" : "-rw-r--r--"), "root/root", "rachmonik-2.0/" $2 }' |
        LC_ALL=C sort -k3
}
expected=$(committed)
expect_output "... the source archive: every committed file but CI's and debian/, as committed, owned by root" "$expected" members
named() { { gzip -dc "$work/made/rachmonik_2.0.orig.tar.gz" || :; } | head -c 1024 | git get-tar-commit-id; }
expect_output "... its header names the commit" "$commit" named
debian() { tar -tJf "$work/made/rachmonik_2.0-1.debian.tar.xz" | grep -v '/$' | LC_ALL=C sort; }
expected=$(git -C "$clone" ls-tree -r --name-only HEAD debian | LC_ALL=C sort)
expect_output "... the Debian tarball: debian/, as committed" "$expected" debian
first=$(cd "$work/made" && sha256sum ./*)

# The builder's own git settings, and a replacement of the commit, change
# no byte of it.
git -C "$clone" show HEAD:Untitled1.cpp >"$work/original.cpp"
git clone -q "$clone" "$work/other"
echo "// another program" >>"$work/other/Untitled1.cpp"
git -C "$work/other" -c user.name=test -c user.email=test@example.invalid commit -qam other
git -C "$clone" fetch -q "$work/other" HEAD
for setting in "config core.autocrlf true" "config tar.umask 0077" "replace HEAD FETCH_HEAD"; do
    # shellcheck disable=SC2086 # the setting's words
    git -C "$clone" $setting
    sums() {
        package >/dev/null
        (cd "$work/made" && sha256sum ./*)
    }
    expect_output "the same bytes whatever the builder sets: git $setting" "$first" sums
done
git -C "$clone" replace -d HEAD >/dev/null
git -C "$clone" config --unset core.autocrlf
git -C "$clone" config --unset tar.umask

# The work tree changed: the release stops before building, naming each.
echo "// a change" >>"$clone/Untitled1.cpp"
echo "a change" >>"$clone/newtop.txt"
rm "$clone/bench/empty.c"
git -C "$clone" update-index --assume-unchanged README.md
echo "a hidden change" >>"$clone/README.md"
touch "$clone/untracked.txt"
head=$(git -C "$clone" rev-parse --short=12 HEAD)
release() { # -> what a release said and its status, and whether it left a release
    local status=0
    { "$clone/scripts/release.sh" "$work/refused" >/dev/null; } 2>&1 || status=$?
    echo "status $status"
    [[ -e $work/refused ]] || echo "no release"
}
expect_output "a release of a changed work tree stops, naming each file, nothing built" \
    "release: the work tree differs from commit $head in README.md, Untitled1.cpp, bench/empty.c, newtop.txt: commit the change, or make a trial release (make release TRIAL=1)
status 1
no release" release
trial_changed() {
    made trial
    tar -xzOf "$work/made/rachmonik_2.0~trial.orig.tar.gz" rachmonik-2.0~trial/Untitled1.cpp | tail -n 1
    tar -tzf "$work/made/rachmonik_2.0~trial.orig.tar.gz" | grep -c -e 'bench/empty.c' -e untracked || :
}
expect_output "a trial: the work tree as it stands, the missing file left out, trial in every name" "rachmonik_2.0~trial-1.debian.tar.xz
rachmonik_2.0~trial-1.dsc
rachmonik_2.0~trial.orig.tar.gz
// a change
0" trial_changed

# git refusing the checkout is no reason to take it for a folder of files.
cp "$clone/.git/HEAD" "$work/HEAD"
echo garbage >"$clone/.git/HEAD"
expect_output "a broken checkout stops the release, in git's words" \
    "fatal: not a git repository (or any of the parent directories): .git
status 128
no release" release
cp "$work/HEAD" "$clone/.git/HEAD"

finish_checks
