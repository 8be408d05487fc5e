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
# when it is interrupted or stopped, before whatever was registered
# earlier; the script's status is in exit_status. The command is kept as
# its words, never as text read again, so a path in it stays a path. A
# failing action neither keeps the others from running nor changes the
# script's status.
exit_actions=0
at_exit() {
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

# scratch VARIABLE: a new temporary folder, removed at exit, its path put in
# the variable named.
scratch() {
    local -n folder=$1
    folder=$(mktemp -d)
    at_exit rm -rf --one-file-system -- "$folder"
}

# escaped TEXT: the text as the shell would write it where it holds anything
# but printable ASCII, so that nothing a download says can move the cursor
# or repaint the screen.
escaped() {
    local LC_ALL=C
    if [[ $1 == *[![:print:]]* ]]; then printf '%q' "$1"; else printf '%s' "$1"; fi
}
