#!/bin/bash
# Root's side of the clean room, for a user whom the kernel refuses user
# namespaces: room.sh runs it through sudo. It reads and writes nothing of
# the user's. The source, the room's apt source lines (sources) and the
# versions wanted, if any (versions), come on standard input as a tar; it
# makes a root of its own in a temporary folder, keeping nothing, builds
# in it as no one (enter.sh), and gives back on standard output, as a tar,
# the facts, the root's packages among them, and the release the build
# left. What it says goes to standard error.
# Usage: packaging/room-as-root.sh SOURCE_DATE_EPOCH TRIAL <IN.tar >OUT.tar
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=cmake/common.sh
. "$here/../cmake/common.sh"
# shellcheck source=packaging/roots.sh
. "$here/roots.sh"
[[ $# -eq 2 && $1 =~ ^[0-9]+$ ]] || { echo "usage: $0 SOURCE_DATE_EPOCH TRIAL <IN.tar >OUT.tar" >&2; exit 2; }
export SOURCE_DATE_EPOCH=$1 TRIAL=$2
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

versions=""
[[ ! -f $work/versions ]] || versions=$work/versions
mkdir -p "$work/rooms" "$work/facts"
room=""
make_root room root "$work/rooms" "$work/sources" "$versions"
echo "Building in the clean room"
"$here/enter.sh" root "$room" "$work/source" "$work/facts"
cp "${room%.tar}.packages" "$work/facts/packages"
