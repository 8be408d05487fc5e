#!/bin/bash
# make verify: checks a downloaded release from a clone of this repository.
# It runs nothing of the download and builds nothing from it. It judges a
# file only by comparing it with one it made, or with one that apt fetched
# from Debian's archive; what it reads of the download is SHA256SUMS and
# the build record, each strictly. Each numbered step below stops it at a
# fault, naming it; then it builds every file again in a clean room of
# exactly the recorded versions, fetches the source of the C library the
# rebuild links as the archive serves it, writes the record and checksums
# as a release does, and compares each file of the release with its own:
# identical, or differs, with diffoscope's report of why (its first lines
# here, the whole of it in build/verify). Exits 0 only when every file is
# identical. Run by root in a clone someone else owns, it runs as that
# owner.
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
work=$(mktemp -d)
removed_at_exit "$work"
# What is judged is a copy in a folder of verify's own, taken before any
# check, links kept as links: a folder someone else may write could
# otherwise change between a check and the comparison.
download=$work/download
mkdir "$download"
cp -RP "$release/." "$download/"
[[ -e $download/SHA256SUMS || -L $download/SHA256SUMS ]] || stop "no SHA256SUMS in $release"
[[ -f $download/SHA256SUMS && ! -L $download/SHA256SUMS ]] || stop "SHA256SUMS in $release is not a plain file"

# 1. Each line of SHA256SUMS a checksum and a plain file name, each file a
# plain one, whole, and nothing else in the folder.
line_number=0
while IFS= read -r line || [[ -n $line ]]; do
    line_number=$((line_number + 1))
    [[ $line =~ ^[0-9a-f]{64}\ \ ([A-Za-z0-9][A-Za-z0-9._+~-]*)$ ]] ||
        stop "line $line_number of SHA256SUMS is not a checksum and a file name: $line"
    file=${BASH_REMATCH[1]}
    [[ -L $download/$file || (-e $download/$file && ! -f $download/$file) ]] && stop "$file in $release is not a plain file"
    echo "$file"
done <"$download/SHA256SUMS" >"$work/listed"
listed=$(sort "$work/listed")
[[ -n $listed ]] || stop "SHA256SUMS lists no file"
twice=$(uniq -d <<<"$listed")
[[ -z $twice ]] || stop "SHA256SUMS lists ${twice//$'\n'/, } twice"
if ! said=$(cd "$download" && sha256sum --quiet --strict -c SHA256SUMS 2>&1); then
    echo "$said" >&2
    stop "the files in $release are not those its SHA256SUMS lists"
fi
# A name no line could hold (a newline in it, say) is named as the shell
# would write it.
(cd "$download" && find . -mindepth 1 -maxdepth 1 \( ! -name '[A-Za-z0-9]*' -o -name '*[!A-Za-z0-9._+~-]*' \) -printf '%f\0') \
    >"$work/odd"
