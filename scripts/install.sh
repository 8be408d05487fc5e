#!/bin/bash
# make install and make uninstall. CMake's install rules lay the files out in
# a scratch folder, as the clone's owner, from their build; install copies
# them to DESTDIR/PREFIX and uninstall removes exactly those. So root writes
# nothing into someone else's clone, and uninstall needs no record.
# Usage: [DESTDIR=...] packaging/install.sh install|uninstall PREFIX
set -euo pipefail
# The usual modes (755, 644) whatever the caller's umask: sudo keeps a strict one.
umask 022
usage() { echo "usage: $0 install|uninstall PREFIX" >&2; exit 2; }
[[ $# -eq 2 ]] || usage
case $1 in install | uninstall) ;; *) usage ;; esac
action=$1
prefix=$2
# The install rules resolve a relative prefix against one folder and strip
# at another; a . or .. would lead them out of DESTDIR and the check below.
[[ $prefix == /* && /$prefix/ != */../* && /$prefix/ != */./* ]] ||
    { echo "install: PREFIX must be an absolute path without . or .., not $prefix" >&2; exit 2; }
source=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=scripts/lib.sh
. "$source/scripts/lib.sh"
destination=${DESTDIR:-}/

owner=$(stat -c %U "$source")
as_owner=()
if [[ $EUID -eq 0 && $owner != root ]]; then
    as_owner=(runuser -u "$owner" --)
    # The owner may lack the right to install what the build needs.
    "$source/dependencies.sh" program
fi
# A make of its own, not a part of the make that called this.
"${as_owner[@]}" env -u MAKEFLAGS -u MAKELEVEL make --no-print-directory -C "$source" program

stage=$("${as_owner[@]}" mktemp -d)
removed_at_exit "$stage"
"${as_owner[@]}" env DESTDIR="$stage" cmake --install "$source/build/native" --prefix "$prefix" >/dev/null

# What the owner's build laid out is checked before anything of it is
# copied or removed, by root too: under PREFIX, folders and plain files
# named for the program, of the usual modes. Anything else stops it.
scratch=$(mktemp -d)
removed_at_exit "$scratch"
(cd "$stage" && find . -mindepth 1 -printf '%y %m %p\0') >"$scratch/laid-out"
under=.${prefix%/}
while IFS= read -r -d '' entry; do
    read -r kind mode _ <<<"$entry"
    path=${entry#"$kind $mode "}
    name=${path##*/}
    if [[ $kind == d && $mode == 755 && ($under == "$path" || $under == "$path"/* || $path == "$under"/*) ]] ||
        [[ $kind == f && ($mode == 755 || $mode == 644) && $path == "$under"/* && ($name == rachmonik || $name == rachmonik.*) ]]; then
        continue
    fi
    printf -v path '%q' "${path#.}"
    echo "install: the build's install rules lay out $path ($kind, mode $mode), which is none of the program's files and folders under $prefix" >&2
    exit 1
done <"$scratch/laid-out"
files=$(cd "$stage" && find . ! -type d | LC_ALL=C sort)

case $action in
install)
    # Owned by whoever installs; folders that exist keep their owner and mode.
    mkdir -p "$destination"
    tar -C "$stage" -cf - . | tar -C "$destination" -xf - --no-same-owner --no-overwrite-dir
    while read -r file; do
        echo "installed ${DESTDIR:-}${file#.}"
    done <<<"$files"
    ;;
uninstall)
    while read -r file; do
        if [[ -e $destination$file || -L $destination$file ]]; then
            rm -f "$destination$file"
            echo "removed ${DESTDIR:-}${file#.}"
        fi
    done <<<"$files"
    ;;
*) usage ;;
esac
