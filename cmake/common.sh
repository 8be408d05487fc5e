# Sourced first by every shell script of the project: the rules they share.
# shellcheck shell=bash

# A failing command stops the script, also inside a pipe or a command
# substitution, so no status is lost on the way. What set -e cannot see (a
# command substitution given as an argument, a function called as a
# condition) ShellCheck finds: make test runs it over every script.
set -euo pipefail
shopt -s inherit_errexit

# at_exit COMMAND: runs COMMAND when the script ends, also when it is
# interrupted (Ctrl-C) or stopped (SIGTERM), before whatever was
# registered earlier; the script's status is in exit_status. A failing
# action neither keeps the others from running nor turns the script's own
# status into its.
exit_actions=""
at_exit() {
    exit_actions="{ $1
} || :${exit_actions:+
$exit_actions}"
    # shellcheck disable=SC2064 # the actions are fixed now, on purpose
    trap "exit_status=\$?
$exit_actions" EXIT
}
trap 'exit 130' INT
trap 'exit 143' TERM

# removed_at_exit FOLDER: FOLDER, a temporary one, is removed at exit.
removed_at_exit() {
    at_exit "rm -rf --one-file-system '$1'"
}

# Whether this runs as root, as id says.
running_as_root() {
    local uid
    uid=$(id -u)
    [[ $uid -eq 0 ]]
}

# How to run a command as root: nothing as root, "sudo" where it is
# installed (it may ask for a password), else "none". With --no-prompt,
# "sudo -n" only where sudo lets this user in without a password.
root_runner() {
    if running_as_root; then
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
    if running_as_root; then
        "$@"
    elif command -v sudo >/dev/null; then
        sudo "$@"
    else
        echo "$0: $1 needs root: run this as root, or install sudo" >&2
        exit 1
    fi
}

# The user a script works for: under sudo the one who called it, whose
# files and cache what it makes belong to; else whoever runs it.
invoking_user() {
    if running_as_root && [[ -n ${SUDO_USER:-} ]]; then
        echo "$SUDO_USER"
    else
        id -un
    fi
}

# hand_over PATH...: under sudo, the PATHs that exist become the invoking
# user's, so that what root makes for them stays theirs.
hand_over() {
    local path
    running_as_root && [[ -n ${SUDO_USER:-} ]] || return 0
    for path do
        [[ ! -e $path ]] || chown -R "$SUDO_USER:" "$path"
    done
}

# The project's cache, $XDG_CACHE_HOME/rachmonik or ~/.cache/rachmonik, of
# the invoking user, made if missing; under sudo that user's home decides,
# and what root makes there is handed over to them at exit.
user_cache() {
    local home cache
    if running_as_root && [[ -n ${SUDO_USER:-} ]]; then
        home=$(getent passwd "$SUDO_USER")
        home=$(cut -d: -f6 <<<"$home")
        cache=$home/.cache/rachmonik
        [[ -d $home/.cache ]] || { mkdir "$home/.cache"; hand_over "$home/.cache"; }
    else
        cache=${XDG_CACHE_HOME:-$HOME/.cache}/rachmonik
    fi
    mkdir -p "$cache"
    hand_over "$cache"
    echo "$cache"
}

# Whether FOLDER is the top of a git checkout of its own, that is, holds
# .git: a copy inside another checkout's build folder is not. Where git
# cannot read that checkout (a clone another user owns, a broken .git, which
# git would pass over for a checkout around it), the script stops with
# git's words: taken for no checkout, its untracked and changed files would
# pass for a release's.
own_checkout() {
    local top here
    [[ -e $1/.git ]] || return 1
    here=$(cd "$1" && pwd -P)
    if ! top=$(git -C "$1" rev-parse --show-toplevel) || [[ $top != "$here" ]]; then
        echo "$0: git cannot read the checkout in $1" >&2
        exit 1
    fi
}

# release_time FOLDER: the time a release of FOLDER carries on every file,
# SOURCE_DATE_EPOCH where set, else the time of the commit checked out
# there; nothing elsewhere (an unpacked source archive, a copy).
release_time() {
    if [[ -n ${SOURCE_DATE_EPOCH:-} ]]; then
        echo "$SOURCE_DATE_EPOCH"
    elif own_checkout "$1"; then
        git -C "$1" log -1 --format=%ct
    fi
}

# release_commit FOLDER: the commit a release of FOLDER is of, as its build
# record names it: the commit checked out there, else RELEASE_COMMIT where
# set, else "unknown".
release_commit() {
    if own_checkout "$1"; then
        git -C "$1" rev-parse HEAD
    else
        echo "${RELEASE_COMMIT:-unknown}"
    fi
}

# project_version FOLDER: Rachmonik's version, as the project() of
# FOLDER/CMakeLists.txt gives it; the Debian changelog must agree.
project_version() {
    sed -n 's/^project(Rachmonik VERSION \([0-9.]*\).*/\1/p' "$1/CMakeLists.txt"
}
