#!/bin/sh
# A release can be checked by whoever downloads it: `make release` in a
# copy of this source, then `make verify` of that release folder from the
# source archive it holds, unpacked where no git checkout is, as the README
# says, rebuilds every file byte for byte. The verify stops before building
# at a file that fails SHA256SUMS and at a source not the release's own; a
# release whose zip was replaced, with its SHA256SUMS and build record
# rewritten to match and another compiler version recorded, is caught by
# the rebuild, both named. Then a release of the first copy stops, with
# nothing packed, once its exe fails a release check.
# Usage: reproducible_build.sh WORK   (WORK is emptied first and last)
set -u
source=$(cd "$(dirname "$0")/.." && pwd)
work=$1
. "$source/tests/expect.sh"
# The copies are no git checkouts: the release time and commit come from here.
SOURCE_DATE_EPOCH=$(release_time "$source")
export SOURCE_DATE_EPOCH="${SOURCE_DATE_EPOCH:-$(date +%s)}"
RELEASE_COMMIT=$(release_commit "$source")
export RELEASE_COMMIT
# In the build tree rather than a temporary folder, so that what a run
# killed at its time limit left is cleared by the next.
rm -rf "$work"
at_exit 'rm -rf "$work"'
# The C library's source stays out of it: apt is given no archive, and the
# cache is the test's own.
apt_sources "$work/apt"

door() { # folder, door, variables... -> its status; what it said in FOLDER.log
    folder=$1
    shift
    env -u MAKEFLAGS -u MAKELEVEL make -s -C "$folder" "$@" >"$folder.log" 2>&1
}

first=$work/first
mkdir -p "$first"
"$source/packaging/sources.sh" "$first"
door "$first" release || { cat "$first.log"; exit 1; }
released=$first/build/release

second=$work/a/second/unpacked
mkdir -p "$second"
tar -xzf "$released/Rachmonik-"*"-src.tar.gz" -C "$second" --strip-components=1

verify() { # release folder -> what make verify said, its status
    door "$second" verify RELEASE="$1"
    echo "status $?"
    grep -v -e '^Rebuilding the release' -e '^make' "$second.log"
}
files=$(sed 's/^[0-9a-f]*  //' "$released/SHA256SUMS")
zip=$(printf '%s\n' "$files" | grep '\.zip$')
record=$(printf '%s\n' "$files" | grep '\.buildinfo$')

# Stops before building: no build/verify is made.
cp -r "$released" "$work/corrupt"
printf 'x' >>"$work/corrupt/$zip"
expect "a file that fails SHA256SUMS stops the verify before any build, named" "status 2
verify: $zip does not match its line in SHA256SUMS
no rebuild" "$(verify "$work/corrupt"; [ -e "$second/build/verify" ] || echo "no rebuild")"
cp "$second/README.md" "$work/README.md"
echo "a change" >>"$second/README.md"
expect "a source that is not the release's own is refused in one line" "status 2
verify: this source is not that of the release in $released: README.md differs from ${zip%-win32.zip}-src.tar.gz
no rebuild" "$(verify "$released"; [ -e "$second/build/verify" ] || echo "no rebuild")"
cp "$work/README.md" "$second/README.md"

expect "the release rebuilt from its unpacked source archive: every file identical" "status 0
$(printf 'identical: %s\n' $files)
verify: every file of the release in $released is identical to its rebuild from this source" "$(verify "$released")"

# What an attacker who controls the download site would do: another zip,
# and the checksums that vouch for it; and a compiler version of their own.
tampered=$work/tampered
cp -r "$released" "$tampered"
mkdir "$work/zip"
(cd "$work/zip" && unzip -q "$tampered/$zip" && echo "Also run evil.exe." >>"${zip%.zip}/README.txt" &&
    find . -type f | sed 's|^\./||' | LC_ALL=C sort | zip -q -X "$tampered/$zip.new" -@) || exit 1
mv "$tampered/$zip.new" "$tampered/$zip"
compiler=$(sed -n 's/^ \(g++-[0-9]*:[^ ]*\) (= .*/\1/p' "$tampered/$record")
sed -i "s/^ [0-9a-f]\{64\} [0-9]* $zip\$/ $(sha256sum <"$tampered/$zip" | cut -d' ' -f1) $(stat -c %s "$tampered/$zip") $zip/
    s/^ $compiler (= [^)]*)/ $compiler (= 1.0-1)/" "$tampered/$record"
(cd "$tampered" && sha256sum $files >SHA256SUMS)
outcome=$(verify "$tampered")
expect "a replaced zip with checksums to match: the other compiler and the zip named, the verdict a failure" "status 2
verify: package $compiler: 1.0-1 built the release, and $(dpkg-query -W -f='${Version}' "$compiler") is installed here
differs: $zip (first at ${zip%.zip}/README.txt)
differs: $record" "$(printf '%s\n' "$outcome" | grep -e '^status' -e '^verify: package' -e '^differs' | sed 's/ (first at byte [0-9]*, line [0-9]*)$//')"
expect "... and every other file identical" "$(printf 'identical: %s\n' $files | grep -v -e "$zip" -e "$record")" \
    "$(printf '%s\n' "$outcome" | grep '^identical')"

# A release stops before packing an exe that imports what Windows XP lacks,
# naming the function: here, once the list no longer holds one it imports.
sed -i '/^KERNEL32.dll VirtualProtect$/d' "$first/tests/xp_imports.txt"
rm -rf "$released"
door "$first" release
gate=$?
expect "a release with an import Windows XP lacks stops, naming it, with nothing packed" "status 2
release: FAILED: imports only what Windows XP SP3 exports: VirtualProtect from KERNEL32.dll
no release" "status $gate
$(grep -o '^release: FAILED: imports only what Windows XP SP3 exports: VirtualProtect from KERNEL32.dll' "$first.log")
$([ -e "$released" ] || echo "no release")"

finish_checks
