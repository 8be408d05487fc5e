#!/bin/bash
# The source of each part linked into a program whose licence asks that its
# source be offered from the same place as the program (the GNU C Library,
# under the LGPL, linked in statically): Debian's source package of exactly
# the version linked, the .dsc and every file it lists, copied into OUT.
# apt fetches them from the archives this machine's apt uses (archive.sh),
# checking each against the archive's signed index. They are kept in the
# user's cache, and a kept .dsc is trusted only while dscverify finds it
# signed by a key of Debian's keyrings and every file it lists whole: one
# that fails is named, refused and fetched again.
# Prints the files it copied, one a line, each .dsc first. A source that
# cannot be had is named in one line on standard error, and it goes on: the
# notices say where else it is.
# Usage: packaging/linked-sources.sh LINKED OUT
#   (LINKED: what packaging/linked.sh printed of the program)
set -euo pipefail
[[ $# -eq 2 ]] || { echo "usage: $0 LINKED OUT" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
linked=$1
out=$2
# shellcheck source=cmake/common.sh
. "$here/../cmake/common.sh"
# shellcheck source=packaging/archive.sh
. "$here/archive.sh"
# What the tools print is read, and sorted, in their untranslated words.
export LC_ALL=C

# The licences that ask for it: the LGPL's, of the C library.
asks_for_source() { [[ $1 == glibc ]]; }

cache=$(user_cache)
at_exit "hand_over '$cache'"
mkdir -p "$cache/sources"

listed() { # DSC -> the files it lists
    awk '/^Checksums-Sha256:/ { on = 1; next } on && /^ / { print $3; next } { on = 0 }' "$1"
}

apt_ready=""
fetch() { # FOLDER SOURCE VERSION -> apt's failure in a few words, if it fails
    local said
    if [[ -z $apt_ready ]]; then
        if ! said=$(archive_update "$cache/apt/deb-src" deb-src 2>&1); then
            sed -n '2s/^[EW]: //p' <<<"$said" | sed 's|Failed to fetch [^ ]*/\([^/ ]*\)  *|\1: |; s/ *\[IP: [^]]*\]//'
            return 1
        fi
        apt_ready=yes
    fi
    ARCHIVE_HOME=$cache/apt/deb-src
    if ! said=$(cd "$1" && archive_apt apt-get source --download-only "$2=$3" 2>&1); then
        said=$(sed -n 's/^E: //p' <<<"$said" | head -n 1)
        sed 's|Failed to fetch [^ ]*/\([^/ ]*\)  *|\1: |; s/%2[bB]/+/g; s/ *\[IP: [^]]*\]//; s/  */ /g' <<<"$said"
        return 1
    fi
}

parts=$(awk '{ print $1 "=" $2 }' "$linked" | LC_ALL=C sort -u)
for part in $parts; do
    source=${part%%=*}
    version=${part#*=}
    asks_for_source "$source" || continue
    dsc=${source}_${version#*:}.dsc
    kept=$cache/sources/${dsc%.dsc}
    reason=""
    if [[ -f $kept/$dsc ]]; then
        reason=$(dsc_refusal "$kept" "$dsc")
        [[ -z $reason ]] || echo "release: refusing the cached $dsc and its files ($reason); fetching them again" >&2
    fi
    if [[ ! -f $kept/$dsc || -n $reason ]]; then
        rm -rf "$kept"
        mkdir -p "$kept"
        if ! failure=$(fetch "$kept" "$source" "$version"); then
            rm -rf "$kept"
            echo "release: the source of $source $version, $dsc and the files it lists, is not to be had from this machine's apt sources ($failure); NOTICES.txt says where it is" >&2
            continue
        fi
    fi
    files=$(listed "$kept/$dsc")
    for file in "$dsc" $files; do
        cp "$kept/$file" "$out/"
        echo "$file"
    done
done
