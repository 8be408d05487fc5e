#!/bin/bash
# The clean room every release file is built in: a Debian root of the
# essential packages, apt and what the build needs (dependencies.sh
# packages), made by mmdebstrap from the archives the machine's apt uses
# that Debian's archive key signs (archive.sh), entered with bubblewrap,
# without network or the caller's environment, in user namespaces; where
# they are refused, as root. Roots are kept, with the packages downloaded
# for the newest, in the user's cache; one release or verify at a time
# uses it.
#   room.sh check [--snapshot TIME] VERSIONS
#       the packages of VERSIONS ("NAME VERSION" a line) the archive no
#       longer serves at that version; status 1 if any
#   room.sh build [--snapshot TIME] [--versions VERSIONS] SOURCE FACTS
#       packaging/in-room.sh run in SOURCE in a root of the archive's
#       versions, or exactly VERSIONS, with SOURCE_DATE_EPOCH and TRIAL;
#       into FACTS, checked, what it learns (linked, build), the root's
#       packages, the time of the indices they were read from
#       (archive-time), the room's archives as lines of source packages
#       (sources) and the log (room.log), whose last lines go to standard
#       error if it fails
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=cmake/common.sh
. "$here/../cmake/common.sh"
# shellcheck source=packaging/archive.sh
. "$here/archive.sh"

# The packages of LIST the archive does not give at their version: in none of
# its versions (madison), or not as the one apt would install (policy).
unserved() { # madison|policy LIST
    local names offered
    names=$(cut -d' ' -f1 "$2")
    # shellcheck disable=SC2086 # one package a word
    offered=$(private_apt "$apt" apt-cache "$1" $names)
    awk -v how="$1" 'how == "madison" && NR == FNR { gsub(/ /, ""); split($0, f, "|"); offered[f[1] " " f[2]] = 1 }
        how == "policy" && NR == FNR && /^[^ ].*:$/ { name = $1; sub(/:$/, "", name) }
        how == "policy" && NR == FNR && $1 == "Candidate:" { offered[name " " $2] = 1 }
        NR != FNR && !($0 in offered)' <(printf '%s\n' "$offered") "$2"
}

# A root's packages, "NAME VERSION" a line, as a .buildinfo names them.
root_packages() { # TAR
    local status
    status=$(tar -xOf "$1" ./var/lib/dpkg/status)
    awk -v arch="$room_arch" 'function out() { if (status ~ / installed$/)
            print name (a == arch || a == "all" ? "" : ":" a), version }
        /^Package: / { name = $2 } /^Architecture: / { a = $2 } /^Version: / { version = $2 }
        /^Status: / { status = $0 } /^$/ { out(); status = "" } END { out() }' <<<"$status" | sort
}

