#!/bin/sh
# The files of Rachmonik's source, one a line, relative to its top folder:
# what the source archive holds, and what the checks copy to build from a
# clone of their own. In a git checkout, the files of the commit (those git
# tracks; untracked ones never); elsewhere, such as in an unpacked source
# archive, every file of the top-level entries below.
#   packaging/sources.sh            the list
#   packaging/sources.sh DEST       copies them into the folder DEST, keeping
#                                   their modes; a listed file missing fails
#   packaging/sources.sh --changed  in a git checkout, the listed files whose
#                                   content differs from the commit, each
#                                   with how; nothing elsewhere
set -eu
top=$(cd "$(dirname "$0")/.." && pwd -P)
entries="CMakeLists.txt CMakePresets.json HACKING.md LICENSE Makefile README.md Untitled1.cpp dependencies.sh
    bench cmake packaging resources tests"
. "$top/cmake/common.sh"

case ${1:-} in
"")
    cd "$top"
    if own_checkout "$top"; then
        git ls-files --cached -- $entries
    else
        find $entries -type f
    fi | LC_ALL=C sort -u
    ;;
--changed)
    own_checkout "$top" || exit 0
    git -C "$top" status --porcelain --untracked-files=no -- $entries | while read -r how file; do
        case $how in
        D*|*D) echo "$file (missing)" ;;
        *) echo "$file (changed)" ;;
        esac
    done
    ;;
*)
    dest=$(cd "$1" && pwd)
    list=$(mktemp)
    at_exit "rm -f '$list' '$list.tar'"
    "$0" >"$list"
    # tar stops with an error at a listed file it cannot read; no pipe
    # hides its status.
    tar -C "$top" -cf "$list.tar" -T "$list"
    tar -C "$dest" -xf "$list.tar"
    rm -f "$list.tar"
    ;;
esac
