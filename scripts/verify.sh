#!/bin/bash
# make verify: a downloaded release judged by this checkout's own scripts,
# whatever commit the download names, by comparing each file with one they
# made or apt fetched. Of the download they read SHA256SUMS, the .buildinfo's
# checksums and recorded versions and the commit its source archive names,
# each strictly, before anything is built; each numbered
# step stops at a fault, naming it. diffoscope says why a file differs (its
# start here, all of it in build/verify). Exits 0 only when all are identical.
# Usage: scripts/verify.sh RELEASE [SNAPSHOT]   (make verify RELEASE=DIR [SNAPSHOT=TIME])
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/.." && pwd)
. "$here/lib.sh"
. "$here/debian.sh"
[[ $# -ge 1 && $# -le 2 && -n $1 ]] || { echo "usage: make verify RELEASE=DIR [SNAPSHOT=TIME]" >&2; exit 2; }
shown=$(escaped "$1")
[[ -d $1 ]] || stop "no folder $shown"
mkdir -p "$top/build"
results=$(cd "$top/build" && pwd -P)/verify
download=$(cd "$1" && pwd -P)
[[ $download/ != "$results"/* ]] || stop "$shown is inside $results, which verify replaces: put the release elsewhere"
can_build
open_cache
# A copy of verify's own is judged, links kept: a folder someone else may
# write could change under it.
work="" && scratch work
mkdir "$work/download" "$work/source" "$work/rebuilt" "$work/reports"
# What this verify found replaces what the last one left, however it ends.
keep_reports() { rm -rf "$results" && mv "$work/reports" "$results"; }
at_exit keep_reports
cp -RP "$1/." "$work/download/"
cd "$work/download"

# 1. SHA256SUMS: a checksum and a plain file's name a line, each file whole;
# beside them a .buildinfo and a .changes, and nothing else.
[[ -f SHA256SUMS && ! -L SHA256SUMS ]] || stop "$shown holds no SHA256SUMS that is a plain file"
mapfile -t entries <SHA256SUMS
listed=""
for number in "${!entries[@]}"; do
    file=${entries[number]:66}
    [[ ${entries[number]} =~ ^[0-9a-f]{64}\ \  && $file =~ $file_form && $file != SHA256SUMS ]] ||
        stop "line $((number + 1)) of SHA256SUMS is not a checksum and a file name: ${entries[number]}"
    [[ -f $file && ! -L $file ]] || stop "$file, which SHA256SUMS lists, is no plain file in $shown"
    listed+=$file$'\n'
done
listed=$(sort <<<"${listed%$'\n'}")
twice=$(uniq -d <<<"$listed")
[[ -n $listed && -z $twice ]] || stop "SHA256SUMS lists no file, or ${twice//$'\n'/, } twice"
said=$(sha256sum --quiet --strict -c SHA256SUMS 2>&1) || stop "the files in $shown are not those SHA256SUMS lists: ${said//$'\n'/; }"
find . -mindepth 1 -maxdepth 1 -printf '%P\0' >"$work/present"
while IFS= read -r -d '' file; do
    [[ $file =~ $file_form ]] && { grep -qxF -- "$file" <<<"$listed"$'\n'SHA256SUMS ||
        [[ $file =~ ^rachmonik_.*\.(buildinfo|changes)$ && -f $file && ! -L $file ]]; } ||
        stop "$shown holds $file, which SHA256SUMS does not list"
done <"$work/present"
one() { # GLOB -> the one file of the download it matches
    local found
    found=$(find . -maxdepth 1 -name "$1" -printf '%P\n')
    [[ -n $found && $found != *$'\n'* ]] || stop "$shown holds no single file $1"
    echo "$found"
}
buildinfo=$(one 'rachmonik_*.buildinfo')
changes=$(one 'rachmonik_*.changes')
orig=$(one 'rachmonik_*.orig.tar.gz')

# 2. The records are text; the checksums the .buildinfo gives are of the
# files here, and those the .changes gives of the .buildinfo are its own.
# What a terminal obeys rather than shows: the controls but a tab and a
# line end, in ASCII and UTF-8, and the marks that reorder or break a line
# or stand unseen.
controls='[\x00-\x08\x0b-\x1f\x7f]|\xc2[\x80-\x9f]|\xd8\x9c|\xe2\x80[\x8b-\x8f\xa8-\xae]|\xe2\x81[\xa0-\xa4\xa6-\xa9]|\xef\xbb\xbf'
for record in "$buildinfo" "$changes"; do
    ! grep -qaP "\t|$controls" "$record" || stop "$record holds control characters"
done
fields() { # FILE -> "sum NAME SHA256" and "package NAME VERSION" lines, each of its form
    awk -v package="$package_form" -v version="$version_form" -v file="$file_form" '
        function stop(why) { printf "line %d of %s %s\n", FNR, FILENAME, why > "/dev/stderr"; bad = 1; exit 1 }
        /^[^ ]/ { field = tolower($0); value = field; sub(/:.*/, "", field); sub(/^[^:]*: */, "", value)
            if (field in seen) stop("repeats its field " field); seen[field]
            if (value != "" && (field == "checksums-sha256" || field == "installed-build-depends")) stop("is not an empty line of its list")
            next }
        field == "checksums-sha256" { if (!(NF == 3 && length($1) == 64 && $1 ~ /^[0-9a-f]+$/ && $2 ~ /^[0-9]+$/ && $3 ~ file))
                stop("is not a checksum, size and file name")
            print "sum", $3, $1 }
        field == "installed-build-depends" { v = $3; sub(/\),?$/, "", v)
            if (!(NF == 3 && $1 ~ package && $2 == "(=" && $3 ~ /\),?$/ && v ~ version) || ($1 in pinned))
                stop("is not a package and its version, listed once")
            pinned[$1]; print "package", $1, v }
        END { if (!bad && !("checksums-sha256" in seen)) { print FILENAME " has no Checksums-Sha256" > "/dev/stderr"; exit 1 } }' "$1"
}
# shellcheck disable=SC2310 # one awk, whose status is its verdict
read=$(fields "$buildinfo" 2>"$work/why") || { why=$(<"$work/why"); stop "$why"; }
sums=$(sed -n 's/^sum \([^ ]*\) \(.*\)/\2  \1/p' <<<"$read")
wrong=$(grep -vxF -f SHA256SUMS <<<"$sums" || :)
[[ -z $wrong ]] || stop "$buildinfo gives checksums that are not those of the files here: ${wrong//$'\n'/, }"
pins=$(sed -n 's/^package //p' <<<"$read")
[[ -n $pins ]] || stop "$buildinfo names no Installed-Build-Depends"
size=$(stat -c %s "$buildinfo")
own=$(for kind in md5 sha1 sha256; do sum=$("${kind}sum" <"$buildinfo"); echo "$kind ${sum%% *} $size"; done)
given=$(awk -v name="$buildinfo" '/^[^ ]/ { f = tolower($1); kind = f == "files:" ? "md5" : f == "checksums-sha1:" ? "sha1" : f == "checksums-sha256:" ? "sha256" : ""; next }
    $NF == name { print kind, $1, $2 }' "$changes" | sort)
[[ $given == "$own" ]] || stop "$changes does not give the size and checksums of $buildinfo, once in each of its lists"

# 3. The commit the source archive names, in its first header, which alone
# is read, is in this clone's history.
commit=$({ gzip -dc "$orig" 2>/dev/null || :; } | head -c 1024 | git -C "$top" get-tar-commit-id) || commit=""
[[ $commit =~ ^[0-9a-f]{40}$ ]] || stop "$orig names no commit"
git -C "$top" merge-base --is-ancestor "$commit" HEAD 2>/dev/null ||
    stop "$orig is of commit $commit, which is not in this clone's history: fetch it, or check out a branch that holds it"
target_release "$commit"

report() { # FILE OURS: diffoscope's report of why they differ
    diffoscope --no-progress --text "$work/reports/$1.diffoscope.txt" "$1" "$2" >/dev/null 2>&1 || :
    echo "    diffoscope's report ($results/$1.diffoscope.txt):"
    # The files' own text, but its controls as their bytes' values.
    head -n 30 "$work/reports/$1.diffoscope.txt" |
        perl -pe 'BEGIN { $controls = shift } s/($controls)/sprintf "\\x%*vx", "\\x", $1/ge; s/^/    /' "$controls"
}

# 4. This clone's source package of that commit is the download's.
source_package "$commit" "$work/source"
for file in "$work/source"/*; do
    file=${file##*/}
    [[ -f $file ]] || stop "the source package of commit $commit holds $file, which $shown does not"
    cmp -s "$file" "$work/source/$file" || { report "$file" "$work/source/$file"; stop "$file is not the source package of commit $commit"; }
