#!/bin/sh
# What the doors and the release run through stops on a failure, with a
# line naming it, and nothing after it hides it: a part of a link no
# package owns stops the notices and the package; a changelog whose version
# is not the project's stops the package; a configure that failed is done
# again, afresh, by the next door, its options passed on word for word;
# a failing cleanup neither keeps the others from running nor changes the
# script's status. Shown with stand-ins, in scratch copies of the scripts.
# Usage: script_failures.sh
set -u
source=$(cd "$(dirname "$0")/.." && pwd)
. "$(dirname "$0")/expect.sh"
work=$(mktemp -d)
removed_at_exit "$work"

# Cleanups: each runs, the last registered first, whatever one of them does.
cleanups() { # status the script ends with
    sh -ec ". '$source/cmake/common.sh'
        at_exit 'echo first registered'
        at_exit 'false'
        at_exit 'echo last registered'
        exit $1"
    echo "status $?"
}
expect "a failing cleanup: the others still run, a success stays one" "last registered
first registered
status 0" "$(cleanups 0)"
expect "a failing cleanup: a failure keeps its own status" "last registered
first registered
status 3" "$(cleanups 3)"

# A link map naming a library no package installed, as a program relinked
# with a C library of one's own has.
mkdir "$work/own-libc"
: >"$work/own-libc/libc.a"
printf 'Archive member included to satisfy reference by file (symbol)\n\n%s(getc.o)\n                              Untitled1.o (getc)\n' \
    "$work/own-libc/libc.a" >"$work/Untitled1.map"
unowned="no package installed $work/own-libc/libc.a"
said() { "$@" 2>&1 >/dev/null; echo "status $?"; }
expect "the link traced: a file no package owns stops it, named" \
    "$source/packaging/linked.sh: $unowned
status 1" "$(said "$source/packaging/linked.sh" "$work/Untitled1.map")"
expect "the notices: a file no package owns stops them, named" \
    "$source/packaging/linked.sh: $unowned
status 1" "$(said "$source/packaging/notices.sh" rachmonik "$work/Untitled1.map" "$work/notices" 2.0 src.tar.gz)"

# The package's version: the changelog's newest entry against the project's.
copy=$work/copy
mkdir -p "$copy/packaging" "$copy/cmake"
cp "$source/CMakeLists.txt" "$copy/"
cp "$source/cmake/common.sh" "$copy/cmake/"
cp "$source/packaging/deb.sh" "$source/packaging/changelog" "$copy/packaging/"
sed -i '1s/(2\.0-1)/(2.1-1)/' "$copy/packaging/changelog"
expect "a changelog whose version is not the project's stops the package, naming both" \
    "release: packaging/changelog's newest entry is version 2.1-1, but CMakeLists.txt's project is version 2.0; make them agree
status 1" "$(SOURCE_DATE_EPOCH=0 said "$copy/packaging/deb.sh" "$work/no-tree" "$work/out" src.tar.gz "")"

# Configuring: a stand-in cmake that notes each configure's words, one a
# line, and fails it while told to, having written a cache, as cmake does.
mkdir -p "$work/bin" "$work/source/cmake" "$work/source/build/native"
cp "$source/cmake/build.sh" "$source/cmake/fresh-if-stale.sh" "$work/source/cmake/"
touch -d '2026-01-01' "$work/source/CMakePresets.json"
cat >"$work/bin/cmake" <<STAND_IN
#!/bin/sh
case \$1 in
--build) [ "\$*" = "\${*%-n}" ] || echo 'ninja: no work to do.'; exit 0 ;;
esac
printf '[%s]\n' "\$@" >>"$work/configures"
touch build/native/CMakeCache.txt
[ ! -e "$work/fail" ] || exit 1
touch build/native/build.ninja
STAND_IN
chmod +x "$work/bin/cmake"
door() { # configure options -> what the door configured, and its status
    rm -f "$work/configures"
    (cd "$work/source" && PATH="$work/bin:$PATH" cmake/build.sh native "$@" -- Untitled1 >/dev/null 2>&1)
    echo "status $?"
    cat "$work/configures" 2>/dev/null
}
expect "a new tree: configured with each option whole" "status 0
[--preset]
[native]
[-DRACHMONIK_LIBC_DIR=/a folder/with blanks]
[-DX=1]" "$(door '-DRACHMONIK_LIBC_DIR=/a folder/with blanks' -DX=1)"
expect "a configured tree: not configured again" "status 0" "$(door)"
# Presets changed since the cache was written; the failing configure then
# writes a newer cache, as cmake does.
touch -d '2026-01-02' "$work/source/build/native/CMakeCache.txt"
touch -d '2026-01-03' "$work/source/CMakePresets.json"
touch "$work/fail"
expect "the presets changed: configured afresh, which fails" "status 1
[--preset]
[native]
[--fresh]" "$(door)"
rm "$work/fail"
expect "the next door after a failed configure: configured again, afresh" "status 0
[--preset]
[native]
[--fresh]" "$(door)"

finish_checks
