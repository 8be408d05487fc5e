#!/bin/bash
# The clean room every release file is built in: a Debian root that
# mmdebstrap makes from the archives this machine's apt uses (archive.sh),
# holding the essential packages, apt, and what the build needs
# (dependencies.sh packages), nothing else. Roots are kept as tarballs in
# the user's cache, keyed by their exact package list, and used again while
# the archive still gives every one of their packages the same version; the
# packages downloaded for them are kept too. Making and entering a root takes
# root (sudo); the build inside runs as the invoking user, with an
# environment of its own, so what it makes stays theirs and nothing of the
# caller's environment reaches it.
#   room.sh check [--snapshot TIME] VERSIONS
#       the packages of VERSIONS ("PACKAGE:ARCH VERSION" a line) whose
#       version the archive no longer serves, one a line; status 1 if any
#   room.sh build [--snapshot TIME] [--versions VERSIONS] SOURCE FACTS
#       runs packaging/in-room.sh in a root, with SOURCE (the source
#       folder, where the build goes) as /build/source and FACTS (where it
#       writes what it learns of the root) as /build/facts; without
#       VERSIONS, a root of the archive's versions, else of exactly those.
#       Passes SOURCE_DATE_EPOCH and TRIAL in. What the build says goes to
#       FACTS/room.log, its last lines to standard error if it fails; the
#       time of the archive's indices the root's versions were read from
#       to FACTS/archive-time.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=cmake/common.sh
. "$here/../cmake/common.sh"
# shellcheck source=packaging/archive.sh
. "$here/archive.sh"
# What the tools print is read, and sorted, in their untranslated words.
export LC_ALL=C

# What the root holds besides the essential set and apt, named where the
# doors that build install it.
room_packages() { "$here/../dependencies.sh" packages; }

# "NAME VERSION" a line for the packages the archive holds in any version,
# as the private apt reads them; every version with --all, else the one apt
# would install.
archive_versions() { # [--all] NAME...
    local all=""
    [[ $1 != --all ]] || { all=yes; shift; }
    if [[ -n $all ]]; then
        archive_apt apt-cache madison "$@" | awk -F'|' '{ gsub(/ /, "", $1); gsub(/ /, "", $2); print $1, $2 }'
    else
        archive_apt apt-cache policy "$@" | awk '/^[^ ].*:$/ { name = $1; sub(/:$/, "", name) }
            $1 == "Candidate:" && $2 != "(none)" { print name, $2 }'
    fi
}

# The packages of a list, "PACKAGE:ARCH VERSION" a line, that the archive
# does not give that version: with --all in none of its versions, else not
# as the version apt would install.
unserved() { # [--all] LIST
    local all=() list names offered
    [[ $1 != --all ]] || { all=(--all); shift; }
    list=$1
    names=$(sed 's/:[^ ]* .*//' "$list" | sort -u)
    # shellcheck disable=SC2086 # one package name a word
    offered=$(archive_versions "${all[@]}" $names | sort -u)
    awk 'NR == FNR { offered[$1 " " $2] = 1; next }
        { name = $1; sub(/:.*/, "", name) } !((name " " $2) in offered)' <(printf '%s\n' "$offered") "$list"
}

key_of() { sha256sum <"$1" | cut -c1-16; }

# A cached root whose every package the archive still gives as the version
# it holds, or one whose list is exactly VERSIONS; nothing when none is.
cached_room() { # [VERSIONS]
    local listed left
    for listed in "$rooms"/*.packages; do
        [[ -f $listed && -f ${listed%.packages}.tar ]] || continue
        if [[ -n ${1:-} ]]; then
            cmp -s "$listed" "$1" || continue
        else
            left=$(unserved "$listed")
            [[ -z $left ]] || continue
        fi
        echo "${listed%.packages}.tar"
        return
    done
}

# Makes a root with mmdebstrap, as root, into $tar; the tarball and the
# downloads stay the user's. With VERSIONS, apt is pinned to exactly those.
make_room() { # [VERSIONS]
    local made=$rooms/new.tar listed=$rooms/new.packages hooks=() packages
    mkdir -p "$rooms/debs"
    room_sources deb "${snapshot:-}" >"$rooms/sources.list"
    if [[ -n ${1:-} ]]; then
        awk '{ name = $1; sub(/:.*/, "", name); printf "Package: %s\nPin: version %s\nPin-Priority: 1001\n\n", name, $2 }' \
            "$1" >"$rooms/pins"
        # shellcheck disable=SC2016 # $1 is the root, as mmdebstrap's hooks get it
        hooks+=(--setup-hook="mkdir -p \"\$1/etc/apt/preferences.d\" && cp '$rooms/pins' \"\$1/etc/apt/preferences.d/pins\""
            --customize-hook='rm "$1/etc/apt/preferences.d/pins"')
    fi
    packages=$(room_packages)
    echo "Making a clean room: Debian $debian_release with ${packages//$'\n'/, } and what they need (log: $rooms/make.log)"
    # shellcheck disable=SC2016 # $1 is the root, as mmdebstrap's hooks get it
    if ! as_root mmdebstrap --mode=root --variant=apt --include="${packages//$'\n'/,}" \
        --skip=essential/unlink --aptopt='Acquire::Languages "none"' \
        --setup-hook="mkdir -p \"\$1/var/cache/apt/archives\" && cp -a '$rooms/debs/.' \"\$1/var/cache/apt/archives/\"" \
        "${hooks[@]}" \
        --customize-hook="cp -a \"\$1\"/var/cache/apt/archives/*.deb '$rooms/debs/'" \
        --customize-hook="chroot \"\$1\" dpkg-query -W -f='\${Package}:\${Architecture} \${Version}\\n' >'$listed.raw'" \
        "$debian_release" "$made" - <"$rooms/sources.list" >"$rooms/make.log" 2>&1; then
        tail -n 20 "$rooms/make.log" >&2
        echo "$0: mmdebstrap could not make the root (log: $rooms/make.log)" >&2
        return 1
    fi
    as_root chown -R --reference="$rooms" "$rooms"
    LC_ALL=C sort "$listed.raw" >"$listed"
    rm "$listed.raw"
    tar=$rooms/$(key_of "$listed").tar
    mv "$made" "$tar"
    mv "$listed" "${tar%.tar}.packages"
}

