#!/bin/bash
# Installs what one of the project's commands needs and the machine lacks,
# and nothing when nothing is missing, so every command runs it first: as
# root or through sudo, one line a step; a step that fails stops it, named,
# with what its command said; without root or sudo it changes nothing and
# says in one line what is missing. What builds the programs is
# debian/control's Build-Depends; this names only what Debian's files
# cannot say.
# Usage: dependencies.sh program|windows|release|verify|test|bench|fuzz
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/scripts/lib.sh"
# What apt and dpkg print is read below, in their untranslated words.
export LC_ALL=C
# Debian 13's sbuild mounts with mount, no longer essential there, and
# brings the build's loopback up with iproute2.
release_packages="sbuild mmdebstrap uidmap debian-archive-keyring dpkg-dev mount iproute2"
# libc6:i386 brings the i386 loader that tells whether 32-bit code runs here.
test_packages="diffoscope-minimal autopkgtest lintian valgrind icoutils libimage-exiftool-perl netpbm locales unzip
    man-db desktop-file-utils file python3 gnupg shellcheck libc6:i386"
# Wine 8 and later map memory in ways older qemu does not emulate.
qemu_needed=1:10

# How to run a command as root: as it is, or through sudo, or none.
if [[ $EUID -eq 0 ]]; then as_root=(); elif command -v sudo >/dev/null; then as_root=(sudo); else as_root=(none); fi
log=$(mktemp)
at_exit rm -f -- "$log"
fail() { # step, [reason]; without one, what the failed command said
    echo "dependencies: $1 failed: ${2:-}" >&2
    [[ $# -gt 1 ]] || tail -n 20 "$log" >&2
    exit 1
}
need_root() { # what is missing, the command that adds it
    [[ ${as_root[*]} == none ]] || return 0
    echo "dependencies: missing $1; run this as root, install sudo, or have root run: $2" >&2
    exit 1
}

# Debian runs apt by itself (apt-daily, unattended-upgrades), so a step that
# meets apt's or dpkg's lock waits for it to come free, saying so once.
updated=""
apt_get() { # step, arguments
    local step=$1 waited=0 lock
    shift
    need_root "${step#installing }" "$0 $command"
    [[ $1 == update || -n $updated ]] || apt_get "apt-get update" update -qq
    until "${as_root[@]}" env LC_ALL=C DEBIAN_FRONTEND=noninteractive apt-get "$@" </dev/null >"$log" 2>&1; do
        lock=$(sed -n 's/^E: Could not get lock \([^ ]*\)\. It is held by process \([0-9]*\) (\(.*\)).*/\1, held by \3 (process \2)/p
            s/^E: Could not get lock \([^ ]*[^ .]\).*/\1/p' "$log")
        lock=${lock%%$'\n'*}
        [[ -n $lock ]] || fail "$step"
        [[ $waited -lt 300 ]] || { echo "apt's lock $lock was not freed within 5 minutes" >"$log"; fail "$step"; }
        [[ $waited -gt 0 ]] || echo "Waiting up to 5 minutes for apt's lock $lock: another package manager is at work"
        sleep 5
        waited=$((waited + 5))
    done
    [[ $1 != update ]] || updated=yes
}
install_missing() { # step, packages (name/suite picks the suite)
    local package status packages=""
    for package in "${@:2}"; do
        status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null) || status=""
        [[ $status == *"ok installed" ]] || packages+=" $package"
    done
    [[ -n $packages ]] || return 0
    echo "Installing $1:$packages"
    # shellcheck disable=SC2086 # one package a word
    apt_get "installing $1" install -y -qq --no-install-recommends $packages
}
build_depends() {
    install_missing "what reads debian/control" dpkg-dev
    dpkg-checkbuilddeps "$here/debian/control" >/dev/null 2>&1 && return
    echo "Installing debian/control's Build-Depends"
    apt_get "installing debian/control's Build-Depends" build-dep -y -qq "$here"
}

# sbuild and mmdebstrap map a build's users to this user's subordinate ids;
# where it has none, a range that overlaps no one else's.
subordinate_ids() {
    local user start
    user=$(id -un)
    ! getsubids "$user" >/dev/null 2>&1 || ! getsubids -g "$user" >/dev/null 2>&1 || return 0
    start=$(cat /etc/subuid /etc/subgid 2>/dev/null || :)
    start=$(awk -F: 'BEGIN { free = 100000 } $2 + $3 > free { free = $2 + $3 } END { print free }' <<<"$start")
    set -- --add-subuids "$start-$((start + 65535))" --add-subgids "$start-$((start + 65535))" "$user"
    need_root "subordinate ids for $user" "usermod $*"
    echo "Giving $user the subordinate ids $start to $((start + 65535))"
    "${as_root[@]}" usermod "$@" >"$log" 2>&1 || fail "giving $user subordinate ids"
}

# Where the kernel runs no i386 code, qemu emulates it, registered with
# binfmt_misc from Debian's own entry unless one of that name is there.
emulate_i386() {
    local binfmt=/proc/sys/fs/binfmt_misc version
    need_root "an emulator for 32-bit x86 code" "$0 test"
    [[ -e $binfmt/register ]] || "${as_root[@]}" mount -t binfmt_misc binfmt_misc "$binfmt" || fail "mounting binfmt_misc"
    install_missing "the emulator" qemu-user
    version=$(dpkg-query -W -f='${Version}' qemu-user)
    dpkg --compare-versions "$version" ge "$qemu_needed" ||
        fail "the emulator" "qemu-user $version is older than Wine needs ($qemu_needed): install it from this release's backports suite"
    [[ -e $binfmt/qemu-i386 ]] || grep -v '^#' /usr/share/qemu/binfmt.d/qemu-i386.conf |
        "${as_root[@]}" tee "$binfmt/register" >/dev/null || fail "registering qemu-i386"
}

command=${1:-}
# shellcheck disable=SC2086 # one package a word
case $command in
program | windows) build_depends ;;
release | verify)
    install_missing "what builds and rebuilds a release" $release_packages diffoscope-minimal
    subordinate_ids
    ;;
test)
    foreign=$(dpkg --print-foreign-architectures)
    if ! grep -qx i386 <<<"$foreign"; then
        need_root "the i386 architecture" "dpkg --add-architecture i386"
        echo "Adding the i386 architecture to dpkg"
        "${as_root[@]}" dpkg --add-architecture i386 || fail "adding the i386 architecture"
        updated=""
    fi
    build_depends
    install_missing "the release's and the tests' tools" $release_packages $test_packages
    subordinate_ids
    /lib/ld-linux.so.2 --version </dev/null >"$log" 2>&1 || emulate_i386
    install_missing "32-bit Wine" wine32:i386
    /usr/lib/wine/wine --version </dev/null >"$log" 2>&1 || fail "starting 32-bit Wine (/usr/lib/wine/wine)"
    ;;
bench) install_missing "the benchmark's tools" valgrind hyperfine bc ;;
fuzz)
    # AFL++ builds with one clang, whose sanitizer runtime is packaged apart.
    install_missing "the fuzzer" afl++
    clang=$(apt-cache depends afl++)
    clang=$(sed -n 's/^ *Depends: clang-\([0-9][0-9]*\)$/\1/p' <<<"$clang")
    install_missing "the fuzzer's sanitizer runtime" "libclang-rt-${clang%%$'\n'*}-dev"
    ;;
*) echo "usage: $0 program|windows|release|verify|test|bench|fuzz" >&2; exit 2 ;;
esac
