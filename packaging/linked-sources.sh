#!/bin/bash
# The source of what a program links whose licence asks that it be offered
# beside it (the GNU C Library, LGPL): Debian's source package of the
# version linked, copied into OUT and printed, the .dsc first. apt fetches
# it from the machine's Debian archives into the user's cache, checking it
# against their signed index; a kept one is used while dsc_refusal allows.
# One that cannot be had is named in one line, and the release goes on.
# Usage: packaging/linked-sources.sh LINKED OUT   (LINKED: linked.sh's lines)
set -euo pipefail
[[ $# -eq 2 ]] || { echo "usage: $0 LINKED OUT" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
linked=$1
out=$2
# shellcheck source=cmake/common.sh
. "$here/../cmake/common.sh"
# shellcheck source=packaging/archive.sh
. "$here/archive.sh"

cache=$(user_cache)
lock_cache "$cache"
mkdir -p "$cache/sources"
apt=$cache/apt/deb-src

# apt's failure to fetch, in a few words.
failure() { # WHAT APT SAID
    local said
    said=$(sed -n 's/^[EW]: //p' <<<"$1")
    said=${said%%$'\n'*}
    sed 's|Failed to fetch [^ ]*/\([^/ ]*\)  *|\1: |; s/%2[bB]/+/g; s/ *\[IP: [^]]*\]//; s/  */ /g' <<<"$said"
}

# Its sources are read afresh on each release, once.
rm -f "$apt/sources.list"
parts=$(awk '{ print $1 "=" $2 }' "$linked" | LC_ALL=C sort -u)
for part in $parts; do
    source=${part%%=*}
    version=${part#*=}
    [[ $source == glibc ]] || continue
    dsc=${source}_${version#*:}.dsc
    kept=$cache/sources/${dsc%.dsc}
    reason=""
    if [[ -f $kept/$dsc ]]; then
        reason=$(dsc_refusal "$kept" "$dsc" "$source" "$version")
        [[ -z $reason ]] || echo "release: refusing the cached $dsc and its files ($reason); fetching them again" >&2
    fi
    if [[ ! -f $kept/$dsc || -n $reason ]]; then
        rm -rf "$kept"
        mkdir -p "$kept"
        if [[ ! -f $apt/sources.list ]]; then
            archive_sources "$apt" deb-src
            # shellcheck disable=SC2310 # its status is apt's, and what it said is shown
            said=$(archive_fetch "$apt" 2>&1) || unfetched=$(failure "$said")
        fi
        failure=${unfetched:-}
        # shellcheck disable=SC2310 # one command, whose status is apt's
        [[ -n $failure ]] || said=$(cd "$kept" && private_apt "$apt" apt-get source --download-only "$source=$version" 2>&1) ||
            failure=$(failure "$said")
        if [[ -n $failure ]]; then
            rm -rf "$kept"
            echo "release: the source of $source $version, $dsc and the files it lists, is not to be had from this machine's apt sources ($failure); NOTICES.txt says where it is" >&2
            continue
        fi
    fi
    text=$(signed_text "$kept/$dsc")
    listed=$(dsc_files "$text")
    listed=$(cut -c67- <<<"$listed")
    for file in "$dsc" $listed; do
        cp "$kept/$file" "$out/"
        echo "$file"
    done
done