# Roots and downloads no longer needed: only the newest two roots stay,
# and the packages they hold.
prune() {
    local old kept
    old=$(find "$rooms" -maxdepth 1 -name '*.tar' -printf '%T@ %p\n' | sort -rn | tail -n +3 | cut -d' ' -f2-)
    while read -r old_tar; do
        [[ -z $old_tar ]] || rm -f "$old_tar" "${old_tar%.tar}.packages"
    done <<<"$old"
    kept=$(cat "$rooms"/*.packages | awk '{ name = $1; arch = $1; sub(/:.*/, "", name); sub(/.*:/, "", arch)
        version = $2; sub(/:/, "%3a", version); print name "_" version "_" arch ".deb" }')
    for deb in "$rooms"/debs/*.deb; do
        [[ ! -f $deb ]] || grep -qxF "${deb##*/}" <<<"$kept" || rm -f "$deb"
    done
}

# The build inside the root, as root: the root unpacked into a temporary
# folder, the source copied in, the build run there as the invoking user,
# and what it made copied out, its release folder and its facts. Nothing
# is mounted: the root's own device nodes serve, and nothing of the build
# reads /proc, so nothing can stay mounted after it, even in a chroot where
# no mount namespace could keep it private.
enter() { # TAR SOURCE FACTS UID:GID SOURCE_DATE_EPOCH TRIAL
    local tar=$1 source=$2 facts=$3 owner=$4 root status=0
    root=$(mktemp -d "${TMPDIR:-/tmp}/rachmonik-room.XXXXXX")
    at_exit "rm -rf --one-file-system '$root'"
    tar -C "$root" -xf "$tar"
    mkdir -p "$root/build/facts" "$root/build/home"
    cp -a "$source" "$root/build/source"
    chown -R "$owner" "$root/build"
    chroot --userspec="$owner" "$root" /usr/bin/env -i PATH=/usr/bin:/bin:/usr/sbin:/sbin HOME=/build/home \
        LC_ALL=C.UTF-8 TZ=UTC SOURCE_DATE_EPOCH="$5" TRIAL="$6" \
        /bin/bash -c 'umask 022 && cd /build/source && exec packaging/in-room.sh /build/facts' || status=$?
    cp -a "$root/build/facts/." "$facts/"
    chown -R --reference="$facts" "$facts"
    if [[ -d $root/build/source/build/release ]]; then
        mkdir -p "$source/build"
        cp -a "$root/build/source/build/release" "$source/build/"
        chown -R --reference="$source" "$source/build"
    fi
    return "$status"
}

if [[ ${1:-} == --enter ]]; then
    shift
    enter "$@"
    exit
fi

cache=$(user_cache)
rooms=$cache/rooms
at_exit "hand_over '$cache'"

action=${1:-}
shift || :
snapshot="" versions=""
while [[ ${1:-} == --* ]]; do
    case $1 in
    --snapshot) snapshot=$2 ;;
    --versions) versions=$2 ;;
    *) break ;;
    esac
    shift 2
done
mkdir -p "$rooms"
archive_update "$cache/apt/${snapshot:+snapshot-}deb" deb "$snapshot"

case $action in
check)
    [[ $# -eq 1 ]] || { echo "usage: $0 check [--snapshot TIME] VERSIONS" >&2; exit 2; }
    left=$(unserved --all "$1")
    [[ -z $left ]] || { printf '%s\n' "$left"; exit 1; }
    ;;
build)
    [[ $# -eq 2 ]] || { echo "usage: $0 build [--snapshot TIME] [--versions VERSIONS] SOURCE FACTS" >&2; exit 2; }
    source=$(cd "$1" && pwd)
    facts=$(cd "$2" && pwd)
    tar=$(cached_room "$versions")
    if [[ -n $tar ]]; then
        echo "Using the clean room $tar"
        touch "$tar"
    else
        make_room "$versions"
        if [[ -n $versions ]] && ! cmp -s "${tar%.tar}.packages" "$versions"; then
            diff "$versions" "${tar%.tar}.packages" | sed -n 's/^< /recorded: /p; s/^> /in the root: /p' >&2
            rm -f "$tar" "${tar%.tar}.packages"
            echo "$0: apt did not make the root of exactly the recorded versions" >&2
            exit 1
        fi
        prune
    fi
    user=$(invoking_user)
    uid=$(id -u "$user")
    gid=$(id -g "$user")
    archive_time >"$facts/archive-time"
    echo "Building in the clean room"
    if ! as_root "$here/room.sh" --enter "$tar" "$source" "$facts" "$uid:$gid" "${SOURCE_DATE_EPOCH:?}" "${TRIAL:-}" \
        >"$facts/room.log" 2>&1; then
        tail -n 20 "$facts/room.log" >&2
        exit 1
    fi
    ;;
*)
    echo "usage: $0 check|build ..." >&2
    exit 2
    ;;
esac
