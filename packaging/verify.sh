#!/bin/bash
# make verify: checks a downloaded release from a clone of this repository.
# It runs nothing of the download and builds nothing from it: what it
# compares is what it built. Each numbered step below stops it at a fault,
# naming it; then it builds every file again in a clean room of exactly
# the recorded versions, writes their record and checksums as a release
# does, and compares each file with the release's: identical, or differs,
# with diffoscope's report of why (its first lines here, the whole of it in
# build/verify). Exits 0 only when every file is identical, or the C
# library's source as Debian signed it, of the version the rebuild links.
# Run by root in a clone someone else owns, it runs as that owner.
# Usage: packaging/verify.sh RELEASE_DIR [SNAPSHOT_TIME]   (make verify RELEASE=DIR [SNAPSHOT=TIME])
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/.." && pwd)
# shellcheck source=cmake/common.sh
. "$top/cmake/common.sh"
become_owner_of "$top" "$0" "$@"
# shellcheck source=packaging/archive.sh
. "$here/archive.sh"
[[ $# -ge 1 && $# -le 2 && -n $1 ]] ||
    { echo "usage: make verify RELEASE=DIR [SNAPSHOT=TIME]  (DIR: a folder holding a release and its SHA256SUMS)" >&2; exit 2; }
snapshot=${2:-}
[[ -z $snapshot || $snapshot =~ ^[0-9]{8}T[0-9]{6}Z$ ]] ||
    { echo "verify: SNAPSHOT=$snapshot is no time of Debian's snapshot archive, such as 20261217T000000Z" >&2; exit 2; }
stop() { echo "verify: $*" >&2; exit 1; }
[[ -d $1 ]] || stop "no folder $1"
release=$(cd "$1" && pwd -P)
mkdir -p "$top/build"
results=$(cd "$top/build" && pwd -P)
results=$results/verify
[[ $release/ != "$results"/* ]] || stop "$release is inside $results, which verify replaces: put the release elsewhere"
[[ -f $release/SHA256SUMS ]] || stop "no SHA256SUMS in $release"
work=$(mktemp -d)
removed_at_exit "$work"

# 1. Each line of SHA256SUMS a checksum and a plain file name, each file a
# plain one, whole, and nothing else in the folder.
line_number=0
while IFS= read -r line || [[ -n $line ]]; do
    line_number=$((line_number + 1))
    [[ $line =~ ^[0-9a-f]{64}\ \ ([A-Za-z0-9][A-Za-z0-9._+~-]*)$ ]] ||
        stop "line $line_number of SHA256SUMS is not a checksum and a file name: $line"
    file=${BASH_REMATCH[1]}
    [[ -L $release/$file || (-e $release/$file && ! -f $release/$file) ]] && stop "$file in $release is not a plain file"
    echo "$file"
done <"$release/SHA256SUMS" >"$work/listed"
listed=$(sort "$work/listed")
[[ -n $listed ]] || stop "SHA256SUMS lists no file"
twice=$(uniq -d <<<"$listed")
[[ -z $twice ]] || stop "SHA256SUMS lists ${twice//$'\n'/, } twice"
if ! said=$(cd "$release" && sha256sum --quiet --strict -c SHA256SUMS 2>&1); then
    echo "$said" >&2
    stop "the files in $release are not those its SHA256SUMS lists"
fi
present=$(cd "$release" && find . -mindepth 1 -maxdepth 1 ! -name SHA256SUMS -printf '%f\n' | sort)
unlisted=$(comm -23 <(printf '%s\n' "$present") <(printf '%s\n' "$listed"))
[[ -z $unlisted ]] || stop "$release holds ${unlisted//$'\n'/, }, which SHA256SUMS does not list"
one_of() { # pattern -> the one listed file whose name matches it
    local matching
    matching=$(awk -v pattern="$1" '$0 ~ pattern' <<<"$listed")
    [[ -n $matching && $matching != *$'\n'* ]] || stop "SHA256SUMS lists no single file like $1"
    echo "$matching"
}

# 2. The record, each field of its form.
record=$(one_of '^Rachmonik-.*\.buildinfo$')
facts=$("$here/record.sh" read "$release/$record" 2>&1) || stop "$facts"
fact() { sed -n "s/^$1 //p" <<<"$facts"; }
commit=$(fact commit)
version=$(fact version)
epoch=$(fact epoch)
recorded_time=$(fact snapshot)
built=$(fact file | cut -d' ' -f1 | sort)
fact package | sort >"$work/versions"

# 3. This checkout is at the record's commit.
checkout=$(own_checkout "$top")
[[ -n $checkout ]] || stop "$top is no git checkout: clone the repository and check out the release's commit"
head=$(git -C "$top" rev-parse HEAD)
[[ $commit == "$head" ]] || stop "the release is of commit $commit, but this checkout is at $head: git checkout $commit first"
changed=$("$here/sources.sh" --changed)
[[ -z $changed ]] || stop "this checkout differs from commit $head: ${changed//$'\n'/, }"
packaged=$(dpkg-parsechangelog -l "$here/changelog" -S Version)
case $version in
"$packaged") trial="" ;;
"$packaged~trial") trial=yes ;;
*) stop "the record's version $version is not this commit's" ;;
esac

# 4. The source archive against the commit's files: the same names, each a
# plain file with the commit's mode and bytes.
source_archive=$(one_of "^Rachmonik-.*-src\\.tar\\.gz\$")
mkdir "$work/commit" "$work/released"
"$here/sources.sh" --commit "$work/commit"
expected=$(cd "$work/commit" && find . -type f -printf '%P\n' | sort)
folder=${source_archive%.tar.gz}
members=$(tar -tvzf "$release/$source_archive")
members=$(awk -v folder="$folder/" '{ name = $6; for (i = 7; i <= NF; ++i) name = name " " $i
    kind = substr($1, 1, 1); if (substr(name, 1, length(folder)) == folder) name = substr(name, length(folder) + 1)
    else name = "../" name; print name "\t" kind }' <<<"$members" | sort)
names=$(cut -f1 <<<"$members")
foreign() { stop "$source_archive is not commit $commit's source: $*"; }
missing=$(comm -23 <(printf '%s\n' "$expected") <(printf '%s\n' "$names"))
[[ -z $missing ]] || foreign "${missing%%$'\n'*}, of the commit, is not in it"
extra=$(comm -13 <(printf '%s\n' "$expected") <(printf '%s\n' "$names"))
[[ -z $extra ]] || foreign "${extra%%$'\n'*} is in it, not in the commit"
others=$(awk -F'\t' '$2 != "-"' <<<"$members")
[[ -z $others ]] || stop "$source_archive holds something other than plain files: ${others%%$'\t'*}"
tar -xzf "$release/$source_archive" -C "$work/released" --strip-components=1 --no-same-owner
while read -r file; do
    cmp -s "$work/commit/$file" "$work/released/$file" || foreign "$file differs"
    mode=executable wanted=executable
    [[ -x $work/released/$file ]] || mode="not executable"
    [[ -x $work/commit/$file ]] || wanted="not executable"
    [[ $mode == "$wanted" ]] || foreign "$file is $mode"
done <<<"$expected"

# 5. Each other file: built, or the C library's source as Debian signed it,
# one signed message, whole, and the files its text lists.
accounted=$(printf '%s\n' "$record" "$built" | sort)
others=$(comm -23 <(printf '%s\n' "$listed") <(printf '%s\n' "$accounted"))
dscs=$(grep '\.dsc$' <<<"$others" || :)
: >"$work/offered"
declare -A signed_versions
for dsc in $dscs; do
    reason=$(dsc_refusal "$release" "$dsc" glibc)
    [[ -z $reason ]] || stop "the C library's source beside the release is not what Debian signed: $reason"
    sum=$(sha256sum <"$release/$dsc")
    text=$(signed_text "$release/$dsc")
    dsc_files "$text" >>"$work/offered"
    echo "${sum%% *}  $dsc" >>"$work/offered"
    signed_versions[$dsc]=$(sed -n 's/^Version: //p' <<<"$text")
done
offered=$(cut -c67- "$work/offered")
offered=$(sort <<<"$offered")
unaccounted=$(comm -23 <(printf '%s\n' "$others") <(printf '%s\n' "$offered"))
[[ -z $unaccounted ]] || stop "$release holds ${unaccounted//$'\n'/, }, which the record lists as no file it built, and no source Debian signed lists"

# 6. Every recorded version still to be had, from the machine's Debian
# archives or from Debian's snapshot archive as it was at SNAPSHOT_TIME.
if ! unserved=$("$here/room.sh" check ${snapshot:+--snapshot "$snapshot"} "$work/versions"); then
    [[ -n $unserved ]] || stop "the archive's versions could not be read"
    echo "verify: the release was built with these packages, which the archive ${snapshot:+of $snapshot }no longer serves:" >&2
    sed 's/^/  /' <<<"$unserved" >&2
    again=$(printf 'make verify RELEASE=%q SNAPSHOT=%s' "$release" "$recorded_time")
    stop "nothing was built. Debian's snapshot archive keeps every version: $again takes them from it as it was at the release (a later time, if that one lacks some)"
fi

# The rebuild, in a clean room of exactly the recorded versions.
stage=$(mktemp -d "$results.XXXXXX")
removed_at_exit "$stage"
mkdir "$stage/source" "$stage/facts" "$stage/reports"
"$here/sources.sh" --commit "$stage/source"
echo "Rebuilding the release in a clean room of the recorded versions (log: $results/room.log)"
# What verify leaves in build/verify: the log, the reports, the rebuilt files.
publish() {
    [[ ! -f $stage/facts/room.log ]] || cp "$stage/facts/room.log" "$stage/reports/"
    [[ ! -d $stage/source/build/release ]] || mv "$stage/source/build/release" "$stage/reports/rebuilt"
    [[ ! -e $results ]] || mv "$results" "$stage/previous"
    mv "$stage/reports" "$results"
}
if ! SOURCE_DATE_EPOCH=$epoch TRIAL=$trial "$here/room.sh" build ${snapshot:+--snapshot "$snapshot"} \
    --versions "$work/versions" "$stage/source" "$stage/facts"; then
    publish
    stop "the rebuild failed (log: $results/room.log)"
fi
rebuilt=$stage/source/build/release
linked=$(awk '$1 == "glibc" { print $2; exit }' "$stage/facts/linked")
for dsc in $dscs; do
    [[ $dsc == "glibc_${linked#*:}.dsc" && ${signed_versions[$dsc]} == "$linked" ]] ||
        stop "$dsc is not the source of the C library linked, glibc $linked"
done
SOURCE_DATE_EPOCH=$epoch "$here/record.sh" write "$rebuilt" "$version" "$commit" "$stage/facts" "$recorded_time" \
    "$work/offered"

# Each file of either against the other's; diffoscope says why one differs.
status=0
ln -s "$release" "$stage/released"
ln -s "$rebuilt" "$stage/rebuilt"
made=$(cd "$rebuilt" && find . -maxdepth 1 -type f -printf '%P\n' | sort)
all=$(printf '%s\n' "$listed" SHA256SUMS "$made" | sort -u)
for file in $all; do
    if grep -qxF "$file" <<<"$offered"; then
        echo "signed by Debian: $file (the source of glibc $linked, which the rebuild links)"
    elif [[ ! -f $release/$file ]]; then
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
    signed=""
    [[ -z $dscs ]] || signed=", or the source Debian signed of the C library it links"
    echo "verify: every file of the release in $release is identical to its rebuild from commit $commit$signed"
else
    echo "verify: the release in $release differs from its rebuild from commit $commit"
fi
exit "$status"
