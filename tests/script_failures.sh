#!/bin/bash
# What the doors and the release run through stops on a failure, with a
# line naming it, and nothing after it hides it: a part of a link no
# package owns stops the notices and the package; a changelog whose version
# is not the project's stops the package; a find that fails part-way stops
# the source's listing; apt-config failing stops what reads the machine's
# archives; a release whose build fails leaves the release folder as it
# was, and one that succeeds replaces it whole; a configure that failed is
# done again, afresh, by the next door, its options passed on word for
# word and a thread model set by hand kept; a failing cleanup neither keeps
# the others from running nor changes the script's status. Shown with
# stand-ins, in scratch copies of the scripts.
# Usage: script_failures.sh
set -euo pipefail
source=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=tests/test-lib.sh
. "$(dirname "$0")/test-lib.sh"
scratch work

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
    (cd "$work" && bash -c '. "$1/cmake/common.sh"
        at_exit echo first registered
        removed_at_exit "$2"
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

# A name guessed from a temporary one: each scratch file or folder mktemp
# makes has, at once, a link beside it, NAME.tar, to a file of someone
# else's, as another user of the shared temporary folder could put there.
# What copies files through a tar leaves that file as it was.
mkdir "$work/guessed" "$work/trap"
echo "theirs" >"$work/victim"
printf '#!/bin/sh
name=$(/usr/bin/mktemp "$@") || exit
ln -s "%s" "$name.tar"
echo "$name"
' "$work/victim" \
    >"$work/trap/mktemp"
chmod +x "$work/trap/mktemp"
guessed() { # command...: what became of the other user's file
    TMPDIR=$work/guessed PATH=$work/trap:$PATH "$@" >"$work/guessed.log" 2>&1 || { cat "$work/guessed.log"; return 1; }
    head -c 64 "$work/victim"
}
mkdir "$work/copied" "$work/installed"
expect_output "the source's copy, beside a guessed name: the other user's file left as it was" "theirs" \
    guessed "$source/packaging/sources.sh" "$work/copied"
expect_output "make install, beside a guessed name: the other user's file left as it was" "theirs" \
    guessed env -u MAKEFLAGS -u MAKELEVEL make -s -C "$source" install DESTDIR="$work/installed"

# A link map naming a library no package installed, as a program relinked
# with a C library of one's own has.
mkdir "$work/own-libc"
: >"$work/own-libc/libc.a"
printf 'Archive member included to satisfy reference by file (symbol)\n\n%s(getc.o)\n                              Untitled1.o (getc)\n' \
    "$work/own-libc/libc.a" >"$work/Untitled1.map"
unowned="no package installed $work/own-libc/libc.a"
expect_output "the link traced: a file no package owns stops it, named" \
    "$source/packaging/linked.sh: $unowned
status 1" said "$source/packaging/linked.sh" "$work/Untitled1.map"
expect_output "the notices: a file no package owns stops them, named" \
    "$source/packaging/linked.sh: $unowned
status 1" said "$source/packaging/notices.sh" rachmonik "$work/Untitled1.map" "$work/notices" 2.0 src.tar.gz

# The package's version: the changelog's newest entry against the project's.
copy=$work/copy
mkdir -p "$copy/packaging" "$copy/cmake"
cp "$source/CMakeLists.txt" "$copy/"
cp "$source/scripts/lib.sh" "$copy/cmake/"
cp "$source/packaging/deb.sh" "$source/packaging/changelog" "$copy/packaging/"
sed -i '1s/(2\.0-1)/(2.1-1)/' "$copy/packaging/changelog"
expect_output "a changelog whose version is not the project's stops the package, naming both" \
    "release: packaging/changelog's newest entry is version 2.1-1, but CMakeLists.txt's project is version 2.0; make them agree
status 1" said env SOURCE_DATE_EPOCH=0 "$copy/packaging/deb.sh" "$work/no-tree" "$work/out" src.tar.gz

# A find that lists some files, then fails, under a source that is no git
# checkout (an unpacked source archive).
mkdir -p "$work/bin" "$work/unpacked/packaging" "$work/unpacked/cmake"
cp "$source/packaging/sources.sh" "$work/unpacked/packaging/"
cp "$source/scripts/lib.sh" "$work/unpacked/cmake/"
printf '#!/bin/sh\necho ./packaging/sources.sh\necho "find: ./cmake: Permission denied" >&2\nexit 1\n' >"$work/bin/find"
chmod +x "$work/bin/find"
expect_output "a find that fails part-way stops the source's listing" "find: ./cmake: Permission denied
status 1" said env PATH="$work/bin:$PATH" "$work/unpacked/packaging/sources.sh"
rm "$work/bin/find"

# apt-config refusing the machine's configuration: no archive is guessed,
# not even from a list in the folder it runs in.
mkdir "$work/apt"
echo 'Dir::Etc::sourcelist "unclosed;' >"$work/apt/broken.conf"
echo "deb http://127.0.0.1:1/ stray main" >"$work/apt/stray.list"
apt_config_fails() {
    cd "$work/apt"
    APT_CONFIG=$work/apt/broken.conf XDG_CACHE_HOME=$work/apt/cache said "$source/packaging/room.sh" check /dev/null
}
expect_output "apt-config failing stops what reads the machine's archives, in apt's words, guessing nothing" \
    "E: Syntax error $work/apt/broken.conf:2: Extra junk at end of file
status 100" apt_config_fails

# A cache that someone else could have made or filled first, in a shared
# folder: refused, named, before anything is read from it.
for open in shared linked; do
    mkdir -p "$work/caches/$open"
    cache=$work/caches/$open/rachmonik
    if [[ $open == shared ]]; then mkdir -m 777 "$cache"; else mkdir "$work/caches/elsewhere" && ln -s "$work/caches/elsewhere" "$cache"; fi
done
cache_refused() { XDG_CACHE_HOME=$work/caches/$1 said "$source/packaging/room.sh" check /dev/null; }
me=$(id -un)
expect_output "a cache others may write: refused" "$source/packaging/room.sh: refusing the cache $work/caches/shared/rachmonik ($me's, mode 777): it must be a folder of this user's that others may not write
status 1" cache_refused shared
expect_output "a cache that is a link: refused" "$source/packaging/room.sh: refusing the cache $work/caches/linked/rachmonik (a link): it must be a folder of this user's that others may not write
status 1" cache_refused linked

# The release folder, with a stand-in clean room that builds what it is
# told to in a checkout made for the test: a failed build leaves it as it
# was, a good one replaces it whole.
checkout=$work/checkout
mkdir "$checkout"
"$source/packaging/sources.sh" "$checkout"
cat >"$checkout/packaging/room.sh" <<'STAND_IN'
#!/bin/bash
# A stand-in clean room: fails where the source holds FAIL, else "packs".
set -euo pipefail
source=$2 facts=$3
echo "the build's log" >"$facts/room.log"
[[ ! -e $source/FAIL ]] || { echo "the build failed" >&2; exit 1; }
mkdir -p "$source/build/release"
echo zip >"$source/build/release/Rachmonik-2.0-win32.zip"
echo "base-files:amd64 12" >"$facts/packages"
printf 'Build-Architecture: amd64\nBuild-Release: Debian\n' >"$facts/build"
: >"$facts/linked"
echo 20261217T000000Z >"$facts/archive-time"
STAND_IN
git -C "$checkout" init -q
git -C "$checkout" add -A
git -C "$checkout" -c user.name=test -c user.email=test@example.invalid commit -qm source
mkdir "$checkout/build"
release_folder() { # -> the release folder's files after a release, and what it said
    local status=0
    (cd "$checkout" && packaging/release.sh build/release >/dev/null 2>"$work/release.log") || status=$?
    echo "status $status"
    (cd "$checkout/build" && find release* -printf '%p\n' | LC_ALL=C sort)
}
mkdir "$checkout/build/release"
touch "$checkout/build/release/Rachmonik-1.9-win32.zip" "$checkout/build/release/SHA256SUMS"
expect_output "a release replaces the release folder whole, an older release's files and all" "status 0
release
release.log
release/Rachmonik-2.0-win32.zip
release/Rachmonik-2.0.buildinfo
release/SHA256SUMS" release_folder
touch "$checkout/FAIL"
git -C "$checkout" add FAIL
git -C "$checkout" -c user.name=test -c user.email=test@example.invalid commit -qm fail
expect_output "a release whose build fails leaves the release folder as it was" "status 1
release
release.log
release/Rachmonik-2.0-win32.zip
release/Rachmonik-2.0.buildinfo
release/SHA256SUMS" release_folder
expect_output "... and says so" "the build failed
release: the build in the clean room failed (log: $checkout/build/release.log)" cat "$work/release.log"

# Configuring: a stand-in cmake that notes each configure's words, one a
# line, and fails it while told to, having written a cache, as cmake does.
mkdir -p "$work/source/cmake" "$work/source/build/native"
cp "$source/scripts/lib.sh" "$source/cmake/build.sh" "$source/cmake/fresh-if-stale.sh" "$work/source/cmake/"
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
door() { # configure options -> what the door configured, and its status
    local status=0
    rm -f "$work/configures"
    (cd "$work/source" && PATH="$work/bin:$PATH" cmake/build.sh native "$@" -- Untitled1 >/dev/null 2>&1) || status=$?
    echo "status $status"
    cat "$work/configures" 2>/dev/null || :
}
expect_output "a new tree: configured with each option whole" "status 0
[--preset]
[native]
[-DRACHMONIK_LIBC_DIR=/a folder/with blanks]
[-DX=1]" door '-DRACHMONIK_LIBC_DIR=/a folder/with blanks' -DX=1
expect_output "a configured tree: not configured again" "status 0" door
# Presets changed since the cache was written; the failing configure then
# writes a newer cache, as cmake does.
touch -d '2026-01-02' "$work/source/build/native/CMakeCache.txt"
touch -d '2026-01-03' "$work/source/CMakePresets.json"
touch "$work/fail"
expect_output "the presets changed: configured afresh, which fails" "status 1
[--preset]
[native]
[--fresh]" door
rm "$work/fail"
expect_output "the next door after a failed configure: configured again, afresh" "status 0
[--preset]
[native]
[--fresh]" door
echo 'RACHMONIK_THREAD_MODEL:STRING=win32' >"$work/source/build/native/CMakeCache.txt"
touch -d '2026-01-04' "$work/source/build/native/CMakeCache.txt"
touch -d '2026-01-05' "$work/source/CMakePresets.json"
expect_output "a thread model set by hand: kept when the tree is configured afresh" "status 0
[--preset]
[native]
[--fresh]
[-DRACHMONIK_THREAD_MODEL=win32]" door

finish_checks
