#!/bin/bash
# How long the project's own checks take, against their targets, each run
# alone in a fresh clone of the commit checked out, the tools installed
# first and not timed:
#   make-test        make test: at most 12 minutes, the round trip at most
#                    10 of them; also how many roots mmdebstrap made from
#                    scratch
#   mutate-release   tests/mutate.sh release: at most 2 hours
#   mutate           tests/mutate.sh, every part: at most 3 hours
# Prints a line per check, its time and whether it met its target; exits 1
# if one failed or missed it. Logs in build/checks, the mutation check's
# own among them, as the clone goes at the end.
# Usage: bench/checks.sh [make-test|mutate-release|mutate]...   (default: all three)
set -euo pipefail
source=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=scripts/lib.sh
. "$source/scripts/lib.sh"
checks=${*:-make-test mutate-release mutate}
for check in $checks; do
    case $check in make-test | mutate-release | mutate) ;; *) echo "usage: $0 [make-test|mutate-release|mutate]..." >&2; exit 2 ;; esac
done
out=$source/build/checks
mkdir -p "$out"
work=$(mktemp -d)
at_exit rm -rf --one-file-system -- "$work"
git clone -q "$source" "$work/clone"
"$work/clone/dependencies.sh" test >"$out/dependencies.log"

# mmdebstrap, counted where it makes a root.
mkdir "$work/bin"
cat >"$work/bin/mmdebstrap" <<COUNT
#!/bin/sh
[ "\$1" = --unshare-helper ] || echo made >>"$work/roots-made"
exec /usr/bin/mmdebstrap "\$@"
COUNT
chmod +x "$work/bin/mmdebstrap"

missed=0
verdict() { # what, seconds, target in seconds, status
    local met=met
    [[ $4 -eq 0 ]] || met="FAILED (status $4)"
    [[ $4 -ne 0 || $2 -le $3 ]] || met="MISSED"
    [[ $met == met ]] || missed=1
    printf '%-32s %6d s  target %5d s  %s\n' "$1" "$2" "$3" "$met"
}
timed() { # log, command... -> the seconds it took in seconds, its status in status
    local started
    started=$(date +%s)
    status=0
    (cd "$work/clone" && PATH=$work/bin:$PATH "${@:2}") >"$1" 2>&1 || status=$?
    seconds=$(($(date +%s) - started))
}

for check in $checks; do
    case $check in
    make-test)
        : >"$work/roots-made"
        rm -rf "$work/clone/build"
        timed "$out/make-test.log" make test
        verdict "make test" "$seconds" 720 "$status"
        seconds=$(sed -n 's/.* round_trip \.* *Passed  *\([0-9]*\)\.[0-9]* sec$/\1/p' "$out/make-test.log")
        status=0
        [[ -n $seconds ]] || status=1
        verdict "the round trip, within it" "${seconds:-0}" 600 "$status"
        made=$(wc -l <"$work/roots-made")
        echo "roots made from scratch: $made"
        ;;
    mutate-release)
        timed "$out/mutate-release.log" tests/mutate.sh release
        rm -rf "$out/mutate-release-logs"
        cp -r "$work/clone/build/mutate/logs" "$out/mutate-release-logs"
        verdict "tests/mutate.sh release" "$seconds" 7200 "$status"
        tail -n 1 "$out/mutate-release.log"
        ;;
    mutate)
        timed "$out/mutate.log" tests/mutate.sh
        rm -rf "$out/mutate-logs"
        cp -r "$work/clone/build/mutate/logs" "$out/mutate-logs"
        verdict "tests/mutate.sh" "$seconds" 10800 "$status"
        tail -n 1 "$out/mutate.log"
        ;;
    esac
done
exit "$missed"
