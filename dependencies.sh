#!/bin/bash
# Installs what one of the project's commands needs and the machine lacks,
# and nothing when nothing is missing, so every command runs it first. What
# builds the programs is debian/control's Build-Depends, installed by
# apt-get build-dep; this names only what Debian's files cannot say. One
# line per step; a step that cannot be done stops it, named, with what its
# command said. Works as root or through sudo; with neither, it changes
# nothing and says in one line what is missing.
#   dependencies.sh program|windows   make run, make windows: the Build-Depends
#   dependencies.sh release   make release: sbuild, mmdebstrap and what they
#                             need, and subordinate ids for this user
#   dependencies.sh verify    make verify: the same, and diffoscope
#   dependencies.sh test      make test: all of them, the test tools and 32-bit
#                             Wine, emulated where the machine runs no 32-bit
#                             x86 code itself
#   dependencies.sh bench|fuzz  bench/run.sh, tests/fuzz.sh
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/scripts/lib.sh"
# What apt and dpkg print is read below, in their untranslated words.
export LC_ALL=C

# Debian 13's sbuild mounts with mount, no longer essential there, and
# brings the build's loopback up with iproute2.
release_packages="sbuild mmdebstrap uidmap debian-archive-keyring dpkg-dev mount iproute2"
verify_packages="diffoscope-minimal"
# libc6:i386 brings the i386 loader that tells whether 32-bit code runs here.
test_packages="autopkgtest lintian valgrind icoutils libimage-exiftool-perl netpbm locales unzip man-db
    desktop-file-utils file python3 gnupg shellcheck libc6:i386"
i386_loader=/lib/ld-linux.so.2
binfmt=/proc/sys/fs/binfmt_misc
# Wine 8 and later map memory in ways older qemu does not emulate.
qemu_needed=1:10

