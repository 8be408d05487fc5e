#!/bin/bash
# The source of what a program links whose licence asks that it be offered
# beside it (the GNU C Library, LGPL): Debian's source package of the
# version linked, as apt serves it from the archives the room was made from.
# apt checks every file against the archive's signed index. The copy kept
# in the user's cache is handed to apt each time, which fetches again
# whatever no longer matches. The files are copied into OUT and printed,
# one a line. Where the archive does not serve that version, nothing is,
# and why is written into the file UNSERVED in one line (else it is left
# empty).
# Usage: packaging/linked-sources.sh FACTS OUT UNSERVED
#   (FACTS: what room.sh left, checked: linked, what the build linked, and
#   sources, the room's archives as lines of source packages)
set -euo pipefail
[[ $# -eq 3 ]] || { echo "usage: $0 FACTS OUT UNSERVED" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
facts=$1
out=$2
why=$3
: >"$why"
# shellcheck source=cmake/common.sh
. "$here/../cmake/common.sh"
# shellcheck source=packaging/archive.sh
. "$here/archive.sh"

version=$(awk '$1 == "glibc" { print $2; exit }' "$facts/linked")
[[ -n $version ]] || exit 0

cache=$(user_cache)
lock_cache "$cache"
apt=$cache/apt/deb-src
kept=$cache/sources/glibc_${version#*:}
mkdir -p "$kept"
listing=$(mktemp -d)
removed_at_exit "$listing"

# apt's failure, in a few words.
unserved() { # WHAT APT SAID
    local said
    said=$(sed -n 's/^[EW]: //p' <<<"$1")
    said=${said%%$'\n'*}
    said=$(sed 's|Failed to fetch [^ ]*/\([^/ ]*\)  *|\1: |; s/%2[bB]/+/g; s/ *\[IP: [^]]*\]//; s/  */ /g' <<<"$said")
    echo "the source of glibc $version is not to be had from the archives the room was made from (${said:-apt said nothing})" >"$why"
    exit 0
}

private_home "$apt"
cp "$facts/sources" "$apt/sources.list"
# shellcheck disable=SC2310 # its status is apt's, and what it said is shown
said=$(archive_fetch "$apt" 2>&1) || unserved "$said"
# The files apt names, asked in an empty folder: in the kept one it leaves
# out those it need not fetch.
# shellcheck disable=SC2310 # one command, whose status is apt's
said=$(cd "$listing" && private_apt "$apt" apt-get source --print-uris "glibc=$version" 2>&1) || unserved "$said"
files=$(awk -F"'" 'NF == 3 { split($3, rest, " "); print rest[1] }' <<<"$said")
[[ -n $files ]] || unserved "$said"
# shellcheck disable=SC2310 # one command, whose status is apt's
said=$(cd "$kept" && private_apt "$apt" apt-get source --download-only "glibc=$version" 2>&1) || unserved "$said"
for file in $files; do
    [[ $file =~ ^[A-Za-z0-9][A-Za-z0-9._+~-]*$ ]] || { echo "$0: apt names a file $file" >&2; exit 1; }
    cp "$kept/$file" "$out/"
    echo "$file"
done
