#!/bin/sh
# Checks a downloaded release against this source: its files against its
# SHA256SUMS; this source against the release's source archive; this
# machine's packages against the release's build record; then builds every
# release file again, from a copy of this source, with the recorded release
# time and commit, in build/verify (build/release is left alone), and
# compares each file byte for byte. Prints one line a file, identical or
# differs (with the first member of an archive or package that differs),
# and a verdict; exits 0 only when every file is identical.
# Usage: packaging/verify.sh RELEASE_DIR   (make verify RELEASE=DIR)
set -eu
[ $# -eq 1 ] && [ -n "$1" ] || { echo "usage: make verify RELEASE=DIR (a folder holding a release and its SHA256SUMS)" >&2; exit 2; }
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/cmake/common.sh"
export LC_ALL=C
[ -f "$1/SHA256SUMS" ] || { echo "verify: no SHA256SUMS in $1" >&2; exit 1; }
release=$(cd "$1" && pwd)

# Every file the release names, whole.
files=$(sed -n 's/^[0-9a-f]\{64\}  \([^/]*\)$/\1/p' "$release/SHA256SUMS")
checked=$(cd "$release" && sha256sum -c SHA256SUMS 2>/dev/null) && [ -n "$files" ] || {
    printf '%s\n' "$checked" | sed -n 's/^\(.*\): FAILED.*/verify: \1 does not match its line in SHA256SUMS/p' >&2
    [ -n "$files" ] || echo "verify: SHA256SUMS names no file" >&2
    exit 1
}
named() { printf '%s\n' "$files" | grep -x -- "$1" || true; }
record=$(named 'Rachmonik-.*\.buildinfo')
source_archive=$(named 'Rachmonik-.*-src\.tar\.gz')
[ -n "$record" ] && [ -n "$source_archive" ] ||
    { echo "verify: $release holds no build record and source archive" >&2; exit 1; }
field() { sed -n "s/^$1: //p" "$release/$record"; }

# This source is the release's: the same files, the same bytes.
scratch work
mkdir "$work/released"
tar -xzf "$release/$source_archive" -C "$work/released" --strip-components=1
here_files=$("$top/packaging/sources.sh")
released_files=$(cd "$work/released" && find . -type f | sed 's|^\./||' | sort)
differing=$(printf '%s\n%s\n' "$here_files" "$released_files" | sort | uniq -u | head -n 1)
[ -n "$differing" ] || differing=$(printf '%s\n' "$here_files" | while read -r file; do
    cmp -s "$top/$file" "$work/released/$file" || { echo "$file"; break; }
done)
[ -z "$differing" ] ||
    { echo "verify: this source is not that of the release in $release: $differing differs from $source_archive" >&2; exit 1; }

# The packages that built the release against this machine's: a difference
# need not change the bytes, so it is named and the rebuild goes on.
sed -n '/^Installed-Build-Depends:/,/^[^ ]/s/^ \([^ ]*\) (= \([^)]*\)),*$/\1 \2/p' "$release/$record" |
    while read -r package version; do
        here=$(dpkg-query -W -f='${db:Status-Abbrev} ${Version}' "$package" 2>/dev/null | sed -n 's/^ii  *//p')
        if [ -z "$here" ]; then
            echo "verify: package $package: $version built the release, and it is not installed here"
        elif [ "$here" != "$version" ]; then
            echo "verify: package $package: $version built the release, and $here is installed here"
        fi
    done

# The rebuild, as make release does it, in a copy of this source.
rebuild=$top/build/verify
rm -rf "$rebuild"
mkdir -p "$rebuild/source"
"$top/packaging/sources.sh" "$rebuild/source"
echo "Rebuilding the release in $rebuild (log: $rebuild/release.log)"
epoch=$(sed -n 's/^ SOURCE_DATE_EPOCH="\([0-9]*\)"$/\1/p' "$release/$record")
[ -n "$epoch" ] || { echo "verify: $record gives no release time" >&2; exit 1; }
if ! env -u MAKEFLAGS -u MAKELEVEL SOURCE_DATE_EPOCH="$epoch" RELEASE_COMMIT="$(field Commit)" \
    make -s -C "$rebuild/source" release >"$rebuild/release.log" 2>&1; then
    tail -n 20 "$rebuild/release.log" >&2
    echo "verify: the rebuild failed (log: $rebuild/release.log)" >&2
    exit 1
fi
rebuilt=$rebuild/source/build/release

# The first member of an archive or package whose listing line or bytes
# differ: listings are "NAME<tab>what the tool says of it", contents are
# unpacked into a folder each.
unpacked() { # file, folder -> its listing; unpacks it into the folder
    mkdir -p "$2"
    case $1 in
    *.tar.gz)
        tar -tvzf "$1" | awk '{ name = $6; for (i = 7; i <= NF; ++i) name = name " " $i; print name "\t" $1 " " $2 " " $3 " " $4 " " $5 }'
        tar -xzf "$1" -C "$2" ;;
    *.zip)
        zipinfo -l "$1" | awk '/^[-dl]/ { name = $NF; $NF = ""; print name "\t" $0 }'
        unzip -q "$1" -d "$2" ;;
    *.deb)
        dpkg-deb -c "$1" | awk '{ name = $6; for (i = 7; i <= NF; ++i) name = name " " $i; print name "\t" $1 " " $2 " " $3 " " $4 " " $5 }'
        dpkg-deb -R "$1" "$2"
        (cd "$2" && find DEBIAN -type f | sort | sed 's/$/\tcontrol member/') ;;
    esac
}
first_difference() { # released file, rebuilt file
    rm -rf "$work/a" "$work/b"
    unpacked "$1" "$work/a" >"$work/a.list" 2>/dev/null || true
    unpacked "$2" "$work/b" >"$work/b.list" 2>/dev/null || true
    if [ ! -s "$work/a.list" ]; then
        # cmp's word for the offset differs from release to release.
        cmp "$1" "$2" 2>/dev/null | sed -n 's/.* differ: [a-z]* \([0-9]*\), line \([0-9]*\)$/ (first at byte \1, line \2)/p'
        return 0
    fi
    cut -f1 "$work/a.list" "$work/b.list" | awk '!seen[$0]++' | while IFS= read -r member; do
        line_a=$(awk -F'\t' -v m="$member" '$1 == m { print; exit }' "$work/a.list")
        line_b=$(awk -F'\t' -v m="$member" '$1 == m { print; exit }' "$work/b.list")
        path=${member#./}
        if [ "$line_a" != "$line_b" ] || { [ -f "$work/a/$path" ] && ! cmp -s "$work/a/$path" "$work/b/$path"; }; then
            echo " (first at $member)"
            break
        fi
    done
}

status=0
for file in $files; do
    if [ -f "$rebuilt/$file" ] && cmp -s "$release/$file" "$rebuilt/$file"; then
        echo "identical: $file"
    elif [ -f "$rebuilt/$file" ]; then
        echo "differs: $file$(first_difference "$release/$file" "$rebuilt/$file")"
        status=1
    else
        echo "differs: $file (the rebuild has no such file)"
        status=1
    fi
done
for file in $(cd "$rebuilt" && ls); do
    [ "$file" = SHA256SUMS ] || [ -n "$(named "$file")" ] || { echo "differs: $file (only in the rebuild)"; status=1; }
done
if [ "$status" -eq 0 ]; then
    echo "verify: every file of the release in $release is identical to its rebuild from this source"
else
    echo "verify: the release in $release differs from its rebuild from this source"
fi
exit $status
