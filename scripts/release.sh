#!/bin/bash
# make release: the commit checked out as a Debian source package, built by
# sbuild in a root of Debian's archive (debian.sh), with the C library's
# source where the archive serves it and SHA256SUMS, into OUT, which it
# replaces only once all is made. A work tree that differs from the commit
# stops it, named; with TRIAL set it packs the work tree as it stands, with
# trial in every name.
# Usage: [TRIAL=1] scripts/release.sh OUT
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/.." && pwd)
. "$here/lib.sh"
. "$here/debian.sh"
[[ $# -eq 1 ]] || { echo "usage: $0 OUT" >&2; exit 2; }
commit=$(git -C "$top" rev-parse --verify 'HEAD^{commit}')
# Tracked files changed, and those git is told to pass over, by content.
files=$(git -C "$top" status --porcelain --untracked-files=no | cut -c4-)
hidden=$(git -C "$top" ls-files -v)
while read -r how file; do
    [[ $how == [a-zS] ]] || continue
    ours=$(git -C "$top" hash-object --path="$file" -- "$top/$file" 2>/dev/null) || ours=missing
    theirs=$(git -C "$top" rev-parse "HEAD:$file")
    [[ $ours == "$theirs" ]] || files+=$'\n'$file
done <<<"$hidden"
files=$(sed '/^$/d' <<<"$files" | sort -u)
if [[ -n ${TRIAL:-} ]]; then
    trial=$(git -C "$top" stash create)
    commit=${trial:-$commit}
elif [[ -n $files ]]; then
    stop "the work tree differs from commit ${commit:0:12} in ${files//$'\n'/, }: commit the change, or make a trial release (make release TRIAL=1)"
fi
target_release "$commit"
can_build
open_cache
mkdir -p "$(dirname "$1")"
out=$(cd "$(dirname "$1")" && pwd)/${1##*/}
stage=$(mktemp -d "$out.XXXXXX")
at_exit rm -rf --one-file-system -- "$stage"
release=$stage/release
mkdir "$release"

source_package "$commit" "$release" ${TRIAL:+trial}
dsc=$(cd "$release" && echo *.dsc)
lines=$(archive_lines "")
archive_of "$lines"
needs=$(build_depends "$release/$dsc")
# sbuild installs fakeroot in every build, and autopkgtest, which tests the
# package in this root, apt-utils.
root=$(root buildd "$needs,fakeroot,apt-utils")
sbuild_build "$release/$dsc" "$root" "$release" "$out.log"
name=${dsc%.dsc}
upstream=${name#*_}
upstream=${upstream%-*}
deb=${name}_$architecture
libc=$(linked_libc "$release/$deb.deb")
libc_files=$(libc_source "$libc" "$release")
cpu=$(dpkg-architecture -qDEB_HOST_GNU_CPU 2>/dev/null)
for file in "$dsc" "rachmonik_$upstream.orig.tar.gz" "$name.debian.tar.xz" "$deb".{deb,buildinfo,changes} \
    "Rachmonik-$upstream-win32.zip" "Rachmonik-$upstream-linux-$cpu.tar.gz" $libc_files; do
    [[ -f $release/$file ]] || stop "the build made no $file"
done
sums "$release"
chmod 755 "$release"
[[ ! -e $out ]] || mv "$out" "$stage/previous"
mv "$release" "$out"
cat "$out/SHA256SUMS"
