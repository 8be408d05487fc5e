#!/bin/bash
# What make's commands and the release run through stops on a failure, with a
# line naming it, and nothing after it hides it: a part of a link no
# package owns stops the notices; a cache someone else could have filled is
# refused before it is read; a kernel that refuses user namespaces, or a
# user with no subordinate ids, is named; apt-config failing stops what
# reads the machine's archives; a release whose build fails, or misses a
# file it promises, leaves the release folder as it was, and one that
# succeeds replaces it whole; a cached root whose bytes changed is refused;
# a configure that failed is done again, afresh, by the next build, its
# options passed on word for word and a thread model set by hand kept; a
# failing cleanup neither keeps the others from running nor changes the
# script's status. Shown with stand-ins, in scratch copies of the scripts.
# Usage: script_failures.sh
set -euo pipefail
source=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=tests/test-lib.sh
. "$(dirname "$0")/test-lib.sh"
work=$(mktemp -d)
at_exit rm -rf --one-file-system -- "$work"
mkdir "$work/bin"

# What a command says on standard error, and its status.
said() {
    local status=0
    { "$@" >/dev/null; } 2>&1 || status=$?
    echo "status $status"
}

# Cleanups: each runs, the last registered first, whatever one of them
# does; a path in one is a path, whatever it holds.
odd=$work/"it's \$(touch PWNED) a folder"
cleanups() { # status the script ends with
    local status=0
    mkdir "$odd"
    (cd "$work" && bash -c '. "$1/scripts/lib.sh"
        at_exit echo first registered
        at_exit rm -rf -- "$2"
        at_exit false
        at_exit echo last registered
        exit "$3"' - "$source" "$odd" "$1") || status=$?
    echo "status $status"
    [[ ! -e $odd ]] || echo "$odd is left"
    [[ ! -e $work/PWNED ]] || echo "its path was run as a command"
}
expect_output "a failing cleanup: the others still run, a success stays one, an odd path only a path" "last registered
first registered
status 0" cleanups 0
expect_output "a failing cleanup: a failure keeps its own status" "last registered
first registered
status 3" cleanups 3

# A link map naming a library no package installed, as a program relinked
# with a C library of one's own has.
mkdir "$work/own-libc"
: >"$work/own-libc/libc.a"
printf 'Archive member included to satisfy reference by file (symbol)\n\n%s(getc.o)\n                              Untitled1.o (getc)\n' \
    "$work/own-libc/libc.a" >"$work/Untitled1.map"
unowned="$source/scripts/linked.sh: no package installed $work/own-libc/libc.a"
expect_output "the link traced: a file no package owns stops it, named" "$unowned
status 1" said "$source/scripts/linked.sh" "$work/Untitled1.map"
touch "$work/Untitled1.exe" "$work/Untitled1"
cp "$work/Untitled1.map" "$work/Untitled1.exe.map"
expect_output "the downloads: a file no package owns stops them, named" "$unowned
status 1" said env SOURCE_DATE_EPOCH=0 "$source/scripts/downloads.sh" 2.0 x86_64 "$work/Untitled1.exe" "$work/Untitled1" "$work/downloads"

# The release's scripts, with the cache and the tools given.
in_release() { # command..., run as the release's scripts run it
    top=$source bash -c '. "$top/scripts/lib.sh" && . "$top/scripts/debian.sh" && "$@"' script_failures "$@"
}

# A cache someone else could have made or filled first, in a shared folder,
# or whose group may write a folder of it, or one in a folder others may
# write, who could swap it: refused, named, before anything is read from it.
me=$(id -un)
cache_refused() { # what is open -> what opening the cache said
    local caches=$work/caches/$1
    mkdir -p "$caches/rachmonik/roots" "$work/elsewhere"
    case $1 in
    shared) chmod 777 "$caches/rachmonik" ;;
    group) chmod 775 "$caches/rachmonik/roots" ;;
    linked) ln -s "$work/elsewhere" "$caches/rachmonik/roots/kept" ;;
    parent) chmod 777 "$caches" ;;
    esac
    XDG_CACHE_HOME=$caches said in_release open_cache
}
refusal="it must be this user's alone, in folders no one else may change"
for open in "shared:rachmonik:777" "group:rachmonik/roots:775" "linked:rachmonik/roots/kept:777" "parent::777"; do
    IFS=: read -r name path mode <<<"$open"
    cache=$work/caches/$name/rachmonik
    expect_output "a cache open to others ($name): refused, named" "script_failures: refusing the cache $cache: $work/caches/$name${path:+/$path}, $me's, mode $mode: $refusal
status 1" cache_refused "$name"
done
# Another user's link on the way to it, which leads where they like:
# refused before anything is made through it. Only root can give a link
# to another user.
if [[ $EUID -eq 0 ]]; then
    mkdir -p "$work/theirs-to"
    ln -s "$work/theirs-to" "$work/caches/theirs"
    chown -h nobody "$work/caches/theirs"
    through_theirs() { XDG_CACHE_HOME=$work/caches/theirs said in_release open_cache; find "$work/theirs-to" -mindepth 1; }
    expect_output "a cache through another user's link: refused, named, nothing made" "script_failures: refusing the cache $work/caches/theirs/rachmonik: $work/caches/theirs, nobody's, mode 777: $refusal
