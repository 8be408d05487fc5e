# Sourced by the project's shell scripts: the rules they share.

# at_exit COMMAND: runs COMMAND when the script ends, also when it is
# interrupted (Ctrl-C) or stopped (SIGTERM), before whatever was
# registered earlier. A failing action neither keeps the others from
# running nor, under set -e, turns the script's own status into its.
exit_actions=""
at_exit() {
    exit_actions="{ $1
} || :${exit_actions:+
$exit_actions}"
    trap "$exit_actions" EXIT
}
trap 'exit 130' INT
trap 'exit 143' TERM

# scratch VARIABLE [RUNNER]: a new temporary folder in VARIABLE, removed at
# exit, by RUNNER (sudo, say) where what goes in it may be root's.
scratch() {
    folder=$(mktemp -d) || exit 1
    eval "$1=\$folder"
    at_exit "${2:-} rm -rf '$folder'"
}

# How to run a command as root: nothing as root, "sudo" where it is
# installed (it may ask for a password), else "none". With --no-prompt,
# "sudo -n" only where sudo lets this user in without a password.
root_runner() {
    if [ "$(id -u)" -eq 0 ]; then
        echo ""
    elif [ "${1:-}" = --no-prompt ]; then
        if sudo -n true 2>/dev/null; then echo "sudo -n"; else echo none; fi
    elif command -v sudo >/dev/null; then
        echo sudo
    else
        echo none
    fi
}

# Whether FOLDER is the top of a git checkout of its own, that is, holds
# .git: a copy inside another checkout's build folder is not. Where git
# cannot read that checkout (a clone another user owns, a broken .git, which
# git would pass over for a checkout around it), the script stops with
# git's words: taken for no checkout, its untracked and changed files would
# pass for a release's.
own_checkout() {
    [ -e "$1/.git" ] || return 1
    checkout_top=$(git -C "$1" rev-parse --show-toplevel) &&
        [ "$checkout_top" = "$(cd "$1" && pwd -P)" ] || {
        echo "$0: git cannot read the checkout in $1" >&2
        exit 1
    }
}

# release_time FOLDER: the time a release of FOLDER carries on every file,
# SOURCE_DATE_EPOCH where set, else the time of the commit checked out
# there; nothing elsewhere (an unpacked source archive, a copy).
release_time() {
    if [ -n "${SOURCE_DATE_EPOCH:-}" ]; then
        echo "$SOURCE_DATE_EPOCH"
    elif own_checkout "$1"; then
        git -C "$1" log -1 --format=%ct
    fi
}

# release_commit FOLDER: the commit a release of FOLDER is of, as its build
# record names it: RELEASE_COMMIT where set (a rebuild of a downloaded
# release sets the one recorded), else the commit checked out there, else
# "unknown".
release_commit() {
    if [ -n "${RELEASE_COMMIT:-}" ]; then
        echo "$RELEASE_COMMIT"
    elif own_checkout "$1"; then
        git -C "$1" rev-parse HEAD
    else
        echo unknown
    fi
}

# project_version FOLDER: Rachmonik's version, as the project() of
# FOLDER/CMakeLists.txt gives it; the Debian changelog must agree.
project_version() {
    sed -n 's/^project(Rachmonik VERSION \([0-9.]*\).*/\1/p' "$1/CMakeLists.txt"
}
