#!/bin/sh
# Installs what is missing, and nothing when nothing is, so it is cheap to
# run before every build. Safe to run again.
#   dependencies.sh program   the compiler, CMake and Ninja that build the calculator
#   dependencies.sh all       also the test tools, the 32-bit Windows cross
#                             compiler and a runtime that runs the shipped
#                             program: 32-bit Wine under qemu-i386
# Machines of this kind run no 32-bit code natively ("Exec format error"),
# so i386 programs go through qemu's user-mode emulator, registered with the
# kernel's binfmt_misc. The qemu of Debian 12 is too old for Wine; the one
# from bookworm-backports serves.
set -eu

program_packages="g++ cmake ninja-build"
test_packages="libgtest-dev valgrind file g++-mingw-w64-i686 binutils-mingw-w64-i686
icoutils libimage-exiftool-perl netpbm"
binfmt=/proc/sys/fs/binfmt_misc
qemu_entry=/usr/share/qemu/binfmt.d/qemu-i386.conf
backports_list=/etc/apt/sources.list.d/bookworm-backports.sources

as_root=""
[ "$(id -u)" -eq 0 ] || as_root=sudo
log=$(mktemp)
trap 'rm -f "$log"' EXIT

fail() { # step, [reason]; without a reason, what the failed command said
    if [ $# -gt 1 ]; then
        echo "dependencies: $1 failed: $2" >&2
    else
        echo "dependencies: $1 failed:" >&2
        tail -n 20 "$log" >&2
    fi
    exit 1
}

missing() { # packages -> the ones not installed, each after a blank
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed" || printf ' %s' "$package"
    done
}

updated=""
apt_update() {
    [ -z "$updated" ] || return 0
    $as_root apt-get update -qq </dev/null >"$log" 2>&1 || fail "apt-get update"
    updated=yes
}

install() { # step, packages (name/release picks the release)
    step=$1
    shift
    echo "Installing $step: $*"
    apt_update
    DEBIAN_FRONTEND=noninteractive $as_root apt-get install -y -qq --no-install-recommends "$@" \
        </dev/null >"$log" 2>&1 || fail "installing $step"
}

# The Debian mirror this machine already uses, from its first source entry
# for bookworm itself, in either apt format.
debian_mirror() {
    cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources 2>/dev/null | awk '
        /^deb / { for (i = 2; i < NF; ++i) if ($i !~ /^\[/ && $(i + 1) == "bookworm") { print $i; exit } }
        /^URIs:/ { uris = $2 }
        /^Suites:/ { for (i = 2; i <= NF; ++i) if ($i == "bookworm") found = 1 }
        /^$/ { if (found && uris != "") exit; uris = ""; found = 0 }
        END { if (found && uris != "") print uris }'
}

windows_runtime_sources() {
    if [ ! -e "$binfmt/register" ]; then
        echo "Mounting binfmt_misc on $binfmt"
        $as_root mount -t binfmt_misc binfmt_misc "$binfmt" 2>"$log" ||
            fail "mounting binfmt_misc on $binfmt"
    fi
    if ! grep -qs bookworm-backports /etc/apt/sources.list /etc/apt/sources.list.d/*; then
        mirror=$(debian_mirror)
        [ -n "$mirror" ] || fail "adding bookworm-backports" "no Debian bookworm entry in apt's sources to take the mirror from"
        echo "Adding the bookworm-backports suite from $mirror"
        printf 'Types: deb\nURIs: %s\nSuites: bookworm-backports\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
            "$mirror" | $as_root tee "$backports_list" >/dev/null
    fi
    if ! dpkg --print-foreign-architectures | grep -qx i386; then
        echo "Adding the i386 architecture to dpkg"
        $as_root dpkg --add-architecture i386 || fail "adding the i386 architecture" "dpkg refused"
    fi
}

# qemu 7.2 of Debian 12 lacks what Wine needs to map its memory.
qemu_is_recent() {
    version=$(dpkg-query -W -f='${Version}' qemu-user 2>/dev/null) &&
        dpkg --compare-versions "$version" ge 1:10
}

windows_runtime() {
    qemu_is_recent || install "the emulator" qemu-user/bookworm-backports
    # Debian registers qemu-i386 only where i386 cannot run natively by
    # design, which amd64 is not; here it must be, before any i386 package
    # runs its install scripts.
    if [ ! -e "$binfmt/qemu-i386" ]; then
        echo "Registering qemu-i386 with binfmt_misc"
        [ -f "$qemu_entry" ] || fail "registering qemu-i386" "$qemu_entry is missing"
        grep -v '^#' "$qemu_entry" | $as_root tee "$binfmt/register" 2>"$log" >/dev/null ||
            fail "registering qemu-i386 from $qemu_entry"
    fi
    [ -z "$(missing wine32:i386)" ] || install "32-bit Wine" wine32:i386
    /usr/lib/wine/wine --version </dev/null >"$log" 2>&1 ||
        fail "starting 32-bit Wine (/usr/lib/wine/wine) through qemu-i386"
}

case "${1:-all}" in
program)
    packages=$(missing $program_packages)
    [ -z "$packages" ] || install "what builds the calculator" $packages
    ;;
all)
    windows_runtime_sources
    packages=$(missing $program_packages $test_packages)
    [ -z "$packages" ] || install "build and test tools" $packages
    windows_runtime
    ;;
*)
    echo "usage: $0 [program|all]" >&2
    exit 2
    ;;
esac
