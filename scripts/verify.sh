#!/bin/bash
# make verify: a downloaded release judged by this checkout's own scripts,
# whatever commit the download names. It runs nothing of the download, and
# judges each file only by comparing it with one it made, or that apt
# fetched from Debian's archive. Of the download it reads SHA256SUMS, the
# checksums of the .buildinfo and the .changes, the .buildinfo's
# Installed-Build-Depends and the commit that the source archive's header
# names, each strictly, and nothing else. Each numbered step below stops it
# at a fault, naming it. Then the source package that this checkout makes
# of that commit must be the download's; a root of exactly the recorded
# versions is made, the package built there as the release was, the C
# library's source fetched; and every file is compared: identical, or
# differs, with diffoscope's report (its first lines here, all of it in
# build/verify). Exits 0 only when every file is identical.
# Usage: scripts/verify.sh RELEASE [SNAPSHOT]   (make verify RELEASE=DIR [SNAPSHOT=TIME])
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/.." && pwd)
. "$here/lib.sh"
. "$here/debian.sh"
[[ $# -ge 1 && $# -le 2 && -n $1 ]] ||
    { echo "usage: make verify RELEASE=DIR [SNAPSHOT=TIME]  (DIR: a folder holding a release and its SHA256SUMS)" >&2; exit 2; }
[[ -d $1 ]] || stop "no folder $(escaped "$1")"
can_build
open_cache
shown=$(escaped "$1")
mkdir -p "$top/build"
results=$(cd "$top/build" && pwd -P)/verify
[[ $(cd "$1" && pwd -P)/ != "$results"/* ]] || stop "$shown is inside $results, which verify replaces: put the release elsewhere"
scratch work
# What is judged is a copy of verify's own, taken first, links kept as
# links: a folder someone else may write could change under it.
download=$work/download
mkdir "$download"
cp -RP "$1/." "$download/"
cd "$download"

# 1. SHA256SUMS: a checksum and a plain file name a line, each file whole
# and plain; beside them only one .buildinfo and one .changes.
[[ -f SHA256SUMS && ! -L SHA256SUMS ]] || stop "$shown holds no SHA256SUMS that is a plain file"
number=0
while IFS= read -r line || [[ -n $line ]]; do
    number=$((number + 1))
    file=${line:66}
    [[ $line =~ ^[0-9a-f]{64}\ \  && $file =~ $file_form ]] ||
        stop "line $number of SHA256SUMS is not a checksum and a file name: $(escaped "$line")"
    [[ -f $file && ! -L $file ]] || stop "$file, which SHA256SUMS lists, is no plain file in $shown"
    echo "$file"
done <SHA256SUMS >"$work/listed"
listed=$(sort "$work/listed")
[[ -n $listed ]] || stop "SHA256SUMS lists no file"
twice=$(uniq -d <<<"$listed")
[[ -z $twice ]] || stop "SHA256SUMS lists ${twice//$'\n'/, } twice"
said=$(sha256sum --quiet --strict -c SHA256SUMS 2>&1) || stop "the files in $shown are not those SHA256SUMS lists: $said"
find . -mindepth 1 -maxdepth 1 -printf '%P\0' | sort -z >"$work/present"
while IFS= read -r -d '' file; do
    grep -qxF -- "$file" <<<"$listed" && continue
    [[ $file =~ $file_form && -f $file && ! -L $file && $file =~ \.(buildinfo|changes)$ && $file != SHA256SUMS.* ]] ||
        [[ $file == SHA256SUMS ]] || stop "$shown holds $(escaped "$file"), which SHA256SUMS does not list"
done <"$work/present"
one() { # PATTERN: the one file of the download that matches it
    local found
    found=$(find . -maxdepth 1 -name "$1" -printf '%P\n')
    [[ -n $found && $found != *$'\n'* ]] || stop "$shown holds no single file $1"
    echo "$found"
}
buildinfo=$(one 'rachmonik_*.buildinfo')
changes=$(one 'rachmonik_*.changes')

# 2. The checksums the .buildinfo and .changes give are of the files here;
# of the rest of the .changes nothing is read, of the .buildinfo only the
# versions it was built with.
fields() { # FILE -> "sum NAME SHA256" and "package NAME VERSION" lines, each of its form
    awk -v package="$package_form" -v version="$version_form" -v file="$file_form" '
        function stop(why) { printf "line %d of %s %s\n", FNR, FILENAME, why > "/dev/stderr"; bad = 1; exit 1 }
        /^[^ ]/ { field = $0; sub(/:.*/, "", field); if (field in seen) stop("repeats its field " field); seen[field]; next }
        field == "Checksums-Sha256" { if (!(NF == 3 && length($1) == 64 && $1 ~ /^[0-9a-f]+$/ && $2 ~ /^[0-9]+$/ && $3 ~ file)) stop("is not a checksum, size and file name")
            print "sum", $3, $1; next }
        field == "Installed-Build-Depends" { v = $3; sub(/\),?$/, "", v)
            if (!(NF == 3 && $1 ~ package && $2 == "(=" && $3 ~ /\),?$/ && v ~ version) || ($1 in pinned)) stop("is not a package and its version, listed once")
            pinned[$1]; print "package", $1, v }
        END { if (!bad && !("Checksums-Sha256" in seen)) { printf "%s has no Checksums-Sha256\n", FILENAME > "/dev/stderr"; exit 1 } }' "$1"
}
known=$(cat SHA256SUMS; sha256sum "$buildinfo")
for record in "$buildinfo" "$changes"; do
    facts=$(fields "$record" 2>&1) || stop "$(escaped "$facts")"
    sums=$(sed -n 's/^sum \([^ ]*\) \(.*\)/\2  \1/p' <<<"$facts")
    wrong=$(grep -vxF -f <(printf '%s\n' "$known") <<<"$sums" || :)
    [[ -z $wrong ]] || stop "$record gives checksums that are not those of the files here: ${wrong//$'\n'/, }"
