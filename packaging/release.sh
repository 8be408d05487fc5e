#!/bin/bash
# make release: the commit checked out built in the clean room (room.sh,
# pack.sh), with the source its licences ask for (linked-sources.sh), the
# record and SHA256SUMS (record.sh), into OUT. Tracked files that differ
# from the commit stop it, named, unless TRIAL packs the work tree as it
# stands. Made whole beside OUT, it replaces OUT only at the end, so one
# that fails leaves OUT as it was; the room's log is OUT.log. Run by root in
# a clone someone else owns, it runs as that owner.
# Usage: [TRIAL=1] packaging/release.sh OUT
set -euo pipefail
[[ $# -eq 1 ]] || { echo "usage: $0 OUT" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/.." && pwd)
# shellcheck source=cmake/common.sh
. "$top/cmake/common.sh"
become_owner_of "$top" "$0" "$@"
# What the tools print is read, and sorted, in their untranslated words.
export LC_ALL=C
changed=$("$here/sources.sh" --changed)
version=$(dpkg-parsechangelog -l "$here/changelog" -S Version)
if [[ -n ${TRIAL:-} ]]; then
    version=$version~trial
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
checkout=$(own_checkout "$top")

parent=$(dirname "$1")
mkdir -p "$parent"
parent=$(cd "$parent" && pwd)
name=$(basename "$1")
out=$parent/$name
stage=$(mktemp -d "$out.XXXXXX")
removed_at_exit "$stage"
keep_log() { [[ ! -f $stage/facts/room.log ]] || cp "$stage/facts/room.log" "$out.log"; }
at_exit keep_log
mkdir "$stage/source" "$stage/facts"
if [[ -n ${TRIAL:-} || -z $checkout ]]; then
    "$here/sources.sh" "$stage/source"
else
    "$here/sources.sh" --commit "$stage/source"
fi

if ! TRIAL=${TRIAL:-} "$here/room.sh" build "$stage/source" "$stage/facts"; then
    echo "release: the build in the clean room failed (log: $out.log)" >&2
    exit 1
fi
release=$stage/source/build/release
offered=$("$here/linked-sources.sh" "$stage/facts" "$release" "$stage/unserved")
unserved=$(cat "$stage/unserved")
[[ -z $unserved ]] || echo "release: $unserved; NOTICES.txt says where it is" >&2
# shellcheck disable=SC2086 # one file name a word
[[ -z $offered ]] || (cd "$release" && sha256sum $offered) >"$stage/offered"
snapshot=$(cat "$stage/facts/archive-time")
"$here/record.sh" write "$release" "$version" "$commit" "$stage/facts" "$snapshot" ${offered:+"$stage/offered"}

[[ ! -e $out ]] || mv "$out" "$stage/previous"
mv "$release" "$out"
cat "$out/SHA256SUMS"
