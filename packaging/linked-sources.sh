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
