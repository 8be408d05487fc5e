#!/bin/bash
# The clean room every release file is built in: a root of Debian's
# archives (roots.sh), made from the archives the machine's apt uses that
# Debian's archive key signs (archive.sh), and entered without network or
# the caller's environment (enter.sh), in user namespaces; where the
# kernel refuses them, root makes and enters it (room-as-root.sh). Roots
# are kept, with the packages downloaded for the newest, in the user's
# cache; one release or verify at a time uses it.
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
# shellcheck source=packaging/roots.sh
. "$here/roots.sh"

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
cache=$(user_cache)
rooms=$cache/rooms
mkdir -p "$rooms/debs"
lock_cache "$cache"
apt=$cache/apt/${snapshot:+snapshot-}deb
archive_update "$apt" "$snapshot"
sources=$apt/sources.list
case $action:$# in
check:1)
    left=$(unserved "$apt" madison "$1")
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

at_exit show_failure
if [[ $mode == root && $EUID -ne 0 ]]; then
    # Root reads and writes nothing of this user's: it gets the source, and
    # gives the release back, through pipes.
    stream=$(mktemp -d)
    removed_at_exit "$stream"
    mkdir "$stream/in" "$stream/in/facts" "$stream/out"
    cp "$sources" "$stream/in/sources"
    [[ -z $versions ]] || cp "$versions" "$stream/in/versions"
    cp -a "$source" "$stream/in/source"
    status=0
    # shellcheck disable=SC2310 # as_root runs one command, whose status is the pipe's
    tar -C "$stream/in" -cf - . | as_root "$here/room-as-root.sh" "${SOURCE_DATE_EPOCH:?}" "${TRIAL:-}" |
        tar -C "$stream/out" -xf - || status=$?
    [[ ! -d $stream/out/facts ]] || cp -r "$stream/out/facts/." "$facts/"
    [[ ! -d $stream/out/source/build ]] || cp -r "$stream/out/source/build" "$source/"
    [[ $status -eq 0 ]] || exit "$status"
else
    room=$(kept_root "$rooms" "$apt" "$versions")
    if [[ -n $room ]]; then
        echo "Using the clean room $room"
        touch "$room"
    else
        kept_debs "$rooms" "$apt"
        make_root room "$mode" "$rooms" "$sources" "$versions"
    fi
    echo "Building in the clean room"
    "$here/enter.sh" "$mode" "$room" "$source" "$facts"
    cp "${room%.tar}.packages" "$facts/packages"
fi
# What the room handed back is checked; what the user's side knows itself
# is added: the time of the indices the room's versions were read from,
# and the room's archives, as lines of source packages.
checked "$facts" "$source"
archive_time "$apt" >"$facts/archive-time"
sed 's/^deb /deb-src /' "$sources" >"$facts/sources"