mapfile -d '' odd <"$work/odd"
if [[ ${#odd[@]} -ne 0 ]]; then
    printf -v named '%q, ' "${odd[@]}"
    stop "$release holds ${named%, }, which SHA256SUMS does not list"
fi
present=$(cd "$download" && find . -mindepth 1 -maxdepth 1 ! -name SHA256SUMS -printf '%f\n' | sort)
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
facts=$("$here/record.sh" read "$download/$record" 2>&1) || stop "${facts//"$download"/"$release"}"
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

# 4. Each other file named as a part of the C library's source, which is
# judged once the rebuild tells which source that is.
accounted=$(printf '%s\n' "$record" "$built" | sort)
others=$(comm -23 <(printf '%s\n' "$listed") <(printf '%s\n' "$accounted"))
strays=$(grep -v '^glibc_' <<<"$others" || :)
[[ -z $strays ]] ||
    stop "$release holds ${strays//$'\n'/, }, which the record lists as no file it built, and which is named as no part of the C library's source"

# 5. Every recorded version still to be had, from the machine's Debian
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

# The C library's source as the archive serves it, at the version the
# rebuild links: a release carries all of it or none. Where the archive no
# longer serves it, the files of it beside the release are not judged, and
# their lines of SHA256SUMS are the release's.
linked=$(awk '$1 == "glibc" { print $2; exit }' "$stage/facts/linked")
debian=$stage/debian
mkdir "$debian"
fetched=$("$here/linked-sources.sh" "$stage/facts" "$debian" "$stage/unserved")
fetched=$(sort <<<"$fetched")
unserved=$(cat "$stage/unserved")
: >"$work/offered"
if [[ -n $unserved && -n $others ]]; then
    again=$(printf 'make verify RELEASE=%q SNAPSHOT=%s' "$release" "$recorded_time")
    echo "verify: $unserved, so ${others//$'\n'/, } cannot be judged: $again takes it from Debian's snapshot archive as it was at the release"
    awk 'NR == FNR { wanted["  " $0] = 1; next } substr($0, 65) in wanted' <(printf '%s\n' "$others") \
        "$download/SHA256SUMS" >"$work/offered"
else
    carried=$(comm -12 <(printf '%s\n' "$fetched") <(printf '%s\n' "$others"))
    # shellcheck disable=SC2086 # one file name a word
    [[ -z $carried ]] || (cd "$debian" && sha256sum $carried) >"$work/offered"
fi
offered=()
[[ ! -s $work/offered ]] || offered=("$work/offered")
SOURCE_DATE_EPOCH=$epoch "$here/record.sh" write "$rebuilt" "$version" "$commit" "$stage/facts" "$recorded_time" \
    "${offered[@]}"

# Each file of either against the other's; diffoscope says why one differs.
status=0
unjudged=0
ln -s "$download" "$stage/released"
ln -s "$rebuilt" "$stage/rebuilt"
made=$(cd "$rebuilt" && find . -maxdepth 1 -type f -printf '%P\n' | sort)
source_files=""
[[ -z $others ]] || source_files=$fetched
all=$(printf '%s\n' "$listed" SHA256SUMS "$made" "$source_files" | sed '/^$/d' | sort -u)
source_of="Debian's source of glibc $linked, as the archive ${snapshot:+of $snapshot }serves it"
for file in $all; do
    ours=rebuilt
    served=""
    if [[ ! -f $rebuilt/$file && -f $debian/$file ]]; then
        ours=debian
        served=" ($source_of)"
    fi
    if [[ ! -f $download/$file ]]; then
        if [[ $ours == debian ]]; then
            echo "differs: $file (in $source_of, not beside the release)"
        else
            echo "differs: $file (only in the rebuild)"
        fi
        status=1
    elif [[ -n $unserved ]] && grep -qxF "$file" <<<"$others"; then
        echo "not judged: $file"
        unjudged=1
    elif [[ ! -f $stage/$ours/$file ]]; then
        echo "differs: $file (not in the rebuild, nor in $source_of)"
        status=1
    elif cmp -s "$download/$file" "$stage/$ours/$file"; then
        echo "identical: $file$served"
    else
        report=$stage/reports/$file.diffoscope.txt
        found=0
        (cd "$stage" && diffoscope --no-progress --text "$report" "released/$file" "$ours/$file") >/dev/null 2>"$stage/diffoscope.log" ||
            found=$?
        [[ $found -eq 1 ]] || { cat "$stage/diffoscope.log" >&2; stop "diffoscope could not compare $file (status $found)"; }
        echo "differs: $file$served (diffoscope's report: $results/${report##*/})"
        head -n 30 "$report" | sed 's/^/    /'
        status=1
    fi
done
publish
if [[ $status -ne 0 ]]; then
    echo "verify: the release in $release differs from its rebuild from commit $commit"
elif [[ $unjudged -ne 0 ]]; then
    echo "verify: every file judged of the release in $release is identical to its rebuild from commit $commit, but not every file could be judged"
    status=1
else
    echo "verify: every file of the release in $release is identical to its rebuild from commit $commit${others:+, or to $source_of}"
fi
exit "$status"
