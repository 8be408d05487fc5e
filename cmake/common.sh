# Sourced first by every shell script of the project: the rules they share.
# shellcheck shell=bash

# A failing command stops the script, also inside a pipe or a command
# substitution, so no status is lost on the way. What set -e cannot see (a
# command substitution given as an argument, a function called as a
# condition) ShellCheck finds: make test runs it over every script.
set -euo pipefail
shopt -s inherit_errexit
# git reads what a commit holds, never a replacement of it (git replace),
# which changes what a commit's name shows without changing the name.
export GIT_NO_REPLACE_OBJECTS=1

# at_exit COMMAND [ARGUMENT...]: runs the command when the script ends, also
# when it is interrupted (Ctrl-C) or stopped (SIGTERM), before whatever was
# registered earlier; the script's status is in exit_status. The command is
# kept as its words, never as text to be read again, so a path in it stays a
# path whatever it holds. A failing action neither keeps the others from
# running nor turns the script's own status into its.
exit_actions=0
at_exit() {
    declare -ga "exit_action_$exit_actions"
    local -n exit_action=exit_action_$exit_actions
    exit_action=("$@")
    exit_actions=$((exit_actions + 1))
}
run_exit_actions() {
    exit_status=$?
    local i
    for ((i = exit_actions - 1; i >= 0; --i)); do
        # shellcheck disable=SC2178 # the array's name, as local -n takes it
        local -n exit_action=exit_action_$i
        "${exit_action[@]}" || :
    done
    return "$exit_status"
}
trap run_exit_actions EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# matches NAME 'GLOB...': whether NAME matches one of the globs, as the
# tests' choices of rows and cases are given; each status is an answer.
matches() {
    local glob globs
    read -ra globs <<<"$2"
    for glob in "${globs[@]}"; do
        # shellcheck disable=SC2053 # the pattern is a glob, on purpose
        [[ $1 != $glob ]] || return 0
    done
    return 1
}

# removed_at_exit FOLDER: FOLDER, a temporary one, is removed at exit.
removed_at_exit() {
    at_exit rm -rf --one-file-system -- "$1"
}

# How to run a command as root: nothing as root, "sudo" where it is
# installed (it may ask for a password), else "none". With --no-prompt,
# "sudo -n" only where sudo lets this user in without a password.
root_runner() {
    if [[ $EUID -eq 0 ]]; then
        echo ""
    elif [[ ${1:-} == --no-prompt ]]; then
        if sudo -n true 2>/dev/null; then echo "sudo -n"; else echo none; fi
    elif command -v sudo >/dev/null; then
        echo sudo
    else
        echo none
    fi
}

# as_root COMMAND...: runs COMMAND as root, through sudo unless this is
# root already; where neither can be, it stops, naming what needs it.
as_root() {
    if [[ $EUID -eq 0 ]]; then
        "$@"
    elif command -v sudo >/dev/null; then
        sudo "$@"
    else
        echo "$0: $1 needs root: run this as root, or install sudo" >&2
        exit 1
    fi
}

# become_owner_of FOLDER COMMAND...: where root runs a door in a folder
# someone else owns (sudo make release in their clone), the rest of it runs
# as that owner, with their home and cache, so that root neither writes
# into their files nor reads what they can change; else nothing happens.
become_owner_of() {
    local owner home
    owner=$(stat -c %U "$1")
    [[ $EUID -eq 0 && $owner != root ]] || return 0
    shift
    home=$(getent passwd "$owner")
    home=$(cut -d: -f6 <<<"$home")
    exec runuser -u "$owner" -- env -u XDG_CACHE_HOME HOME="$home" "$@"
}

# The project's cache, $XDG_CACHE_HOME/rachmonik or ~/.cache/rachmonik,
# made if missing. Its roots and lists are taken on its word, so one that
# is another user's, a link, or one that others may write is refused: in
# a shared folder someone could have made it first.
user_cache() {
    local cache=${XDG_CACHE_HOME:-$HOME/.cache}/rachmonik open
    mkdir -p "$cache"
    open="a link"
    [[ -L $cache ]] || open=$(find "$cache" -maxdepth 0 \( ! -user "$EUID" -o -perm -o+w \) -printf "%u's, mode %m")
    [[ -z $open ]] || { echo "$0: refusing the cache $cache ($open): it must be a folder of this user's that others may not write" >&2; return 1; }
    echo "$cache"
}

# lock_cache CACHE: one release or verify at a time uses the cache; another
# one waits here until it is free, saying so once.
lock_cache() {
    exec {cache_lock}>>"$1/lock"
    flock -n "$cache_lock" && return
    echo "Waiting for another release or verify, which uses $1" >&2
    flock "$cache_lock"
}

# own_checkout FOLDER: "yes" when FOLDER is the top of a git checkout of its
# own, that is, holds .git: a copy inside another checkout's build folder is
# not. Where git cannot read that checkout (a clone another user owns, a
# broken .git, which git would pass over for a checkout around it), the
# script stops with git's words: taken for no checkout, its untracked and
# changed files would pass for a release's.
own_checkout() {
    local top here
    [[ -e $1/.git ]] || return 0
    here=$(cd "$1" && pwd -P)
    if ! top=$(git -C "$1" rev-parse --show-toplevel) || [[ $top != "$here" ]]; then
        echo "$0: git cannot read the checkout in $1" >&2
        exit 1
    fi
    echo yes
}

# release_time FOLDER: the time a release of FOLDER carries on every file,
# SOURCE_DATE_EPOCH where set, else the time of the commit checked out
# there; nothing elsewhere (an unpacked source archive, a copy).
release_time() {
    local checkout
    if [[ -n ${SOURCE_DATE_EPOCH:-} ]]; then
        echo "$SOURCE_DATE_EPOCH"
        return
    fi
    checkout=$(own_checkout "$1")
    [[ -z $checkout ]] || git -C "$1" log -1 --format=%ct
}

# release_commit FOLDER: the commit a release of FOLDER is of, as its build
# record names it: the commit checked out there, else RELEASE_COMMIT where
# set, else "unknown".
release_commit() {
    local checkout
    checkout=$(own_checkout "$1")
    if [[ -n $checkout ]]; then
        git -C "$1" rev-parse HEAD
    else
        echo "${RELEASE_COMMIT:-unknown}"
    fi
}

# The forms of a Debian package's name (with its architecture, where that
# is not the room's) and of a Debian version. What a root, a room or a
# build record says of its packages is checked against them before it is
# used, so that none becomes an option, a path or code.
# shellcheck disable=SC2034 # read by the scripts that source this
debian_package_form='^[a-z0-9][a-z0-9.+-]+(:[a-z0-9-]+)?$'
# shellcheck disable=SC2034 # read by the scripts that source this
debian_version_form='^([0-9]+:)?[A-Za-z0-9][A-Za-z0-9.+~-]*$'

# project_version FOLDER: Rachmonik's version, as the project() of
# FOLDER/CMakeLists.txt gives it; the Debian changelog must agree.
project_version() {
    sed -n 's/^project(Rachmonik VERSION \([0-9.]*\).*/\1/p' "$1/CMakeLists.txt"
}
