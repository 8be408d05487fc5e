# Sourced by room.sh and room-as-root.sh: the roots the clean room is
# made of. mmdebstrap makes each, a Debian root of the essential packages,
# apt and what the build needs (dependencies.sh packages), in a folder
# ROOMS that keeps it as KEY.tar, named by its package list, beside
# KEY.packages and KEY.sha256, the sums it was made with; ROOMS/debs keeps
# the packages downloaded for the newest.
# shellcheck shell=bash
# The rules of every script here, which the pipes below rely on.
set -euo pipefail
# shellcheck source=packaging/archive.sh
. "$(dirname "${BASH_SOURCE[0]}")/archive.sh"

root_needs=$("$(dirname "${BASH_SOURCE[0]}")/../dependencies.sh" packages)

# unserved APT madison|policy LIST: the packages of LIST ("NAME VERSION" a
# line) that the private apt APT does not give at their version: in none
# of its versions (madison), or not as the one it would install (policy).
unserved() {
    local names offered
    names=$(cut -d' ' -f1 "$3")
    # shellcheck disable=SC2086 # one package a word
    offered=$(private_apt "$1" apt-cache "$2" $names)
    awk -v how="$2" 'how == "madison" && NR == FNR { gsub(/ /, ""); split($0, f, "|"); offered[f[1] " " f[2]] = 1 }
        how == "policy" && NR == FNR && /^[^ ].*:$/ { name = $1; sub(/:$/, "", name) }
        how == "policy" && NR == FNR && $1 == "Candidate:" { offered[name " " $2] = 1 }
        NR != FNR && !($0 in offered)' <(printf '%s\n' "$offered") "$3"
}

# root_packages TAR: its packages, "NAME VERSION" a line, as a .buildinfo
# names them.
root_packages() {
    local status
    status=$(tar -xOf "$1" ./var/lib/dpkg/status)
    awk -v arch="$room_arch" 'function out() { if (status ~ / installed$/)
            print name (a == arch || a == "all" ? "" : ":" a), version }
        /^Package: / { name = $2 } /^Architecture: / { a = $2 } /^Version: / { version = $2 }
        /^Status: / { status = $0 } /^$/ { out(); status = "" } END { out() }' <<<"$status" | sort
}

# kept_root ROOMS APT [VERSIONS]: a kept root whose bytes are those it was
# made with, and whose list is exactly VERSIONS or else holds what the
# build needs as APT would install it now; nothing if none is. One whose
# bytes changed is named and removed.
kept_root() {
    local rooms=$1 apt=$2 listed left
    for listed in "$rooms"/*.packages; do
        [[ -f ${listed%.packages}.sha256 ]] || continue
        if [[ -n ${3:-} ]]; then
            cmp -s "$listed" "$3" || continue
        else
            left=$(cut -d' ' -f1 "$listed" | comm -13 - <(printf '%s\n' "$root_needs"))
            [[ -z $left ]] || continue
            left=$(unserved "$apt" policy "$listed")
            [[ -z $left ]] || continue
        fi
        if ! (cd "$rooms" && sha256sum --quiet --strict -c "$(basename "$listed" .packages).sha256") >/dev/null 2>&1; then
            echo "Refusing the kept clean room ${listed%.packages}.tar: its bytes are not those it was made with" >&2
            rm -f "${listed%.packages}".*
            continue
        fi
        echo "${listed%.packages}.tar"
        return
    done
}

# kept_debs ROOMS APT: of the kept packages, only those that APT's signed
# index names byte for byte stay for a new root: apt takes a file of its
# cache by its name and size alone.
kept_debs() {
    local index sums
    index=$(private_apt "$2" apt-cache dumpavail)
    index=$(awk '/^Package: / { p = $2 } /^Version: / { v = $2; sub(/:/, "%3a", v) } /^Architecture: / { a = $2 }
        /^SHA256: / { print $2 "  " p "_" v "_" a ".deb" }' <<<"$index" | sort)
    sums=$(cd "$1/debs" && find . -maxdepth 1 -name '*.deb' -printf '%P\0' | xargs -0r sha256sum | sort)
    comm -23 <(printf '%s\n' "$sums") <(printf '%s\n' "$index") | cut -c67- | (cd "$1/debs" && xargs -r -d '\n' rm -f --)
}

# make_root VARIABLE MODE ROOMS SOURCES [VERSIONS]: a root made by
# mmdebstrap in MODE from the apt source lines SOURCES, of the archive's
# versions or exactly VERSIONS, kept in ROOMS, its tar's path put in the
# variable named VARIABLE. Only the newest two roots stay. No one else can
# reach the root while it is made, though its /tmp is anyone's to write:
# mmdebstrap makes it in a folder of this user's that only the root of
# mmdebstrap's user namespace may pass through besides (its group is that
# root's, this user's first subordinate gid), so apt fetches as that root
# rather than as _apt.
make_root() {
    local -n made_root=$1
    local mode=$2 rooms=$3 sources=$4 versions=${5:-} made making user subgids subgid packages key variant=apt include=$root_needs old tar
    made=$(mktemp "$rooms/new.XXXXXX")
    making=$(mktemp -d)
    removed_at_exit "$making"
    if [[ $mode == unshare && $EUID -ne 0 ]]; then
        user=$(id -un)
        subgids=$(getsubids -g "$user")
        read -r _ _ subgid _ <<<"$subgids"
        [[ $subgid =~ ^[0-9]+$ ]] || { echo "$0: getsubids names no subordinate gid of $user: $subgids" >&2; return 1; }
        unshare --map-root-user --map-groups="$subgid,1,1" chgrp 1 "$making"
        chmod 710 "$making"
    fi
    [[ -z $versions ]] || { variant=custom; include=$(tr ' ' = <"$versions"); }
    echo "Making a clean room: Debian $debian_release with ${include//$'\n'/, } and what they need (log: $rooms/make.log)"
    mkdir -p "$rooms/debs"
    # shellcheck disable=SC2016 # $1 is the root, as mmdebstrap's hooks get it
    if ! (cd "$rooms" && TMPDIR=$making mmdebstrap --mode="$mode" --variant="$variant" --include="${include//$'\n'/,}" \
        --format=tar --skip=essential/unlink --aptopt='Acquire::Languages "none"' --aptopt='APT::Sandbox::User "root"' \
        --setup-hook='mkdir -p "$1/var/cache/apt/archives"' \
        --setup-hook='sync-in debs /var/cache/apt/archives' --customize-hook='sync-out /var/cache/apt/archives debs.new' \
        "$debian_release" "$made" - <"$sources" >make.log 2>&1); then
        tail -n 20 "$rooms/make.log" >&2
        rm -rf "$made" "$rooms/debs.new"
        echo "$0: mmdebstrap could not make the root (log: $rooms/make.log)" >&2
        return 1
    fi
    rm -rf "$rooms/debs"
    mv "$rooms/debs.new" "$rooms/debs"
    packages=$(root_packages "$made")
    key=$(sha256sum <<<"$packages")
    key=${key:0:16}
    mv "$made" "$rooms/$key.tar"
    echo "$packages" >"$rooms/$key.packages"
    (cd "$rooms" && sha256sum "$key.tar" "$key.packages" >"$key.sha256")
    # shellcheck disable=SC2034 # the caller's variable
    made_root=$rooms/$key.tar
    old=$(find "$rooms" -maxdepth 1 -name '*.tar' -printf '%T@ %f\n' | sort -rn | tail -n +3 | cut -d' ' -f2)
    for tar in $old; do rm -f "$rooms/${tar%.tar}".*; done
}
