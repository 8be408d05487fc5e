#!/bin/bash
# make install and make uninstall. CMake's install rules lay the files out
# in a scratch folder, as the clone's owner, from their build; install
# copies them to DESTDIR/PREFIX and uninstall removes exactly those. So root
# writes nothing into someone else's clone, and uninstall needs no record.
# Usage: [DESTDIR=...] scripts/install.sh install|uninstall PREFIX
set -euo pipefail
source=$(cd "$(dirname "$0")/.." && pwd)
. "$source/scripts/lib.sh"
# The usual modes whatever the caller's umask: sudo keeps a strict one.
umask 022
[[ $# -eq 2 && ($1 == install || $1 == uninstall) ]] || { echo "usage: $0 install|uninstall PREFIX" >&2; exit 2; }
prefix=$2 destination=${DESTDIR:-}/
# The install rules resolve a relative prefix against one folder and strip
# at another; a . or .. would lead them out of DESTDIR and the checks below,
# and a line end would split a path in two.
shown=$(escaped "$prefix")
[[ $prefix == /* && /$prefix/ != */../* && /$prefix/ != */./* && $prefix$destination != *[[:cntrl:]]* ]] || {
    echo "install: PREFIX must be an absolute path without . or .., and neither it nor DESTDIR a control character, not $shown" >&2
    exit 2
}
# One name for each folder, as the install rules write it.
prefix=$(tr -s / <<<"$prefix")
owner=$(stat -c %U "$source")
as_owner=()
if [[ $EUID -eq 0 && $owner != root ]]; then
    # Root's TMPDIR may be root's alone, as libpam-tmpdir makes it.
    as_owner=(runuser -u "$owner" -- env -u TMPDIR)
    # The owner may lack the right to install what the build needs.
    "$source/dependencies.sh" program
fi
# A make of its own, not a part of the make that called this.
"${as_owner[@]}" env -u MAKEFLAGS -u MAKELEVEL make --no-print-directory -C "$source" program
stage=$("${as_owner[@]}" mktemp -d)
at_exit rm -rf --one-file-system -- "$stage"
"${as_owner[@]}" env DESTDIR="$stage" cmake --install "$source/build/native" --prefix "$prefix" >/dev/null
# What is checked and copied is a copy of this user's, which the owner
# cannot change once it is checked.
lists="" && scratch lists
laid_out=$lists/laid-out
mkdir "$laid_out"
"${as_owner[@]}" tar -C "$stage" -cf - . | tar -C "$laid_out" -xpf - --no-same-owner

# What the owner's build laid out is checked before anything of it is
# copied or removed, by root too: under PREFIX, folders and plain files,
# plainly named below it, the files for the program, of the usual modes. Anything
# else stops it, as does a folder that leads out of DESTDIR, one of PREFIX
# that may not be written, and what stands where install puts a file or
# folder, which is
# someone's: but a file or a link where a file goes, and a folder or a
# link to one where a folder goes.
inside=$(realpath -m -- "$destination")
(cd "$laid_out" && find . -mindepth 1 -printf '%y %m %p\0') >"$lists/entries"
under=.${prefix%/}
while IFS= read -r -d '' entry; do
    read -r kind mode _ <<<"$entry"
    path=${entry#"$kind $mode "}
    name=${path##*/}
    there=$destination$path
    placed=$(escaped "${DESTDIR:-}${path#.}")
    ours=
    [[ $path != "$under" && $path != "$under"/* ]] || ours=yes
    [[ $kind == d && $mode == 755 && ($under == "$path" || $under == "$path"/* || $path == "$under"/*) ]] ||
        [[ $kind == f && ($mode == 755 || $mode == 644) && $path == "$under"/* && ($name == rachmonik || $name == rachmonik.*) ]] ||
        { path=$(escaped "${path#.}"); echo "install: the build's install rules lay out $path ($kind, mode $mode), which is none of the program's files and folders under $shown" >&2; exit 1; }
    [[ -z $ours || ${path#"$under"} != *[![:alnum:]._/-]* ]] ||
        { path=$(escaped "${path#.}"); echo "install: the build's install rules lay out $path, which is not plainly named" >&2; exit 1; }
    # shellcheck disable=SC2312 # a realpath that fails leads nowhere inside: refused
    [[ -z ${DESTDIR:-} || $kind != d || ! -d $there || $(realpath -- "$there")/ == "${inside%/}"/* ]] ||
        { echo "install: $placed leads out of DESTDIR, and nothing is done" >&2; exit 1; }
    [[ ! (-e $there || -L $there) || ($kind == d && -d $there) || ($kind == f && (-L $there || -f $there)) ]] ||
        { echo "install: $placed is in the way, and is left as it is" >&2; exit 1; }
    [[ -z $ours || $kind != d || ! -d $there || -w $there ]] ||
        { echo "install: $placed may not be written, and nothing is done" >&2; exit 1; }
done <"$lists/entries"
(cd "$laid_out" && find . ! -type d -print0 | LC_ALL=C sort -z) >"$lists/files"

if [[ $1 == install ]]; then
    # Only the files: the folders they need are made as any new folder is,
    # and those that exist keep their owner and mode; links to folders
    # are gone through.
    mkdir -p -- "$destination"
    tar -C "$laid_out" -cf - --no-recursion --null -T "$lists/files" | tar -C "$destination" -xf - --no-same-owner
fi
while IFS= read -r -d '' file; do
    placed=$(escaped "${DESTDIR:-}${file#.}")
    if [[ $1 == install ]]; then
        echo "installed $placed"
    elif [[ -e $destination$file || -L $destination$file ]]; then
        rm -f -- "$destination$file"
        echo "removed $placed"
    fi
done <"$lists/files"