done
pins=$(fields "$buildinfo" | sed -n 's/^package //p')
[[ -n $pins ]] || stop "$buildinfo names no Installed-Build-Depends"

# diffoscope's report of why FILE here differs from OURS: its first lines
# shown, all of it in the results.
report() { # FILE OURS
    local report=$work/reports/$1.diffoscope.txt
    mkdir -p "$work/reports"
    diffoscope --no-progress --text "$report" "$1" "$2" >/dev/null 2>"$work/diffoscope.log" || :
    echo "    (diffoscope's report: $results/${report##*/})"
    head -n 30 "$report" | sed 's/^/    /'
}

# 3. The commit the source archive names is in this clone's history.
orig=$(one 'rachmonik_*.orig.tar.gz')
# git archive writes the commit into the tar's first header; only that is read.
commit=$({ gzip -dc "$orig" 2>/dev/null || :; } | head -c 1024 | git -C "$top" get-tar-commit-id) || stop "$orig names no commit"
[[ $commit =~ ^[0-9a-f]{40}$ ]] || stop "$orig names no commit"
git -C "$top" merge-base --is-ancestor "$commit" HEAD 2>/dev/null ||
    stop "$orig is of commit $commit, which is not in this clone's history: fetch it, or check out a branch that holds it"

# 4. This clone's source package of that commit is the download's.
rebuilt=$work/rebuilt
mkdir "$work/source" "$rebuilt"
source_package "$commit" "$work/source"
for file in "$work/source"/*; do
    file=${file##*/}
    [[ -f $file ]] || stop "the source package of commit $commit holds $file, which the release does not"
    cmp -s "$file" "$work/source/$file" || { report "$file" "$work/source/$file"; stop "$file is not the source package of commit $commit"; }
done

# 5. Every recorded version still served; those the archive now supersedes
# named, the C library's first.
lines=$(archive_lines "${2:-}")
archive_of "$lines"
# shellcheck disable=SC2046 # one package a word
offered=$(private_apt "$archive" apt-cache madison $(cut -d' ' -f1 <<<"$pins") | awk -F'|' '{ gsub(/ /, ""); print $1, $2 }')
superseded="" unserved=""
while read -r name version; do
    newest=$version
    versions=$(awk -v n="$name" '$1 == n { print $2 }' <<<"$offered")
    grep -qxF -- "$version" <<<"$versions" || unserved+="  $name $version"$'\n'
    for other in $versions; do
        ! dpkg --compare-versions "$other" gt "$newest" || newest=$other
    done
    [[ $newest == "$version" ]] || superseded+="$name $version, now $newest"$'\n'