done

# 5. Every recorded version still served; those the archive now supersedes
# named, the C library's first.
lines=$(archive_lines "${2:-}")
archive_of "$lines"
names=$(cut -d' ' -f1 <<<"$pins")
# shellcheck disable=SC2086 # one package a word
policy=$(private_apt "$archive" apt-cache policy $names)
verdicts=$(awk 'NR == FNR { if (/^[^ ]/) name = substr($1, 1, length($1) - 1); else if ($1 == "Candidate:") newest[name] = $2
        else if ($NF ~ /^[0-9]+$/ && NF <= 3) served[name " " $(NF - 1)]; next }
    !(($1 " " $2) in served) { print "gone", $1, $2 }
    newest[$1] ~ /^[0-9]/ && newest[$1] != $2 { print "superseded", $1, $2 ", now " newest[$1] }' <(printf '%s\n' "$policy") <(printf '%s\n' "$pins"))
superseded=$(sed -n 's/^superseded /  /p' <<<"$verdicts" | awk '/^  libc(6|-)/ { print; next } { rest = rest $0 "\n" } END { printf "%s", rest }')
gone=$(sed -n 's/^gone /  /p' <<<"$verdicts")
[[ -z $superseded ]] || echo "verify: the release was built with these versions, which the archive ${2:+of $2 }now supersedes:"$'\n'"$superseded"
if [[ -n $gone ]]; then
    echo "verify: the archive ${2:+of $2 }no longer serves these versions, with which the release was built:"$'\n'"$gone" >&2
    stop "Debian's snapshot archive keeps every version: SNAPSHOT=TIME takes them from it as it was at a TIME when it served them, such as 20261217T000000Z"
