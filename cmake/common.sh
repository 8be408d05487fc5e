# Sourced by the project's shell scripts: the rules they share.

# at_exit COMMAND: runs COMMAND when the script ends, also when it is
# interrupted (Ctrl-C) or stopped (SIGTERM), before whatever was
# registered earlier.
exit_actions=""
at_exit() {
    exit_actions="$1${exit_actions:+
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

# Whether FOLDER is the top of a git checkout of its own: a copy inside
# another checkout's build folder is not.
own_checkout() {
    [ "$(git -C "$1" rev-parse --show-toplevel 2>/dev/null)" = "$(cd "$1" && pwd -P)" ]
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