# A kept root whose bytes are those it was made with, and whose list is
# exactly VERSIONS or else holds what the build needs, as apt would now.
cached_room() { # [VERSIONS]
    local listed left
    for listed in "$rooms"/*.packages; do
        [[ -f ${listed%.packages}.sha256 ]] || continue
        if [[ -n ${1:-} ]]; then
            cmp -s "$listed" "$1" || continue
        else
            left=$(cut -d' ' -f1 "$listed" | comm -13 - <(printf '%s\n' "$needed"))
            [[ -z $left ]] || continue
            left=$(unserved policy "$listed")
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

# Of the kept packages, only those the archive's signed index names byte
# for byte go into a new root: apt takes a file of its cache by its name
# and size alone.
checked_debs() {
    local index sums
    index=$(private_apt "$apt" apt-cache dumpavail)
    index=$(awk '/^Package: / { p = $2 } /^Version: / { v = $2; sub(/:/, "%3a", v) } /^Architecture: / { a = $2 }
        /^SHA256: / { print $2 "  " p "_" v "_" a ".deb" }' <<<"$index" | sort)
    sums=$(cd "$rooms/debs" && find . -maxdepth 1 -name '*.deb' -printf '%P\0' | xargs -0r sha256sum | sort)
    comm -23 <(printf '%s\n' "$sums") <(printf '%s\n' "$index") | cut -c67- | (cd "$rooms/debs" && xargs -r -d '\n' rm -f --)
}

# Makes a root with mmdebstrap in MODE from SOURCES, of the archive's versions
# or exactly VERSIONS, kept as KEY.tar beside its list and SHA-256.
make_room() { # MODE SOURCES [VERSIONS]
    local made packages variant=apt include=$needed old tar
    made=$(mktemp "$rooms/new.XXXXXX")
    [[ -z ${3:-} ]] || { variant=custom; include=$(tr ' ' = <"$3"); }
    echo "Making a clean room: Debian $debian_release with ${include//$'\n'/, } and what they need (log: $rooms/make.log)"
    mkdir -p "$rooms/debs"
    # shellcheck disable=SC2016 # $1 is the root, as mmdebstrap's hooks get it
    if ! (cd "$rooms" && mmdebstrap --mode="$1" --variant="$variant" --include="${include//$'\n'/,}" --format=tar \
        --skip=essential/unlink --aptopt='Acquire::Languages "none"' --setup-hook='mkdir -p "$1/var/cache/apt/archives"' \
        --setup-hook='sync-in debs /var/cache/apt/archives' --customize-hook='sync-out /var/cache/apt/archives debs.new' \
        "$debian_release" "$made" - <"$2" >make.log 2>&1); then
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
    room=$rooms/$key.tar
    # Only the newest two roots stay.
    old=$(find "$rooms" -maxdepth 1 -name '*.tar' -printf '%T@ %f\n' | sort -rn | tail -n +3 | cut -d' ' -f2)
    for tar in $old; do rm -f "$rooms/${tar%.tar}".*; done
}

# A uid and gid that no account or group of this machine has: in root's
# room the build runs as no one, whom no process outside can be.
unused_id() {
    local id=2000000000
    while getent passwd "$id" >/dev/null || getent group "$id" >/dev/null; do id=$((id + 1)); done
    echo "$id"
}

# Builds in the root TAR unpacked, SOURCE bound in, what it says in
# FACTS/room.log: in a session of its own, holding no descriptor but
# standard input, output and error, with no program that raises anyone's
# rights (setuid and setgid bits go, and no new rights can be had); as uid
# 1000 of bubblewrap's user namespace, or in MODE root, lent the source, as
# no one (setpriv). The facts it learns it writes in a folder of the root,
# of which only plain files come out, into FACTS: nothing it leaves there
# can lead a later write or copy elsewhere.
enter() { # MODE TAR SOURCE FACTS
    local root as=(--unshare-user --uid 1000 --gid 1000) drop=() id fd fact
    root=$(mktemp -d "${TMPDIR:-/tmp}/rachmonik-room.XXXXXX")
    removed_at_exit "$root"
    tar -C "$root" --exclude='./dev/*' -xf "$2"
    find "$root" -xdev -type f -perm /6000 -exec chmod ug-s {} +
    mkdir -p "$root/build/source" "$root/build/facts" "$root/build/home"
    if [[ $1 == root ]]; then
        id=$(unused_id)
        as=()
        drop=(setpriv --reuid="$id" --regid="$id" --clear-groups --no-new-privs)
        chown -R "$id:$id" "$3" "$root/build/facts" "$root/build/home"
        at_exit chown -R 0:0 "$3"
    fi
    (
        for fd in /proc/"$BASHPID"/fd/*; do
            fd=${fd##*/}
            [[ $fd -le 2 || ! -e /proc/$BASHPID/fd/$fd ]] || exec {fd}>&-
        done
        exec bwrap "${as[@]}" --new-session --unshare-ipc --unshare-pid --unshare-net --unshare-uts --die-with-parent \
            --bind "$root" / --dev /dev --proc /proc --bind "$3" /build/source --chdir /build/source \
            "${drop[@]}" /usr/bin/env -i PATH=/usr/bin:/bin:/usr/sbin:/sbin HOME=/build/home LC_ALL=C.UTF-8 TZ=UTC \
            SOURCE_DATE_EPOCH="${SOURCE_DATE_EPOCH:?}" TRIAL="${TRIAL:-}" /bin/bash -c 'umask 022 && exec packaging/in-room.sh /build/facts'
    ) >"$4/room.log" 2>&1
    for fact in linked build; do
        [[ ! -f $root/build/facts/$fact || -L $root/build/facts/$fact ]] || cp "$root/build/facts/$fact" "$4/"
    done
}

# What the room hands back, read against its form before anyone uses it:
# the facts, each line of its own form (the root's packages too, which come
# back with them from root's side), and the release, a folder of plain
# files. What is out of form is named, and stops the build.
checked() { # FACTS SOURCE
    local facts=$1 release=$2/build/release odd="" bad=0
    awk -v package="$debian_package_form" -v version="$debian_version_form" '
        function fail(form) { printf "%s: line %d of the room'\''s %s is not %s: %s\n", script, FNR, FILENAME, form, $0; bad = 1; exit 1 }
        FILENAME ~ /\/linked$/ && !(NF == 4 && $1 ~ package && $2 ~ version && $3 ~ package && $4 ~ version) {
            fail("a source package and its version, then a package and its version") }
        FILENAME ~ /\/packages$/ && !(NF == 2 && $1 ~ package && $2 ~ version) { fail("a package and its version") }
        FILENAME ~ /\/build$/ && !(/^Build-Architecture: [a-z0-9-]+$/ || /^Build-Release: [A-Za-z0-9 .\/()+_-]+$/) {
            fail("a Build-Architecture or Build-Release field") }
        END { if (bad) exit 1 }' script="$0" "$facts/linked" "$facts/packages" "$facts/build" >&2 || bad=1
    if [[ ! -d $release || -L $2/build || -L $release ]]; then
        echo "$0: the room left no folder build/release in its source, or a link for one" >&2
        bad=1
    else
        odd=$(find "$release" -mindepth 1 \( ! -type f -o ! -name '[A-Za-z0-9]*' -o -name '*[!A-Za-z0-9._+~-]*' \) -printf '%P\n')
    fi
    [[ -z $odd ]] || { echo "$0: the room's release holds ${odd//$'\n'/, }, which is no plain file" >&2; bad=1; }
    return "$bad"
}