fi

# 6. The rebuild, in a root of exactly the recorded versions, and apt and
# fakeroot, which sbuild needs, at the archive's.
pinned=$(tr ' ' = <<<"$pins" | paste -sd, -)
root=$(root custom "apt,fakeroot,$pinned")
dsc=$(cd "$work/source" && echo *.dsc)
sbuild_build "$work/source/$dsc" "$root" "$work/rebuilt" "$results.log"
cp "$work/source"/* "$work/rebuilt/"
deb=$(cd "$work/rebuilt" && echo *.deb)
libc=$(linked_libc "$work/rebuilt/$deb")
served=$(libc_source "$libc" "$work/rebuilt" 2>"$work/libc")
libc_gone=$(<"$work/libc")
sums "$work/rebuilt"

# 7. Each file of either against the other's, the C library's source
# demanded wherever the archive serves it; the records of either under the
# names the rebuild gives them, the builder's date and parallelism and the
# .changes's checksums of the .buildinfo, checked above, each standing as
# a mark where it stood, so that a line of that form added still differs.
status=0
made=$(cd "$work/rebuilt" && find . -maxdepth 1 -type f -printf '%P\n')
records=$(grep -e '\.buildinfo$' -e '\.changes$' <<<"$made"$'\n'"$buildinfo"$'\n'"$changes" | sort -u)
while read -r record; do
    for folder in . "$work/rebuilt"; do
        [[ ! -f $folder/$record ]] || perl -pe 'BEGIN { $buildinfo = shift }
            s/^Build-Date: [A-Z][a-z]{2}, \d{2} [A-Z][a-z]{2} \d{4} \d{2}:\d{2}:\d{2} [+-]\d{4}$/Build-Date: (the build\x27s)/;
            s/^ DEB_BUILD_OPTIONS="parallel=\d+"$/ DEB_BUILD_OPTIONS="parallel=(the builder\x27s)"/;
            s/^ [0-9a-f]+ \d+ ((?:\S+ )*)\Q$buildinfo\E$/ (checked) $1$buildinfo/' "$buildinfo" "$folder/$record" >"$folder/$record.judged"
    done
done <<<"$records"
others=$(grep -v -e '\.buildinfo$' -e '\.changes$' <<<"$made")
judged=$(sed 's/$/.judged/' <<<"$records")
all=$(sort -u <<<"$others"$'\n'"$listed"$'\n'"$judged")
while read -r file; do
    name=${file%.judged} from=""
    ! grep -qxF "$file" <<<"$served" || from=" (Debian's source of glibc $libc, as the archive serves it)"
    [[ $file != *.judged ]] || from=" (but for the builder's date and parallelism, and the .buildinfo's checksums)"
    if [[ ! -f $file ]]; then
        echo "differs: $name$from is missing from the release"
    elif [[ ! -f $work/rebuilt/$file && -n $libc_gone && $file == glibc_* ]]; then
        echo "not judged: $file (the archive ${2:+of $2 }no longer serves glibc $libc's source: SNAPSHOT=TIME takes it from Debian's snapshot archive)"
    elif [[ ! -f $work/rebuilt/$file ]]; then
        echo "differs: $name is in the release, but its rebuild made no such file"
    elif cmp -s "$file" "$work/rebuilt/$file"; then
        echo "identical: $name$from"
        continue
    else
        echo "differs: $name$from"
        report "$file" "$work/rebuilt/$file"
    fi
    status=1
done <<<"$all"
mv "$work/rebuilt" "$work/reports/"
[[ $status -eq 0 ]] || { echo "verify: the release in $shown is not what its source builds, file for file (its rebuild: $results/rebuilt)"; exit 1; }
[[ -z $served ]] || commit+=", or to Debian's source of glibc $libc, as the archive serves it"
echo "verify: every file of the release in $shown is identical to its rebuild from commit $commit"
