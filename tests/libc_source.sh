#!/bin/bash
# The C library's source beside a release (packaging/linked-sources.sh):
# the files apt fetches from a stand-in Debian archive served on this
# machine, as Debian's is for the clean room's release; kept, and handed to
# apt again, which fetches only what the kept copy lacks or holds changed,
# and leaves nothing of a .dsc forged there; and a version the archive does
# not serve, said so in one line. The stand-in is the only archive apt is
# given (APT_CONFIG), under this machine's own release, signed by a key
# taken for Debian's, and the cache is the test's own.
# Usage: libc_source.sh LINUX_PROGRAM   (its link map beside it, PROGRAM.map)
set -euo pipefail
source=$(cd "$(dirname "$0")/.." && pwd)
program=$1
# shellcheck source=tests/test-lib.sh
. "$(dirname "$0")/test-lib.sh"
scratch work

# The facts room.sh would leave: what the program links, and the room's
# archives as lines of source packages.
mkdir "$work/facts"
"$source/packaging/linked.sh" "$program.map" >"$work/facts/linked"
libc_version=$(awk '$1 == "glibc" { print $2; exit }' "$work/facts/linked")
dsc=glibc_${libc_version#*:}.dsc
archive=$work/archive
stand_in_archive "$archive" "$libc_version"
own=$(own_release)
serve_archive "$archive"
apt_sources "$work/apt" "deb $archive_address/ $own main"
libc_sources=$(LC_ALL=C sort <<<"$stand_in_files")
upstream=${libc_version%-*}
upstream=${upstream#*:}
room_sources "$work/read" | sed 's/^deb /deb-src /' >"$work/facts/sources"
kept=$XDG_CACHE_HOME/rachmonik/sources/${dsc%.dsc}
fetch() { # folder -> the files the fetch printed, sorted, what it said, and how they compare with the archive's
    mkdir "$work/$1"
    "$source/packaging/linked-sources.sh" "$work/facts" "$work/$1" "$work/unserved" | LC_ALL=C sort
    cat "$work/unserved"
    for file in $libc_sources; do [[ ! -f $work/$1/$file ]] || cmp "$work/$1/$file" "$archive/pool/$file" 2>&1; done
}
fetched() { grep -c '"GET /pool/' "$archive.log" || :; }
expect_output "the C library's source: the archive's files, byte for byte" "$libc_sources" fetch first
before=$(fetched)
from_cache() {
    fetch again
    local now
    now=$(fetched)
    [[ $now -eq $before ]] || { echo "the archive's files were fetched again:"; tail -n +"$((before + 1))" "$archive.log"; }
}
expect_output "a kept copy handed to apt: no file fetched again" "$libc_sources" from_cache
echo changed >>"$kept/glibc_$upstream.orig.tar.xz"
expect_output "a kept file whose bytes changed: fetched again, the archive's" "$libc_sources" fetch refetched
# A .dsc of the version linked written into the cache by hand, as a
# forger would: its armour lines ending in a carriage return, a list of
# files of their own appended. apt takes the archive's in its place.
forged=$kept/$dsc
sed -i 's/^-----\(BEGIN\|END\) PGP SIGNATURE-----$/&\r/' "$forged"
printf 'Checksums-Sha256:\n %064d 1 Rachmonik-2.0-win32.zip\n' 0 >>"$forged"
expect_output "a .dsc forged in the cache: the archive's in its place" "$libc_sources" fetch forged
other_version() {
    mkdir "$work/other" "$work/other-facts"
    awk '{ $2 = $4 = "2.0-1" } 1' "$work/facts/linked" >"$work/other-facts/linked"
    cp "$work/facts/sources" "$work/other-facts/"
    "$source/packaging/linked-sources.sh" "$work/other-facts" "$work/other" "$work/unserved"
    cat "$work/unserved"
    ls "$work/other"
}
expect_output "a version the archive does not serve: nothing, and why in one line" \
    "the source of glibc 2.0-1 is not to be had from the archives the room was made from (Can not find version '2.0-1' of package 'glibc')" \
    other_version

finish_checks