# The build's last words, where it failed.
show_failure() { [[ $exit_status -eq 0 || ! -f $facts/room.log ]] || tail -n 20 "$facts/room.log" >&2; }

needed=$("$here/../dependencies.sh" packages)
apt="" versions=""
if [[ ${1:-} == --as-root ]]; then
    # Root, for a user refused user namespaces: the source, sources and
    # versions come as a tar, and the facts and release go back as one; what
    # it says goes to standard error.
    [[ $# -eq 3 && $2 =~ ^[0-9]+$ ]] || { echo "usage: $0 --as-root SOURCE_DATE_EPOCH TRIAL" >&2; exit 2; }
    export SOURCE_DATE_EPOCH=$2 TRIAL=$3
    work=$(mktemp -d)
    removed_at_exit "$work"
    tar -C "$work" -xf - --no-same-owner
    give_back() {
        local out=(facts)
        [[ -L $work/source/build || -L $work/source/build/release || ! -d $work/source/build/release ]] ||
            out+=(source/build/release)
        tar -C "$work" -cf - "${out[@]}" >&3
    }
    at_exit give_back
    exec 3>&1 1>&2
    mode=root source=$work/source facts=$work/facts rooms=$work/rooms sources=$work/sources
    mkdir "$rooms"
    [[ ! -f $work/versions ]] || versions=$work/versions
else
    action=${1:-}
    shift || :
    snapshot=""
    while [[ ${1:-} == --* ]]; do
        case $1 in
        --snapshot) snapshot=$2 ;;
        --versions) versions=$2 ;;
        *) break ;;
        esac
        shift 2
    done
    cache=$(user_cache)
    rooms=$cache/rooms
    mkdir -p "$rooms/debs"
    lock_cache "$cache"
    apt=$cache/apt/${snapshot:+snapshot-}deb
    archive_update "$apt" "$snapshot"
    sources=$apt/sources.list
    case $action:$# in
    check:1)
        left=$(unserved madison "$1")
        [[ -z $left ]] || { printf '%s\n' "$left"; exit 1; }
        exit
        ;;
    build:2) ;;
    *)
        echo "usage: $0 check [--snapshot TIME] VERSIONS | build [--snapshot TIME] [--versions VERSIONS] SOURCE FACTS" >&2
        exit 2
        ;;
    esac
    source=$(cd "$1" && pwd)
    facts=$(cd "$2" && pwd)
    mode=unshare
    refusal=$(mmdebstrap --unshare-helper /bin/true 2>&1 && bwrap --unshare-user --bind / / /bin/true 2>&1) ||
        { mode=root; echo "User namespaces are refused here (${refusal##*$'\n'}): the clean room is made and entered as root"; }
fi

if [[ $mode == root && $EUID -ne 0 ]]; then
    # Root reads and writes nothing of this user's: it gets the source, and
    # gives the release back, through pipes.
    stream=$(mktemp -d)
    removed_at_exit "$stream"
    mkdir "$stream/in" "$stream/in/facts" "$stream/out"
    cp "$sources" "$stream/in/sources"
    [[ -z $versions ]] || cp "$versions" "$stream/in/versions"
    cp -a "$source" "$stream/in/source"
    at_exit show_failure
    status=0
    # shellcheck disable=SC2310 # as_root runs one command, whose status is the pipe's
    tar -C "$stream/in" -cf - . | as_root "$here/room.sh" --as-root "${SOURCE_DATE_EPOCH:?}" "${TRIAL:-}" |
        tar -C "$stream/out" -xf - || status=$?
    [[ ! -d $stream/out/facts ]] || cp -r "$stream/out/facts/." "$facts/"
    [[ ! -d $stream/out/source/build ]] || cp -r "$stream/out/source/build" "$source/"
    [[ $status -eq 0 ]] || exit "$status"
else
    room=$(cached_room "$versions")
    if [[ -n $room ]]; then
        echo "Using the clean room $room"
        touch "$room"
    else
        [[ -z $apt ]] || checked_debs
        make_room "$mode" "$sources" "$versions"
    fi
    echo "Building in the clean room"
    at_exit show_failure
    enter "$mode" "$room" "$source" "$facts"
    cp "${room%.tar}.packages" "$facts/packages"
fi
# Root's side of the pipes hands back; the user's side checks, and adds
# what it knows itself: the time of the indices the room's versions were
# read from, and the room's archives, as lines of source packages.
[[ -n $apt ]] || exit 0
checked "$facts" "$source"
archive_time "$apt" >"$facts/archive-time"
sed 's/^deb /deb-src /' "$sources" >"$facts/sources"
