#!/bin/bash
# The build in a clean room: the root TAR unpacked into a temporary
# folder, SOURCE bound in, and packaging/in-room.sh run there with
# bubblewrap, in namespaces of its own and a session of its own, without
# network, holding no descriptor but standard input, output and error,
# with nothing of the caller's environment and no program that raises
# anyone's rights (setuid and setgid bits go, and no new rights can be
# had). In MODE unshare it runs as uid 1000 of bubblewrap's user
# namespace; in MODE root, run by root, it is lent the source and runs as
# a uid and gid that no account or group of this machine has, whom no
# process outside can be. The root is unpacked in a folder that only its
# maker can enter, as its /tmp is anyone's to write. What the build says
# goes to FACTS/room.log. The facts it learns it writes in a folder of the
# root, of which only plain files come out into FACTS, so nothing it
# leaves there can lead a later write or copy elsewhere.
# Usage: packaging/enter.sh unshare|root TAR SOURCE FACTS
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=cmake/common.sh
. "$here/../cmake/common.sh"
[[ $# -eq 4 && ($1 == unshare || $1 == root) ]] || { echo "usage: $0 unshare|root TAR SOURCE FACTS" >&2; exit 2; }
mode=$1 tar=$2 source=$3 facts=$4

# No account or group has it, and no user may map it into a namespace of
# their own (subordinate ids).
unused_id() {
    local id=2000000000
    # shellcheck disable=SC2310 # a test, each of whose statuses is an answer
    while getent passwd "$id" >/dev/null || getent group "$id" >/dev/null || subordinate "$id"; do id=$((id + 1)); done
    echo "$id"
}
subordinate() { # ID: whether a range of /etc/subuid or /etc/subgid holds it
    local ranges=() file
    for file in /etc/subuid /etc/subgid; do [[ ! -f $file ]] || ranges+=("$file"); done
    [[ ${#ranges[@]} -ne 0 ]] || return 1
    awk -F: -v id="$1" '$2 <= id && id < $2 + $3 { found = 1 } END { exit !found }' "${ranges[@]}"
}

box=$(mktemp -d "${TMPDIR:-/tmp}/rachmonik-room.XXXXXX")
removed_at_exit "$box"
root=$box/root
mkdir "$root"
tar -C "$root" --exclude='./dev/*' -xf "$tar"
chmod 755 "$root"
find "$root" -xdev -type f -perm /6000 -exec chmod ug-s {} +
mkdir -p "$root/build/source" "$root/build/facts" "$root/build/home"
as=(--unshare-user --uid 1000 --gid 1000)
drop=()
if [[ $mode == root ]]; then
    id=$(unused_id)
    as=()
    drop=(setpriv --reuid="$id" --regid="$id" --clear-groups --no-new-privs)
    chown -R "$id:$id" "$source" "$root/build/facts" "$root/build/home"
    at_exit chown -R 0:0 "$source"
fi
(
    for fd in /proc/"$BASHPID"/fd/*; do
        fd=${fd##*/}
        [[ $fd -le 2 || ! -e /proc/$BASHPID/fd/$fd ]] || exec {fd}>&-
    done
    exec bwrap "${as[@]}" --new-session --unshare-ipc --unshare-pid --unshare-net --unshare-uts --die-with-parent \
        --bind "$root" / --dev /dev --proc /proc --bind "$source" /build/source --chdir /build/source \
        "${drop[@]}" /usr/bin/env -i PATH=/usr/bin:/bin:/usr/sbin:/sbin HOME=/build/home LC_ALL=C.UTF-8 TZ=UTC \
        SOURCE_DATE_EPOCH="${SOURCE_DATE_EPOCH:?}" TRIAL="${TRIAL:-}" /bin/bash -c 'umask 022 && exec packaging/in-room.sh /build/facts'
) >"$facts/room.log" 2>&1
for fact in linked build; do
    [[ ! -f $root/build/facts/$fact || -L $root/build/facts/$fact ]] || cp "$root/build/facts/$fact" "$facts/"
done
