#!/bin/bash
# make verify: checks a downloaded release from a clone of this repository,
# running nothing of the download. In order, each step stopping it with a
# line naming the fault:
#   1. every file of RELEASE_DIR is one SHA256SUMS lists, whole;
#   2. this checkout's HEAD is the commit the build record names;
#   3. the release's source archive holds exactly that commit's files;
#   4. the archive serves every package version the record lists, from the
#      machine's own apt sources or, given SNAPSHOT_TIME, from Debian's
#      snapshot archive as it was then;
#   5. the C library's source beside the release, if any, is signed by a
#      key of Debian's keyrings and whole (dscverify).
# Then it builds every file again in a clean room of exactly the recorded
# versions, and compares each with the release's: identical, or differs
# with diffoscope's report of why (its first lines here, the whole of it in
# build/verify). Exits 0 only when every file is identical.
# Usage: packaging/verify.sh RELEASE_DIR [SNAPSHOT_TIME]   (make verify RELEASE=DIR [SNAPSHOT=TIME])
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/.." && pwd)
# shellcheck source=cmake/common.sh
. "$top/cmake/common.sh"
# shellcheck source=packaging/archive.sh
. "$here/archive.sh"
# What the tools print is read, and sorted, in their untranslated words.
export LC_ALL=C
[[ $# -ge 1 && $# -le 2 && -n $1 ]] ||
    { echo "usage: make verify RELEASE=DIR [SNAPSHOT=TIME]  (DIR: a folder holding a release and its SHA256SUMS)" >&2; exit 2; }
snapshot=${2:-}
[[ -z $snapshot || $snapshot =~ ^[0-9]{8}T[0-9]{6}Z$ ]] ||
    { echo "verify: SNAPSHOT=$snapshot is no time of Debian's snapshot archive, such as 20261217T000000Z" >&2; exit 2; }
stop() { echo "verify: $*" >&2; exit 1; }
[[ -d $1 ]] || stop "no folder $1"
release=$(cd "$1" && pwd)
results=$top/build/verify
[[ $release/ != "$results"/* ]] || stop "$release is inside $results, which verify replaces: put the release elsewhere"
[[ -f $release/SHA256SUMS ]] || stop "no SHA256SUMS in $release"

# 1. The release folder against its SHA256SUMS, line by line.
files=()
line_number=0
while IFS= read -r line || [[ -n $line ]]; do
    line_number=$((line_number + 1))
    [[ $line =~ ^([0-9a-f]{64})\ \ ([^/]+)$ ]] || stop "line $line_number of SHA256SUMS is not a checksum and a file name: $line"
    file=${BASH_REMATCH[2]}
    [[ -f $release/$file ]] || stop "$file, which SHA256SUMS lists, is missing from $release"
    sum=$(sha256sum <"$release/$file")
    [[ ${sum%% *} == "${BASH_REMATCH[1]}" ]] || stop "$file does not match its line in SHA256SUMS"
    files+=("$file")
done <"$release/SHA256SUMS"
[[ ${#files[@]} -gt 0 ]] || stop "SHA256SUMS lists no file"
present=$(cd "$release" && find . -mindepth 1 -maxdepth 1 ! -name SHA256SUMS -printf '%f\n' | sort)
listed=$(printf '%s\n' "${files[@]}" | sort)
unlisted=$(comm -23 <(printf '%s\n' "$present") <(printf '%s\n' "$listed"))
[[ -z $unlisted ]] || stop "$release holds ${unlisted//$'\n'/, }, which SHA256SUMS does not list"
one_of() { # pattern -> the one listed file whose name matches it
    local matching
    matching=$(awk -v pattern="$1" '$0 ~ pattern' <<<"$listed")
    [[ -n $matching && $matching != *$'\n'* ]] || stop "SHA256SUMS lists no single file like $1"
    echo "$matching"
}
record=$(one_of '^Rachmonik-.*\.buildinfo$')
source_archive=$(one_of '^Rachmonik-.*-src\.tar\.gz$')
field() { sed -n "s/^$1: //p" "$release/$record"; }

# 2. This checkout is at the record's commit.
own_checkout "$top" || stop "$top is no git checkout: clone the repository and check out the release's commit"
commit=$(field Commit)
head=$(git -C "$top" rev-parse HEAD)
[[ $commit == "$head" ]] || stop "the release is of commit $commit, but this checkout is at $head: git checkout $commit first"
changed=$("$here/sources.sh" --changed)
[[ -z $changed ]] || stop "this checkout differs from commit $head: ${changed//$'\n'/, }"
version=$(field Version)
case $version in
"$(project_version "$top")") trial="" ;;
"$(project_version "$top")-trial") trial=yes ;;
*) stop "the record's version $version is not this commit's" ;;
esac

# 3. The source archive against the commit's files: the same names, each a
# plain file with the commit's mode and bytes.
work=$(mktemp -d)
removed_at_exit "$work"
mkdir "$work/commit" "$work/released"
"$here/sources.sh" --commit "$work/commit"
expected=$(cd "$work/commit" && find . -type f -printf '%P\n' | sort)
folder=${source_archive%.tar.gz}
members=$(tar -tvzf "$release/$source_archive")
members=$(awk -v folder="$folder/" '{ name = $6; for (i = 7; i <= NF; ++i) name = name " " $i
    kind = substr($1, 1, 1); if (substr(name, 1, length(folder)) == folder) name = substr(name, length(folder) + 1)
    else name = "../" name; print name "\t" kind }' <<<"$members" | sort)
names=$(cut -f1 <<<"$members")
[[ $names == "$expected" ]] || {
    first=$(diff <(printf '%s\n' "$expected") <(printf '%s\n' "$names") | sed -n 's/^< \(.*\)/\1, of the commit, is not in it/p; s/^> \(.*\)/\1 is in it, not in the commit/p' | head -n 1)
    stop "$source_archive is not commit $commit's source: $first"
}
others=$(awk -F'\t' '$2 != "-"' <<<"$members")
[[ -z $others ]] || stop "$source_archive holds something other than plain files: ${others%%$'\t'*}"
tar -xzf "$release/$source_archive" -C "$work/released" --strip-components=1 --no-same-owner
executable() { if [[ -x $1 ]]; then echo executable; else echo "not executable"; fi; }
while read -r file; do
    cmp -s "$work/commit/$file" "$work/released/$file" || stop "$source_archive is not commit $commit's source: $file differs"
    mode=$(executable "$work/released/$file")
    wanted=$(executable "$work/commit/$file")
    [[ $mode == "$wanted" ]] || stop "$source_archive is not commit $commit's source: $file is $mode"
done <<<"$expected"

# 4. Every recorded version still to be had, before anything is built.
versions=$work/versions
sed -n '/^Installed-Build-Depends:/,/^[^ ]/s/^ \([^ ]*\) (= \([^)]*\)),*$/\1 \2/p' "$release/$record" | sort >"$versions"
[[ -s $versions ]] || stop "$record lists no package"
recorded_time=$(field Snapshot-Time)
if ! unserved=$("$here/room.sh" check ${snapshot:+--snapshot "$snapshot"} "$versions"); then
    [[ -n $unserved ]] || stop "the archive's versions could not be read"
    echo "verify: the release was built with these packages, which the archive ${snapshot:+of $snapshot }no longer serves:" >&2
    sed 's/^/  /' <<<"$unserved" >&2
    stop "nothing was built. Debian's snapshot archive keeps every version: make verify RELEASE=$1 SNAPSHOT=$recorded_time takes them from it as it was at the release (a later time, if that one lacks some)"
fi

# 5. The C library's source beside the release: signed and whole, and of
# the version linked, which the rebuild tells.
offered=$(awk '/\.dsc$/' <<<"$listed")
if [[ -n $offered ]]; then
    while read -r dsc; do
        reason=$(dsc_refusal "$release" "$dsc")
        [[ -z $reason ]] || stop "the C library's source beside the release is not what Debian signed: $reason"
    done <<<"$offered"
    offered=$(while read -r dsc; do
        echo "$dsc"
        awk '/^Checksums-Sha256:/ { on = 1; next } on && /^ / { print $3; next } { on = 0 }' "$release/$dsc"
    done <<<"$offered")
fi

# The rebuild, in a clean room of exactly the recorded versions.
mkdir -p "$top/build"
stage=$(mktemp -d "$results.XXXXXX")
at_exit "rm -rf '$stage'"
at_exit "hand_over '$top/build'"
hand_over "$stage"
mkdir "$stage/source" "$stage/facts" "$stage/reports"
"$here/sources.sh" --commit "$stage/source"
echo "Rebuilding the release in a clean room of the recorded versions (log: $results/room.log)"
epoch=$(sed -n 's/^ SOURCE_DATE_EPOCH="\([0-9]*\)"$/\1/p' "$release/$record")
[[ -n $epoch ]] || stop "$record gives no release time"
# What verify leaves in build/verify, in place of what an earlier one left:
# the room's log, diffoscope's reports and the rebuilt files.
publish() {
    [[ ! -f $stage/facts/room.log ]] || cp "$stage/facts/room.log" "$stage/reports/"
    [[ ! -d $stage/source/build/release ]] || mv "$stage/source/build/release" "$stage/reports/rebuilt"
    [[ ! -e $results ]] || mv "$results" "$stage/previous"
    mv "$stage/reports" "$results"
}
if ! SOURCE_DATE_EPOCH=$epoch TRIAL=$trial "$here/room.sh" build ${snapshot:+--snapshot "$snapshot"} \
    --versions "$versions" "$stage/source" "$stage/facts"; then
    publish
    stop "the rebuild failed (log: $results/room.log)"
fi
rebuilt=$stage/source/build/release
# The C library's source the release offers is the one linked, and goes
# into the rebuild as it is, not fetched again.
linked_version=$(awk '$1 == "glibc" { print $2; exit }' "$stage/facts/linked")
for file in $offered; do
    [[ $file != *.dsc || $file == "glibc_${linked_version#*:}.dsc" ]] ||
        stop "$file is not the source of the C library linked, glibc $linked_version"
    cp "$release/$file" "$rebuilt/"
done
built=$(cd "$rebuilt" && find . -maxdepth 1 -type f -printf '%P\n' | sort)
# shellcheck disable=SC2086 # one file name a word
(cd "$rebuilt" && SOURCE_DATE_EPOCH=$epoch "$here/build-record.sh" "$version" "$commit" "$stage/facts" "$recorded_time" \
    $built) >"$stage/$record"
mv "$stage/$record" "$rebuilt/"
# shellcheck disable=SC2086 # one file name a word
(cd "$rebuilt" && sha256sum $built "$record") >"$stage/SHA256SUMS"
mv "$stage/SHA256SUMS" "$rebuilt/"

# Each file of either against the other's; diffoscope says why one differs,
# of the released and the rebuilt file by those names.
status=0
ln -s "$release" "$stage/released"
ln -s "$rebuilt" "$stage/rebuilt"
all=$(printf '%s\n' "$listed" SHA256SUMS | sort)
built=$(cd "$rebuilt" && find . -maxdepth 1 -type f -printf '%P\n' | sort)
only_rebuilt=$(comm -13 <(printf '%s\n' "$all") <(printf '%s\n' "$built"))
for file in $all $only_rebuilt; do
    if [[ ! -f $release/$file ]]; then
        echo "differs: $file (only in the rebuild)"
        status=1
    elif [[ ! -f $rebuilt/$file ]]; then
        echo "differs: $file (not in the rebuild)"
        status=1
    elif cmp -s "$release/$file" "$rebuilt/$file"; then
        echo "identical: $file"
    else
        report=$stage/reports/$file.diffoscope.txt
        found=0
        (cd "$stage" && diffoscope --no-progress --text "$report" "released/$file" "rebuilt/$file") >/dev/null 2>"$stage/diffoscope.log" ||
            found=$?
        [[ $found -eq 1 ]] || { cat "$stage/diffoscope.log" >&2; stop "diffoscope could not compare $file (status $found)"; }
        echo "differs: $file (diffoscope's report: $results/${report##*/})"
        head -n 30 "$report" | sed 's/^/    /'
        status=1
    fi
done
publish
if [[ $status -eq 0 ]]; then
    echo "verify: every file of the release in $release is identical to its rebuild from commit $commit"
else
    echo "verify: the release in $release differs from its rebuild from commit $commit"
fi
exit "$status"