as_root=$(root_runner)
scratch work
log=$work/log
fail() { # step, [reason]; without one, what the failed command said
    echo "dependencies: $1 failed${2:+: $2}" >&2
    [[ $# -gt 1 ]] || tail -n 20 "$log" >&2
    exit 1
}
root() { # what needs it, then the command
    [[ $as_root != none ]] || { echo "dependencies: missing $1; run this as root, install sudo, or have root run: ${*:2}" >&2; exit 1; }
    # shellcheck disable=SC2086 # "sudo" is a word of its own, nothing as root
    $as_root "${@:2}"
}
missing() { # packages -> those not installed, each after a blank
    local package status
    for package do
        status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null) || status=""
        [[ $status == *"ok installed" ]] || printf ' %s' "$package"
    done
}

# Debian runs apt by itself (apt-daily, unattended-upgrades), so a step that
# meets apt's or dpkg's lock waits for it to come free, saying so once.
apt_get() { # step, arguments
    local step=$1 waited=0 lock
    shift
    until root "$*" env LC_ALL=C DEBIAN_FRONTEND=noninteractive apt-get "$@" </dev/null >"$log" 2>&1; do
        lock=$(sed -n 's/^E: Could not get lock \([^ ]*\)\. It is held by process \([0-9]*\) (\(.*\)).*/\1, held by \3 (process \2)/p
            s/^E: Could not get lock \([^ ]*[^ .]\).*/\1/p' "$log")
        lock=${lock%%$'\n'*}
        [[ -n $lock ]] || fail "$step"
        [[ $waited -lt 300 ]] || { echo "apt's lock $lock was not freed within 5 minutes" >"$log"; fail "$step"; }
        [[ $waited -gt 0 ]] || echo "Waiting up to 5 minutes for apt's lock $lock: another package manager is at work"
        sleep 5
        waited=$((waited + 5))
    done
}
updated=""
install() { # step, packages (name/suite picks the suite)
    echo "Installing $1: ${*:2}"
    [[ -n $updated ]] || apt_get "apt-get update" update -qq
    updated=yes
    apt_get "installing $1" install -y -qq --no-install-recommends "${@:2}"
}
install_missing() { # step, packages
    local packages
    packages=$(missing "${@:2}")
    # shellcheck disable=SC2086 # one package a word
    [[ -z $packages ]] || install "$1" $packages
}

build_depends() {
    install_missing "what reads debian/control" dpkg-dev
    dpkg-checkbuilddeps "$here/debian/control" >/dev/null 2>&1 && return
    echo "Installing debian/control's Build-Depends"
    [[ -n $updated ]] || apt_get "apt-get update" update -qq
    updated=yes
    apt_get "installing debian/control's Build-Depends" build-dep -y -qq "$here"
}

# sbuild and mmdebstrap map a build's users to this user's subordinate ids;
# where it has none, a range no one else's overlaps.
subordinate_ids() {
    local user start
    user=$(id -un)
    getsubids "$user" >/dev/null 2>&1 && getsubids -g "$user" >/dev/null 2>&1 && return
    start=$(awk -F: 'BEGIN { next_free = 100000 } $2 + $3 > next_free { next_free = $2 + $3 } END { print next_free }' \
        /etc/subuid /etc/subgid 2>/dev/null)
    echo "Giving $user the subordinate ids $start to $((start + 65535))"
    root "subordinate ids for $user" usermod --add-subuids "$start-$((start + 65535))" \
        --add-subgids "$start-$((start + 65535))" "$user" >"$log" 2>&1 || fail "giving $user subordinate ids"
}

# The emulator, where the kernel runs no i386 code: the release's own qemu
# where it is recent enough, else its backports suite's, registered with
# binfmt_misc from Debian's own entry unless one of that name is there.
emulate_i386() {
    local own candidate release mirror added
    release=$(. /etc/os-release && echo "$VERSION_CODENAME")-backports
    if [[ ! -e $binfmt/register ]]; then
        echo "Mounting binfmt_misc on $binfmt"
        root "binfmt_misc" mount -t binfmt_misc binfmt_misc "$binfmt" 2>"$log" || fail "mounting binfmt_misc"
    fi
    own=$(dpkg-query -W -f='${Version}' qemu-user 2>/dev/null) || own=""
    if [[ -z $own ]] || dpkg --compare-versions "$own" lt "$qemu_needed"; then
        [[ -n $updated ]] || apt_get "apt-get update" update -qq
        updated=yes
        candidate=$(apt-cache policy qemu-user | sed -n 's/^ *Candidate: //p')
        if dpkg --compare-versions "${candidate:-0}" ge "$qemu_needed"; then
            install "the emulator" qemu-user
        else
            # shellcheck disable=SC2016 # apt's own field, not the shell's
            mirror=$(apt-get indextargets --format '$(REPO_URI)' "Codename: ${release%-backports}" | awk 'NR == 1')
            added=/etc/apt/sources.list.d/$release.list
            echo "Adding the $release suite from $mirror"
            echo "deb [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $mirror $release main" |
                root "the $release suite" tee "$added" >/dev/null
            updated=""
            install "the emulator" "qemu-user/$release"
        fi
    fi
    if [[ ! -e $binfmt/qemu-i386 ]]; then
        echo "Registering qemu-i386 with binfmt_misc"
        grep -v '^#' /usr/share/qemu/binfmt.d/qemu-i386.conf | root "qemu-i386" tee "$binfmt/register" >/dev/null ||
            fail "registering qemu-i386"
    fi
}

test_tools() {
    local foreign
    foreign=$(dpkg --print-foreign-architectures)
    if ! grep -qx i386 <<<"$foreign"; then
        echo "Adding the i386 architecture to dpkg"
        root "the i386 architecture" dpkg --add-architecture i386 || fail "adding the i386 architecture"
        updated=""
    fi
    build_depends
    # shellcheck disable=SC2086 # one package a word
    install_missing "the release's and the tests' tools" $release_packages $verify_packages $test_packages
    subordinate_ids
    "$i386_loader" --version </dev/null >"$log" 2>&1 || emulate_i386
    install_missing "32-bit Wine" wine32:i386
    /usr/lib/wine/wine --version </dev/null >"$log" 2>&1 || fail "starting 32-bit Wine (/usr/lib/wine/wine)"
}

# shellcheck disable=SC2086 # one package a word
case "${1:-}" in
program | windows) build_depends ;;
release) install_missing "what builds a release" $release_packages && subordinate_ids ;;
verify) install_missing "what rebuilds a release" $release_packages $verify_packages && subordinate_ids ;;
test) test_tools ;;
bench) install_missing "the benchmark's tools" valgrind hyperfine bc ;;
fuzz)
    # AFL++ builds with one clang release, whose sanitizer runtime is
    # packaged apart.
    install_missing "the fuzzer" afl++
    clang=$(apt-cache depends afl++)
    clang=$(sed -n 's/^ *Depends: clang-\([0-9][0-9]*\)$/\1/p' <<<"$clang" | awk 'NR == 1')
    install_missing "the fuzzer's sanitizer runtime" "libclang-rt-$clang-dev"
    ;;
*) echo "usage: $0 program|windows|release|verify|test|bench|fuzz" >&2; exit 2 ;;
esac