done <<<"$pins"
if [[ -n $superseded ]]; then
    # shellcheck disable=SC2046 # one package a word
    libc=$(private_apt "$archive" apt-cache show $(cut -d' ' -f1 <<<"$superseded") 2>/dev/null |
        awk '/^Package: / { p = $2 } /^Source: glibc( |$)/ { print p }' | sort -u)
    echo "verify: the release was built with these versions, which the archive ${2:+of $2 }now supersedes:"
    awk 'NR == FNR { libc[$1]; next } $1 in libc { print "  " $0; next } { rest = rest "  " $0 "\n" } END { printf "%s", rest }' \
        <(printf '%s\n' "$libc") <(printf '%s' "$superseded")
fi
[[ -z $unserved ]] || stop "the archive ${2:+of $2 }no longer serves these versions, with which the release was built:
${unserved%$'\n'}
Debian's snapshot archive keeps every version: make verify RELEASE=$(printf %q "$1") SNAPSHOT=TIME takes them from it as it was at TIME, a time of the release, such as 20261217T000000Z"

# 6. The rebuild, in a root of exactly the recorded versions; sbuild needs
# apt and fakeroot besides, at the archive's versions.
pinned=$(tr ' ' = <<<"$pins" | paste -sd, -)
root root custom "apt,fakeroot,$pinned"
sbuild_build "$work/source/$(cd "$work/source" && echo *.dsc)" "$root" "$rebuilt" "$results.log"
cp "$work/source"/* "$rebuilt/"
deb=$(cd "$rebuilt" && echo *.deb)
libc=$(dpkg-deb -f "$rebuilt/$deb" Built-Using)
libc=$(sed -n 's/.*glibc (= \([^)]*\)).*/\1/p' <<<"$libc")
served=$(libc_source "$libc" "$rebuilt" 2>"$work/unserved")
unserved=$(cat "$work/unserved")
made=$(cd "$rebuilt" && find . -maxdepth 1 -type f ! -name '*.buildinfo' ! -name '*.changes' -printf '%P\n' | sort)
(cd "$rebuilt" && xargs sha256sum <<<"$made") >"$rebuilt/SHA256SUMS"

# 7. Each file of either against the other's, the C library's source
# demanded wherever the archive serves it.
status=0
all=$(printf '%s\n' "$made" "$listed" | sort -u)
for file in $all SHA256SUMS; do
    from=""
    ! grep -qxF "$file" <<<"$served" || from=" (Debian's source of glibc $libc, as the archive serves it)"
    if [[ ! -f $file ]]; then
        echo "differs: $file$from is missing from the release"
    elif [[ ! -f $rebuilt/$file && -n $unserved && $file == glibc_* ]]; then
        echo "not judged: $file (the archive ${2:+of $2 }no longer serves the source of glibc $libc; SNAPSHOT=TIME takes it from Debian's snapshot archive)"
    elif [[ ! -f $rebuilt/$file ]]; then
        echo "differs: $file is in the release, but its rebuild made no such file"
    elif cmp -s "$file" "$rebuilt/$file"; then
        echo "identical: $file$from"
        continue
    else
        echo "differs: $file$from"
        report "$file" "$rebuilt/$file"
    fi
    status=1
done
echo "The checksums in $buildinfo and $changes are those of these files; the rest of them, which carries the builder's date, is not compared."

mkdir -p "$work/reports"
mv "$rebuilt" "$work/reports/rebuilt"
rm -rf "$results"
mv "$work/reports" "$results"
if [[ $status -ne 0 ]]; then
    echo "verify: the release in $shown is not, file for file, its rebuild from commit $commit (reports in $results)"
else
    [[ -z $served ]] || commit+=", or to Debian's source of glibc $libc, as the archive serves it"
    echo "verify: every file of the release in $shown is identical to its rebuild from commit $commit"
fi
exit "$status"
