#!/bin/bash
# Installs what one of the project's commands needs and the machine lacks, and
# nothing when nothing is missing, so every command runs it first. One line per
# step; a step that cannot be done stops the script, named, with what its
# command said. Works as root or through sudo; with neither, it changes
# nothing and says in one line what is missing and how to get it.
#   dependencies.sh program   make run: compiler, CMake, Ninja
#   dependencies.sh windows   make windows: CMake, Ninja, 32-bit MinGW-w64
#   dependencies.sh release   make release: mmdebstrap, which makes the clean
#                             room the release is built in, with uidmap, by
#                             which it maps the user's subordinate ids,
#                             bubblewrap, which enters it, Debian's archive
#                             keyring, by which Debian's archives are known,
#                             and dpkg-dev, which reads the changelog
#   dependencies.sh verify    make verify: what make release installs, and
#                             diffoscope, which says why files differ
#   dependencies.sh packages  lists, installing nothing, what the clean room
#                             holds besides the essential packages and apt
#   dependencies.sh test      make test: all of the above, the test tools and
#                             32-bit Wine, emulated where the machine runs no
#                             32-bit x86 code itself
#   dependencies.sh bench     bench/run.sh: valgrind, hyperfine and bc
#   dependencies.sh fuzz      tests/fuzz.sh: AFL++ and its clang's sanitizer runtime
set -euo pipefail
# What apt and dpkg print is read below, in their untranslated words.
export LC_ALL=C

build_packages="cmake ninja-build"
# Both thread models: cmake/mingw-i686.cmake takes the one that keeps the exe
# within Windows XP.
cross_packages="g++-mingw-w64-i686-posix g++-mingw-w64-i686-win32 binutils-mingw-w64-i686"
# What packs a release, in the clean room.
pack_packages="zip dpkg-dev"
release_packages="mmdebstrap uidmap bubblewrap debian-archive-keyring dpkg-dev"
# unzip's zipinfo shows diffoscope a zip's members.
verify_packages="diffoscope-minimal unzip"
# libc6:i386 brings the i386 loader that tells whether 32-bit code runs here.
test_packages="libgtest-dev valgrind icoutils libimage-exiftool-perl netpbm locales zip dpkg-dev man-db desktop-file-utils file lintian python3 gnupg shellcheck reprotest libc6:i386"
i386_loader=/lib/ld-linux.so.2
binfmt=/proc/sys/fs/binfmt_misc
qemu_entry=/usr/share/qemu/binfmt.d/qemu-i386.conf
# Wine 8 and later map memory in ways older qemu does not emulate.
qemu_needed=1:10

# shellcheck source=cmake/common.sh
. "$(dirname "$0")/cmake/common.sh"
# shellcheck source=packaging/archive.sh
. "$(dirname "$0")/packaging/archive.sh"
as_root=$(root_runner)
log=$(mktemp)
at_exit rm -f -- "$log"

