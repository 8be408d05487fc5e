#!/bin/sh
# The source of each part linked into a program whose licence asks that its
# source be offered from the same place as the program (the GNU C Library,
# under the LGPL, linked in statically): Debian's source package of exactly
# the version linked, the .dsc and every file it lists, copied into OUT.
# apt fetches them through a configuration of its own, in which the archives
# this machine's apt uses (those APT_CONFIG names, where set) become deb-src
# entries with the same options and keys: so apt checks every file against
# the archive's signed index, and the machine's own apt is left as it was.
# Fetched files are kept in the user's cache (under sudo, the invoking
# user's) and checked against their .dsc whenever they are used.
# Prints "SOURCE VERSION DSC FILE..." for each source package it copied,
# naming the files it copied, the .dsc first. One that
# cannot be had is named in one line on standard error, and it goes on.
# Usage: packaging/linked-sources.sh MAP OUT
set -eu
[ $# -eq 2 ] || { echo "usage: $0 MAP OUT" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
map=$1
out=$2
. "$here/../cmake/common.sh"

# The licences that ask for it: the LGPL's, of the C library.
asks_for_source() { [ "$1" = glibc ]; }

if [ "$(id -u)" -eq 0 ] && [ -n "${SUDO_USER:-}" ]; then
    owner=$SUDO_USER
    cache_home=$(getent passwd "$owner" | cut -d: -f6)/.cache
else
    owner=""
    cache_home=${XDG_CACHE_HOME:-$HOME/.cache}
fi
cache=$cache_home/rachmonik
# What root makes in the invoking user's cache stays theirs.
[ -z "$owner" ] || [ -d "$cache_home" ] || at_exit "chown '$owner:' '$cache_home'"
[ -z "$owner" ] || at_exit "chown -R '$owner:' '$cache'"
mkdir -p "$cache/sources"

listed() { # DSC -> "SHA256  FILE" for each file it lists
    awk '/^Checksums-Sha256:/ { on = 1; next } on && /^ / { print $1 "  " $3; next } { on = 0 }' "$1"
}
# The files of FOLDER/DSC that do not match it, one a line; the .dsc itself
# when it is missing or lists nothing.
unmatched() { # FOLDER DSC
    [ -f "$1/$2" ] || { echo "$2"; return; }
    sums=$(listed "$1/$2")
    [ -n "$sums" ] || { echo "$2"; return; }
    checked=$(cd "$1" && printf '%s\n' "$sums" | LC_ALL=C sha256sum -c 2>/dev/null) || true
    printf '%s\n' "$checked" | sed -n 's/: FAILED.*//p'
}

# apt with its own sources, lists and cache, all in the user's cache.
apt_home=$cache/apt
private_apt() {
    apt-get -q -o "Dir::Etc::sourcelist=$apt_home/sources.list" -o "Dir::Etc::sourceparts=$apt_home/sources.list.d" \
        -o "Dir::State::lists=$apt_home/lists" -o "Dir::Cache=$apt_home/cache" -o APT::Sandbox::User=root "$@"
}
apt_ready=""
prepare_apt() {
    [ -z "$apt_ready" ] || return 0
    mkdir -p "$apt_home/sources.list.d" "$apt_home/lists/partial" "$apt_home/cache/archives/partial"
    rm -f "$apt_home/sources.list.d/"*
    list="" parts=""
    eval "$(apt-config shell list Dir::Etc::sourcelist/f parts Dir::Etc::sourceparts/d)"
    for file in "$list" "$parts"*.list; do
        [ ! -f "$file" ] || sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "$file"
    done >"$apt_home/sources.list"
    for file in "$parts"*.sources; do
        [ -f "$file" ] || continue
        # Each stanza that names deb among its types, as a deb-src one.
        awk 'function flush() { if (keep) printf "%s\n", stanza; stanza = ""; keep = 0 }
            /^[[:space:]]*$/ { flush(); next }
            /^Types:/ { for (i = 2; i <= NF; ++i) if ($i == "deb") keep = 1; $0 = "Types: deb-src" }
            { stanza = stanza $0 "\n" }
            END { flush() }' "$file" >"$apt_home/sources.list.d/${file##*/}"
    done
    # An index that fails leaves its error in the log; the fetch says
    # whether what it needs came.
    private_apt update >"$apt_home/update.log" 2>&1 || true
    apt_ready=yes
}
# What apt said went wrong, in a few words: the fetch's first error, else
# the update's, its address shortened to the file's name.
apt_failure() {
    { sed -n 's/^E: //p' "$apt_home/source.log"; sed -n 's/^[EW]: //p' "$apt_home/update.log"; } 2>/dev/null |
        head -n 1 | sed 's|Failed to fetch [^ ]*/\([^/ ]*\)  *|\1: |; s/%2[bB]/+/g; s/ *\[IP: [^]]*\]//; s/  */ /g'
}

linked=$("$here/linked.sh" "$map")
for source_version in $(printf '%s\n' "$linked" | awk '{ print $1 "=" $2 }' | LC_ALL=C sort -u); do
    source=${source_version%%=*}
    version=${source_version#*=}
    asks_for_source "$source" || continue
    dsc=${source}_${version#*:}.dsc
    kept=$cache/sources/${dsc%.dsc}
    mkdir -p "$kept"
    bad=$(unmatched "$kept" "$dsc")
    if [ -n "$bad" ] && [ -f "$kept/$dsc" ] && [ "$bad" != "$dsc" ]; then
        echo "release: refusing the cached $(printf '%s\n' "$bad" | paste -sd' ' -), which does not match $dsc; fetching it again" >&2
    fi
    if [ -n "$bad" ]; then
        (cd "$kept" && printf '%s\n' "$bad" | xargs rm -f)
        prepare_apt
        if ! (cd "$kept" && private_apt source --download-only "$source=$version" >"$apt_home/source.log" 2>&1) ||
            [ -n "$(unmatched "$kept" "$dsc")" ]; then
            echo "release: the source of $source $version, $dsc and the files it lists, is not to be had from this machine's apt sources ($(apt_failure)); NOTICES.txt says where it is" >&2
            continue
        fi
    fi
    files=$(printf '%s ' "$dsc" $(listed "$kept/$dsc" | awk '{ print $2 }'))
    for file in $files; do
        cp "$kept/$file" "$out/"
    done
    echo "$source $version ${files% }"
done
