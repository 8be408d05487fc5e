#!/bin/bash
# make release: every release file built in the clean room (room.sh), from
# the commit checked out, into OUT:
#   Rachmonik-VERSION-win32.zip, Rachmonik-VERSION-linux-ARCH.tar.gz,
#   Rachmonik-VERSION-src.tar.gz, rachmonik_VERSION-REVISION_ARCH.deb
#                         packed in the room (in-room.sh, pack.sh)
#   SOURCE_VERSION.dsc and its files
#                         the source of what is linked into the Linux
#                         program whose licence asks for it, where Debian's
#                         archive serves it (linked-sources.sh)
#   Rachmonik-VERSION.buildinfo
#                         the build record: the commit, the room's Debian
#                         release and packages (build-record.sh)
#   SHA256SUMS            of them all
# A release is of its commit, as git holds it: tracked files that differ
# from it stop the release, named, unless TRIAL is set, which packs the
# work tree as it stands and marks every name as a trial's. The release is
# made whole in a folder beside OUT and takes OUT's place only at the end,
# so a release that fails leaves OUT as it was; the room's log is OUT.log.
# Usage: [TRIAL=1] packaging/release.sh OUT
set -euo pipefail
[[ $# -eq 1 ]] || { echo "usage: $0 OUT" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/.." && pwd)
# shellcheck source=cmake/common.sh
. "$top/cmake/common.sh"
# What the tools print is read, and sorted, in their untranslated words.
export LC_ALL=C
version=$(project_version "$top")
changed=$("$here/sources.sh" --changed)
if [[ -n ${TRIAL:-} ]]; then
    version=$version-trial
elif [[ -n $changed ]]; then
    head=$(git -C "$top" rev-parse --short HEAD)
    echo "release: the work tree differs from commit $head: ${changed//$'\n'/, };" \
        "commit the change, or make a trial release (make release TRIAL=1)" >&2
    exit 1
fi
SOURCE_DATE_EPOCH=$(release_time "$top")
[[ -n $SOURCE_DATE_EPOCH ]] || { echo "$0: not a git checkout; set SOURCE_DATE_EPOCH to the release's time" >&2; exit 2; }
export SOURCE_DATE_EPOCH
commit=$(release_commit "$top")

parent=$(dirname "$1")
name=$(basename "$1")
mkdir -p "$parent"
out=$(cd "$parent" && pwd)/$name
stage=$(mktemp -d "$out.XXXXXX")
at_exit "rm -rf '$stage'"
# Under sudo the room builds as the one who called it, and what the
# release leaves is theirs.
at_exit "hand_over '$parent'"
at_exit "[[ ! -f '$stage/facts/room.log' ]] || cp '$stage/facts/room.log' '$out.log'"
hand_over "$stage"
mkdir "$stage/source" "$stage/facts"
if [[ -n ${TRIAL:-} ]] || ! own_checkout "$top"; then
    "$here/sources.sh" "$stage/source"
else
    "$here/sources.sh" --commit "$stage/source"
fi

if ! TRIAL=${TRIAL:-} "$here/room.sh" build "$stage/source" "$stage/facts"; then
    echo "release: the build in the clean room failed (log: $out.log)" >&2
    exit 1
fi
release=$stage/source/build/release
"$here/linked-sources.sh" "$stage/facts/linked" "$release" >/dev/null
# Listed in one order, whoever lists them, in the record and the checksums.
files=$(cd "$release" && find . -maxdepth 1 -type f -printf '%P\n' | sort)
record=Rachmonik-$version.buildinfo
snapshot=$(cat "$stage/facts/archive-time")
# shellcheck disable=SC2086 # one file name a word
(cd "$release" && "$here/build-record.sh" "$version" "$commit" "$stage/facts" "$snapshot" $files) >"$stage/$record"
mv "$stage/$record" "$release/"
# shellcheck disable=SC2086 # one file name a word
(cd "$release" && sha256sum $files "$record") >"$stage/SHA256SUMS"
mv "$stage/SHA256SUMS" "$release/"

[[ ! -e $out ]] || mv "$out" "$stage/previous"
mv "$release" "$out"
cat "$out/SHA256SUMS"
