#!/bin/sh
# The files of Rachmonik's source, one a line, relative to its top folder:
# what the source archive holds, and what the checks copy to build from a
# clone of their own. In a git checkout, every file of the commit (those
# git tracks; untracked ones never); elsewhere, such as in an unpacked
# source archive, every file but the build folder. Left out either way:
# .ci, the configuration of the project's own CI service, which builds
# nothing and means nothing to whoever unpacks the archive.
#   packaging/sources.sh            the list
#   packaging/sources.sh DEST       copies them into the folder DEST, keeping
#                                   their modes; a listed file missing fails,
#                                   unless TRIAL is set: a trial packs the
#                                   work tree as it stands
#   packaging/sources.sh --changed  in a git checkout, the listed files whose
#                                   content differs from the commit, each
#                                   with how; nothing elsewhere
# git failing, or refusing a checkout, stops it with git's words.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd -P)
. "$top/cmake/common.sh"
left_out=':(exclude).ci'

case ${1:-} in
"")
    cd "$top"
    # Each command's status is its own, outside any pipe.
    if own_checkout "$top"; then
        files=$(git ls-files --cached -- . "$left_out")
    else
        files=$(find . -path ./build -prune -o -path ./.ci -prune -o -type f -print | sed 's|^\./||')
    fi
    printf '%s\n' "$files" | LC_ALL=C sort -u
    ;;
--changed)
    own_checkout "$top" || exit 0
    status=$(git -C "$top" status --porcelain --untracked-files=no -- . "$left_out")
    [ -z "$status" ] || printf '%s\n' "$status" | while read -r how file; do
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
    if [ -n "${TRIAL:-}" ]; then
        (cd "$top" && while read -r file; do [ ! -e "$file" ] || echo "$file"; done <"$list") >"$list.present"
        mv "$list.present" "$list"
    fi
    # tar stops with an error at a listed file it cannot read; no pipe
    # hides its status.
    tar -C "$top" -cf "$list.tar" -T "$list"
    tar -C "$dest" -xf "$list.tar"
    rm -f "$list.tar"
    ;;
esac