fail() { # step, [reason]; without a reason, what the failed command said
    if [[ $# -gt 1 ]]; then
        echo "dependencies: $1 failed: $2" >&2
    else
        echo "dependencies: $1 failed:" >&2
        tail -n 20 "$log" >&2
    fi
    exit 1
}

need_root() { # what is missing, the command that would add it
    [[ $as_root == none ]] || return 0
    echo "dependencies: missing $1; run this as root, install sudo, or have root run: $2" >&2
    exit 1
}

missing() { # packages -> the ones not installed, each after a blank
    local status
    for package in "$@"; do
        status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null) || status=""
        [[ $status == *"ok installed" ]] || printf ' %s' "$package"
    done
}

# Debian runs apt by itself (apt-daily, unattended-upgrades), so a step that
# meets apt's or dpkg's lock waits for it to come free, saying so once,
# rather than failing at once.
lock_wait=300
apt_get() { # step, arguments; what apt-get says goes to the log, and its failure stops the script, named
    local step=$1 waited=0 lock
    shift
    # shellcheck disable=SC2086 # "sudo -n" is two words, nothing as root
    until $as_root env LC_ALL=C DEBIAN_FRONTEND=noninteractive apt-get "$@" </dev/null >"$log" 2>&1; do
        lock=$(sed -n 's/^E: Could not get lock \([^ ]*\)\. It is held by process \([0-9]*\) (\(.*\)).*/\1, held by \3 (process \2)/p
            s/^E: Could not get lock \([^ ]*[^ .]\).*/\1/p' "$log")
        lock=${lock%%$'\n'*}
        [[ -n $lock ]] || fail "$step"
        if [[ $waited -ge $lock_wait ]]; then
            echo "apt's lock $lock was not freed within $((lock_wait / 60)) minutes" >"$log"
            fail "$step"
        fi
        [[ $waited -gt 0 ]] ||
            echo "Waiting up to $((lock_wait / 60)) minutes for apt's lock $lock: another package manager is at work"
        sleep 5
        waited=$((waited + 5))
    done
}

updated=""
apt_update() {
    [[ -z $updated ]] || return 0
    apt_get "apt-get update" update -qq
    updated=yes
}

install() { # step, packages (name/suite picks the suite)
    local step=$1
    shift
    need_root "$*" "apt-get install $*"
    echo "Installing $step: $*"
    apt_update
    apt_get "installing $step" install -y -qq --no-install-recommends "$@"
}

install_missing() { # step, packages
    local step=$1 packages
    shift
    packages=$(missing "$@")
    # shellcheck disable=SC2086 # one package a word
    [[ -z $packages ]] || install "$step" $packages
}

at_least() { # version, minimum: dpkg's comparison is the answer
    [[ -n $1 && $1 != "(none)" ]] && dpkg --compare-versions "$1" ge "$2"
}

runs_i386() { # the loader's status is the answer
    "$i386_loader" --version </dev/null >"$log" 2>&1
}

# Adds a suite of this release on the Debian mirror it uses; should the
# step that needs it fail, the suite is taken out again.
added=""
take_out_added() {
    [[ $exit_status -ne 0 && -n $added ]] || return 0
    # shellcheck disable=SC2086 # "sudo -n" is two words, nothing as root
    $as_root rm -f "$added"
    # shellcheck disable=SC2086 # as above
    $as_root env LC_ALL=C apt-get update -qq >/dev/null 2>&1
}
add_suite() { # release, suite
    local mirror read
    read=$(mktemp -d)
    removed_at_exit "$read"
    mirror=$(debian_archives "$read")
    mirror=$(awk -v release="$1" '$2 == release && $3 == "Debian" { print $1; exit }' <<<"$mirror")
    [[ -n $mirror ]] || fail "adding $2" "apt has no entry for this release ($1) to take a mirror from"
    added=/etc/apt/sources.list.d/$2.sources
    at_exit take_out_added
    echo "Adding the $2 suite from $mirror"
    # shellcheck disable=SC2086 # "sudo -n" is two words, nothing as root
    printf 'Types: deb\nURIs: %s\nSuites: %s\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
        "$mirror" "$2" | $as_root tee "$added" >/dev/null
    apt_get "adding $2" update -qq
}

# The release's own qemu where it is recent enough, else the one its
# backports suite offers; without either, the machine is left as it was.
install_qemu() {
    local own release suite suites step backported policy offers
    apt_update
    policy=$(apt-cache policy qemu-user)
    own=$(sed -n 's/^ *Candidate: //p' <<<"$policy")
    # shellcheck disable=SC2310 # a test, whose status is its answer
    if at_least "$own" "$qemu_needed"; then
        install "the emulator" qemu-user
        return
    fi
    release=$(own_release)
    suite=$release-backports
    step="finding qemu-user $qemu_needed or later (this release offers ${own:-none})"
    # shellcheck disable=SC2016 # apt's own field, not the shell's
    suites=$(apt-get indextargets --format '$(RELEASE)')
    grep -qx "$suite" <<<"$suites" || add_suite "$release" "$suite"
    offers=$(apt-cache madison qemu-user)
    backported=$(awk -F'|' -v suite="$suite/" 'index($3, suite) { gsub(/ /, "", $2); print $2; exit }' <<<"$offers")
    # shellcheck disable=SC2310 # a test, whose status is its answer
    at_least "$backported" "$qemu_needed" || fail "$step" "$suite offers ${backported:-none}"
    install "the emulator" "qemu-user/$suite"
}

# On a machine whose kernel runs no i386 code, qemu's user-mode emulator runs
# it, registered with binfmt_misc. Debian leaves it unregistered on amd64,
# where such code usually runs natively.
emulate_i386() {
    local installed entry
    need_root "an emulator for 32-bit x86 code (qemu-i386)" "$0 test"
    if [[ ! -e $binfmt/register ]]; then
        echo "Mounting binfmt_misc on $binfmt"
        # shellcheck disable=SC2086 # "sudo -n" is two words, nothing as root
        $as_root mount -t binfmt_misc binfmt_misc "$binfmt" 2>"$log" ||
            fail "mounting binfmt_misc on $binfmt"
    fi
    installed=$(dpkg-query -W -f='${Version}' qemu-user 2>/dev/null) || installed=""
    # shellcheck disable=SC2310 # a test, whose status is its answer
    at_least "$installed" "$qemu_needed" || install_qemu
    # An entry made by the user or an earlier run is theirs: left as it is.
    if [[ ! -e $binfmt/qemu-i386 ]]; then
        echo "Registering qemu-i386 with binfmt_misc"
        [[ -f $qemu_entry ]] || fail "registering qemu-i386" "$qemu_entry is missing"
        entry=$(grep -v '^#' "$qemu_entry")
        # shellcheck disable=SC2086 # "sudo -n" is two words, nothing as root
        $as_root tee "$binfmt/register" <<<"$entry" 2>"$log" >/dev/null ||
            fail "registering qemu-i386 from $qemu_entry"
    fi
    # shellcheck disable=SC2310 # a test, whose status is its answer
    runs_i386 || fail "running $i386_loader through qemu-i386 ($(head -n 1 "$binfmt/qemu-i386" || :))"
}

test_tools() {
    local foreign wine_missing
    foreign=$(dpkg --print-foreign-architectures)
    if ! grep -qx i386 <<<"$foreign"; then
        need_root "the i386 architecture" "dpkg --add-architecture i386"
        echo "Adding the i386 architecture to dpkg"
        # shellcheck disable=SC2086 # "sudo -n" is two words, nothing as root
        $as_root dpkg --add-architecture i386 || fail "adding the i386 architecture" "dpkg refused"
        updated=""
    fi
    # shellcheck disable=SC2086 # one package a word
    install_missing "build and test tools" g++ $build_packages $cross_packages $release_packages $verify_packages $test_packages
    # shellcheck disable=SC2310 # a test, whose status is its answer
    if runs_i386; then
        wine_missing=$(missing wine32:i386)
        [[ -z $wine_missing ]] || echo "This machine runs 32-bit x86 programs itself: no emulator needed"
    else
        emulate_i386
    fi
    install_missing "32-bit Wine" wine32:i386
    /usr/lib/wine/wine --version </dev/null >"$log" 2>&1 ||
        fail "starting 32-bit Wine (/usr/lib/wine/wine)"
}

# AFL++ builds with one clang release, whose AddressSanitizer runtime is
# packaged apart; apt names the release.
fuzzer() {
    local afl clang depends
    afl=$(missing afl++)
    [[ -z $afl ]] || { need_root afl++ "$0 fuzz"; apt_update; }
    depends=$(apt-cache depends afl++ 2>/dev/null) || depends=""
    clang=$(sed -n 's/^ *Depends: clang-\([0-9][0-9]*\)$/\1/p' <<<"$depends")
    clang=${clang%%$'\n'*}
    [[ -n $clang ]] || fail "finding the clang release of afl++" "apt names none"
    install_missing "the fuzzer" afl++ "libclang-rt-$clang-dev"
}

# shellcheck disable=SC2086 # one package a word
case "${1:-}" in
program) install_missing "what builds the calculator" g++ $build_packages ;;
windows) install_missing "what builds the Windows program" $build_packages $cross_packages ;;
release) install_missing "what makes the clean room" $release_packages ;;
verify) install_missing "what rebuilds and compares a release" $release_packages $verify_packages ;;
packages) printf '%s\n' g++ $build_packages $cross_packages $pack_packages | LC_ALL=C sort -u ;;
test) test_tools ;;
bench) install_missing "the benchmark's tools" valgrind hyperfine bc ;;
fuzz) fuzzer ;;
*)
    echo "usage: $0 program|windows|release|verify|test|bench|fuzz|packages" >&2
    exit 2
    ;;
esac
