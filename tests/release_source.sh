#!/bin/sh
# In a git checkout a release is of its commit: the source archive lists
# every committed file but CI's configuration, never an untracked one; a
# tracked file changed or missing stops the release, named, before
# anything is packed, and a trial release packs the work tree as it stands
# and says so in its names; a copy of the source fails when a listed file
# is missing; git refusing the checkout stops it with git's words. Shown
# in a checkout made of this source.
# Usage: release_source.sh EXE LINUX_PROGRAM
set -u
source=$(cd "$(dirname "$0")/.." && pwd)
exe=$1
program=$2
. "$(dirname "$0")/expect.sh"
work=$(mktemp -d)
removed_at_exit "$work"
# apt knows one archive, where nothing answers, and the cache is empty: the
# C library's source cannot be had.
apt_sources "$work/apt" "deb [trusted=yes] http://127.0.0.1:1/ stand-in main"

clone=$work/clone
mkdir "$clone"
"$source/packaging/sources.sh" "$clone" || exit 1
# Files no fixed list of folders would name, and CI's configuration.
mkdir "$clone/.ci" "$clone/newfolder"
touch "$clone/.ci/run" "$clone/newtop.txt" "$clone/newfolder/file.txt"
git -C "$clone" init -q && git -C "$clone" add -A &&
    git -C "$clone" -c user.name=test -c user.email=test@example.invalid commit -qm source || exit 1
committed=$(git -C "$clone" ls-files | grep -v '^\.ci/')

touch "$clone/scratch.txt" "$clone/tests/scratch.sh"
expect "the source: every committed file but CI's, no untracked one" "$committed" "$("$clone/packaging/sources.sh")"
expect "untracked files change nothing" "" "$("$clone/packaging/sources.sh" --changed)"

echo "// a change" >>"$clone/Untitled1.cpp"
echo "a change" >>"$clone/newtop.txt"
echo "a change" >>"$clone/.ci/run"
rm "$clone/bench/empty.c"
expect "changed and missing tracked files, named, wherever they are" "Untitled1.cpp (changed)
bench/empty.c (missing)
newtop.txt (changed)" "$("$clone/packaging/sources.sh" --changed)"
release() { # out -> status, what it said
    "$clone/packaging/release.sh" "$exe" "$program" "$1" 2>&1 >/dev/null
    echo "status $?"
}
expect "a release of a changed work tree stops, naming the files, with nothing packed" \
    "release: the work tree differs from commit $(git -C "$clone" rev-parse --short HEAD): Untitled1.cpp (changed), bench/empty.c (missing), newtop.txt (changed); commit the change, or make a trial release (make release TRIAL=1)
status 1
no release" "$(release "$work/refused"; [ -e "$work/refused" ] || echo "no release")"
expect "a copy of the source stops at a listed file that is missing" "failed" \
    "$(mkdir "$work/copy" && "$clone/packaging/sources.sh" "$work/copy" 2>/dev/null || echo failed)"

trial_source=Rachmonik-2.0-trial-src
trial_linux=Rachmonik-2.0-trial-linux-$(uname -m)
libc=$(readlink -f "$(g++ -print-file-name=libc.a)")
libc_version=$(dpkg-query -W -f='${source:Version}' "$(dpkg-query -S "$libc" | sed -n '1s/:.*//p')")
expect "a trial release packs the work tree as it stands, missing file left out, named as a trial; the C library's source, not to be had, is named in one line" \
    "release: the source of glibc $libc_version, glibc_${libc_version#*:}.dsc and the files it lists, is not to be had from this machine's apt sources (...); NOTICES.txt says where it is
status 0
$trial_linux.tar.gz
$trial_source.tar.gz
Rachmonik-2.0-trial-win32.zip
Rachmonik-2.0-trial.buildinfo
SHA256SUMS
rachmonik_2.0-1~trial_$(dpkg --print-architecture).deb
// a change
a change
$(printf '%s\n' "$committed" | grep -vx bench/empty.c | sed "s|^|$trial_source/|")" \
    "$(TRIAL=1 release "$work/trial" | sed 's/ sources (.*); NOTICES/ sources (...); NOTICES/'; ls "$work/trial"
    tar -xzOf "$work/trial/$trial_source.tar.gz" "$trial_source/Untitled1.cpp" | tail -n 1
    tar -xzOf "$work/trial/$trial_source.tar.gz" "$trial_source/newtop.txt"
    tar -tzf "$work/trial/$trial_source.tar.gz")"
expect "with the source not to be had, the notice points to Debian's archive" \
    "  Source:      the Debian source package glibc $libc_version:
               apt-get source glibc=$libc_version, or" \
    "$(tar -xzOf "$work/trial/$trial_linux.tar.gz" "$trial_linux/NOTICES.txt" | grep -A1 'Source: .* glibc ')"

# git refusing the checkout is no reason to take it for a folder of files.
refused() { # -> what sources.sh and a release say, with their status
    "$clone/packaging/sources.sh" --changed 2>&1
    echo "status $?"
    release "$work/refused"
    [ -e "$work/refused" ] || echo "no release"
}
git -C "$clone" checkout -q bench/empty.c
cp "$clone/.git/HEAD" "$work/HEAD"
echo garbage >"$clone/.git/HEAD"
expect "a broken checkout stops the source's listing and the release, in git's words" \
    "fatal: not a git repository (or any of the parent directories): .git
$clone/packaging/sources.sh: git cannot read the checkout in $clone
status 1
fatal: not a git repository (or any of the parent directories): .git
$clone/packaging/sources.sh: git cannot read the checkout in $clone
status 1
no release" "$(refused)"
cp "$work/HEAD" "$clone/.git/HEAD"
if [ "$(id -u)" -eq 0 ]; then
    chown -R nobody "$clone"
    expect "root in a clone another user owns: git's refusal stops the release" \
        "fatal: detected dubious ownership in repository at '$clone'
status 1
fatal: detected dubious ownership in repository at '$clone'
status 1
no release" "$(refused | grep -e '^fatal' -e '^status' -e '^no release')"
else
    echo "skipped: root in a clone another user owns (needs root)"
fi

finish_checks
