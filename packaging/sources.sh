#!/bin/bash
# The files of Rachmonik's source: in a git checkout those git tracks, never
# an untracked one; elsewhere (an unpacked source archive) all but the build
# folder; never .ci, the CI service's, which builds nothing. git failing or
# refusing a checkout stops it with git's words.
#   sources.sh                the list, one a line
#   sources.sh DEST           copies them as they stand into DEST, modes
#                             kept; a missing one fails, unless TRIAL is set
#   sources.sh --commit DEST  the commit, as git stores it, whatever the
#                             builder's git settings: what a release packs
#   sources.sh --changed      the files that differ from the commit, and how
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd -P)
. "$top/cmake/common.sh"
left_out=':(exclude).ci'

listed() (
    cd "$top"
    checkout=$(own_checkout "$top")
    if [[ -n $checkout ]]; then
        files=$(git ls-files --cached -- . "$left_out")
    else
        files=$(find . -path ./build -prune -o -path ./.ci -prune -o -type f -print)
        files=$(sed 's|^\./||' <<<"$files")
    fi
    LC_ALL=C sort -u <<<"$files"
)

# What git status shows, and the files it is told not to look at
# (update-index --assume-unchanged or --skip-worktree), compared by content.
changed() {
    local checkout status hidden how file blob committed
    checkout=$(own_checkout "$top")
    [[ -n $checkout ]] || return 0
    status=$(git -C "$top" status --porcelain --untracked-files=no -- . "$left_out")
    while read -r how file; do
        case $how in
        "") ;;
        D* | *D) echo "$file (missing)" ;;
        *) echo "$file (changed)" ;;
        esac
    done <<<"$status"
    hidden=$(git -C "$top" ls-files -v -- . "$left_out")
    hidden=$(sed -n 's/^[a-zS] //p' <<<"$hidden")
    while read -r file; do
        [[ -n $file ]] || continue
        if [[ ! -e $top/$file ]]; then
            echo "$file (missing)"
        else
            blob=$(git -C "$top" hash-object --path="$file" -- "$top/$file")
            committed=$(git -C "$top" rev-parse "HEAD:$file")
            [[ $blob == "$committed" ]] || echo "$file (changed)"
        fi
    done <<<"$hidden"
}

case ${1:-} in
"") listed ;;
--changed) changed ;;
--commit)
    dest=$(cd "$2" && pwd)
    checkout=$(own_checkout "$top")
    [[ -n $checkout ]] || { echo "$0: $top is no git checkout: it has no commit" >&2; exit 1; }
    # Each file as git stores it: no filter, line-end conversion or
    # attribute of the builder's own git settings reaches it.
    tree=$(git -C "$top" ls-tree -r -z HEAD | tr '\0' '\n')
    while IFS=$'\t' read -r entry file; do
        [[ $file != .ci/* ]] || continue
        read -r mode kind blob <<<"$entry"
        [[ $kind == blob && ($mode == 100644 || $mode == 100755) ]] || { echo "$0: $file is no plain file in HEAD" >&2; exit 1; }
        mkdir -p "$dest/$(dirname "$file")"
        git -C "$top" cat-file blob "$blob" >"$dest/$file"
        [[ $mode != 100755 ]] || chmod +x "$dest/$file"
    done <<<"$tree"
    ;;
*)
    dest=$(cd "$1" && pwd)
    scratch=$(mktemp -d)
    removed_at_exit "$scratch"
    list=$scratch/list
    listed >"$list"
    if [[ -n ${TRIAL:-} ]]; then
        present=$(cd "$top" && while read -r file; do [[ ! -e $file ]] || echo "$file"; done <"$list")
        printf '%s\n' "$present" >"$list"
    fi
    # tar stops with an error at a listed file it cannot read.
    tar -C "$top" -cf - -T "$list" | tar -C "$dest" -xf -
    ;;
esac