status 1" through_theirs
else
    echo "skipped: a cache through another user's link: only root can give a link to another user"
fi

# A kernel that refuses user namespaces, and a user with no subordinate ids.
mkdir "$work/refusing-unshare" "$work/refusing-getsubids"
printf '#!/bin/sh\necho "unshare: unshare failed: Operation not permitted" >&2\nexit 1\n' >"$work/refusing-unshare/unshare"
printf '#!/bin/sh\necho "Error fetching ranges" >&2\nexit 1\n' >"$work/refusing-getsubids/getsubids"
chmod +x "$work"/refusing-*/*
refused() { PATH=$work/refusing-$1:$PATH said in_release can_build; }
expect_output "user namespaces refused: one line saying what to enable" "script_failures: user namespaces are refused here (Operation not permitted): enable them (sysctl kernel.unprivileged_userns_clone=1 user.max_user_namespaces=15000)
status 1" refused unshare
expect_output "no subordinate ids: one line saying how to get them" "script_failures: $me has no subordinate ids, which sbuild maps the build to: have an administrator give them some (usermod --add-subuids 100000-165535 --add-subgids 100000-165535 $me)
status 1" refused getsubids

# apt-config refusing the machine's configuration: no archive is guessed,
# not even from a list in the folder it runs in.
mkdir "$work/apt"
echo 'Dir::Etc::sourcelist "unclosed;' >"$work/apt/broken.conf"
echo "deb http://127.0.0.1:1/ stray main" >"$work/apt/stray.list"
apt_config_fails() { cd "$work/apt" && APT_CONFIG=$work/apt/broken.conf cache=$work/apt/cache said in_release archive_lines ""; }
expect_output "apt-config failing stops what reads the machine's archives, in apt's words, guessing nothing" \
    "E: Syntax error $work/apt/broken.conf:2: Extra junk at end of file
status 100" apt_config_fails

# The release, in a checkout made for the test, with stand-ins: a Debian
# archive served here that Debian's key is taken to sign, mmdebstrap making
# an empty root, and sbuild making the files of a release, each with one
# line, but those its folder's file left-out names, or failing where its
# folder holds fail.
# shellcheck source=tests/stand-in-archive.sh
. "$source/tests/stand-in-archive.sh"
stand_in_archive "$work/archive" 2.36-9+deb12u99
serve_archive "$work/archive"
apt_sources "$work/sources" "deb $archive_address/ $own main"
cat >"$work/bin/mmdebstrap" <<'STAND_IN'
#!/bin/bash
for word do [[ $word != --mode=* ]] || echo "$*" >>"${0%/*}/asked"; done
mkdir -p "${0%/*}/root/var/lib/dpkg" && echo "Package: base-files" >"${0%/*}/root/var/lib/dpkg/status"
tar -C "${0%/*}/root" -cf "${@: -2:1}" .
STAND_IN
cat >"$work/bin/sbuild" <<'STAND_IN'
#!/bin/bash
set -e
dsc=${*: -1}
[[ ! -e ${0%/*}/fail ]] || { echo "the build failed" >&2; exit 1; }
mkdir -p deb/DEBIAN
printf 'Package: rachmonik\nVersion: 2.0-1\nArchitecture: amd64\nMaintainer: T <t@t.invalid>\nBuilt-Using: glibc (= 2.36-9+deb12u99)\nDescription: d\n' >deb/DEBIAN/control
dpkg-deb --build deb rachmonik_2.0-1_amd64.deb >/dev/null
rm -r deb
for file in rachmonik_2.0-1_amd64.buildinfo rachmonik_2.0-1_amd64.changes Rachmonik-2.0-win32.zip Rachmonik-2.0-linux-x86_64.tar.gz; do
    grep -qx "$file" "${0%/*}/left-out" 2>/dev/null || echo "$file" >"$file"
done
STAND_IN
chmod +x "$work/bin/"*
checkout=$work/checkout
mkdir "$checkout"
tar -C "$source" --exclude=./build --exclude=./.git -cf - . | tar -C "$checkout" -xf -
git -C "$checkout" init -q
git -C "$checkout" add -A
git -C "$checkout" -c user.name=test -c user.email=test@example.invalid commit -qm source
mkdir -p "$checkout/build/release"
touch "$checkout/build/release/Rachmonik-1.9-win32.zip"
release_folder() { # -> the release's status, what it said last, and the release folder's files
    local status=0
    (cd "$checkout" && XDG_CACHE_HOME=$work/cache PATH=$work/bin:$PATH scripts/release.sh build/release >/dev/null 2>"$work/said") ||
        status=$?
    echo "status $status"
    grep "^release:" "$work/said" || :
    (cd "$checkout/build" && find release -printf '%p\n' | LC_ALL=C sort)
}
expect_output "a release replaces the release folder whole, an older release's files and all" "status 0
release
release/Rachmonik-2.0-linux-x86_64.tar.gz
release/Rachmonik-2.0-win32.zip
release/SHA256SUMS
release/glibc_2.36-9+deb12u99.debian.tar.xz
release/glibc_2.36-9+deb12u99.dsc
release/glibc_2.36.orig.tar.xz
release/rachmonik_2.0-1.debian.tar.xz
release/rachmonik_2.0-1.dsc
release/rachmonik_2.0-1_amd64.buildinfo
release/rachmonik_2.0-1_amd64.changes
release/rachmonik_2.0-1_amd64.deb
release/rachmonik_2.0.orig.tar.gz" release_folder
released=$(cd "$checkout/build" && find release -printf '%p\n' | LC_ALL=C sort)
echo Rachmonik-2.0-win32.zip >"$work/bin/left-out"
expect_output "a release whose build made no file it promises fails, naming it, the last release as it was" "status 1
release: the build made no Rachmonik-2.0-win32.zip
$released" release_folder
rm "$work/bin/left-out"
touch "$work/bin/fail"
expect_output "a release whose build fails: named, its log kept, the last release as it was" "status 1
release: sbuild could not build the package (log: $checkout/build/release.log)
$released" release_folder
expect_output "... the build's words in that log" "the build failed" cat "$checkout/build/release.log"
rm "$work/bin/fail"
echo changed >>"$(find "$work/cache/rachmonik/roots" -name '*.tar')"
rm "$work/bin/asked"
kept_root_changed() { release_folder >/dev/null; grep -c '^Refusing the cached root .*: its bytes are not those it was made with$' "$work/said"; wc -l <"$work/bin/asked"; }
expect_output "a cached root whose bytes changed: refused, and made anew" "1
1" kept_root_changed
# The archive's index changed since the root was made (a security update).
printf 'Package: stand-in\nVersion: 2\nArchitecture: all\nFilename: pool/stand-in_2_all.deb\nSize: 1\nSHA256: %064d\nDescription: d\n' 0 \
    >"$work/archive/dists/$debian_release/main/binary-$architecture/Packages"
stand_in_release "$work/archive" "$debian_release" "$debian_release" Debian
[[ $own == "$debian_release" ]] || stand_in_release "$work/archive" "$own" "$own" Debian
rm "$work/bin/asked"
root_stale() { release_folder >/dev/null; wc -l <"$work/bin/asked"; }
expect_output "a cached root of an index the archive has since changed: made anew" "1" root_stale

# Configuring: a stand-in cmake that notes each configure's words, one a
# line, and fails it while told to, having written a cache, as cmake does.
mkdir -p "$work/source/scripts" "$work/source/build/native"
cp "$source/scripts/lib.sh" "$source/scripts/build.sh" "$source/scripts/fresh-if-stale.sh" "$work/source/scripts/"
touch -d '2026-01-01' "$work/source/CMakePresets.json"
cat >"$work/bin/cmake" <<STAND_IN
#!/bin/sh
case \$1 in
--build) [ "\$*" = "\${*%-n}" ] || echo 'ninja: no work to do.'; exit 0 ;;
esac
printf '[%s]\n' "\$@" >>"$work/configures"
[ -f build/native/CMakeCache.txt ] || touch build/native/CMakeCache.txt
touch build/native/CMakeCache.txt
[ ! -e "$work/fail" ] || exit 1
touch build/native/build.ninja
STAND_IN
chmod +x "$work/bin/cmake"
build() { # configure options -> what make run's build configured, and its status
    local status=0
    rm -f "$work/configures"
    (cd "$work/source" && PATH="$work/bin:$PATH" scripts/build.sh native "$@" -- Untitled1 >/dev/null 2>&1) || status=$?
    echo "status $status"
    cat "$work/configures" 2>/dev/null || :
}
expect_output "a new tree: configured with each option whole" "status 0
[--preset]
[native]
[-DRACHMONIK_LIBC_DIR=/a folder/with blanks]
[-DX=1]" build '-DRACHMONIK_LIBC_DIR=/a folder/with blanks' -DX=1
expect_output "a configured tree: not configured again" "status 0" build
# Presets changed since the cache was written; the failing configure then
# writes a newer cache, as cmake does.
touch -d '2026-01-02' "$work/source/build/native/CMakeCache.txt"
touch -d '2026-01-03' "$work/source/CMakePresets.json"
touch "$work/fail"
expect_output "the presets changed: configured afresh, which fails" "status 1
[--preset]
[native]
[--fresh]" build
rm "$work/fail"
expect_output "the next build after a failed configure: configured again, afresh" "status 0
[--preset]
[native]
[--fresh]" build
echo 'RACHMONIK_THREAD_MODEL:STRING=win32' >"$work/source/build/native/CMakeCache.txt"
touch -d '2026-01-04' "$work/source/build/native/CMakeCache.txt"
touch -d '2026-01-05' "$work/source/CMakePresets.json"
expect_output "a thread model set by hand: kept when the tree is configured afresh" "status 0
[--preset]
[native]
[--fresh]
[-DRACHMONIK_THREAD_MODEL=win32]" build

finish_checks
