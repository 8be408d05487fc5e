#!/bin/bash
# The C library's source beside a release (libc_source, scripts/debian.sh):
# the files apt fetches from a stand-in Debian archive served here, as
# Debian's is for a release. Only an archive that does not have that
# source counts as not serving it, said in one line: a version it lacks, or
# no source index at all. Any other failure of apt stops the release, in
# apt's words. The stand-in is the only archive apt is given (APT_CONFIG),
# under this machine's own release, signed by a key taken for Debian's.
# Usage: libc_source.sh
set -euo pipefail
# shellcheck source=tests/test-lib.sh
. "$(dirname "$0")/test-lib.sh"
# shellcheck source=tests/stand-in-archive.sh
. "$(dirname "$0")/stand-in-archive.sh"
work=$(mktemp -d)
at_exit rm -rf --one-file-system -- "$work"
cache=$work/cache
version=2.36-9+deb12u99
served=$work/archive
stand_in_archive "$served" "$version"
serve_archive "$served"
apt_sources "$work/apt" "deb $archive_address/ $own main"
files=$(LC_ALL=C sort <<<"$stand_in_files")

# shellcheck disable=SC2120 # the version is the linked one unless given
fetch() { # [VERSION] -> the files named, sorted, what was said, and how they compare with the archive's
    local out
    scratch out
    lines=$(archive_lines "")
    archive_of "$lines"
    libc_source "${1:-$version}" "$out" 2>&1 | LC_ALL=C sort
    for file in $files; do [[ ! -f $out/$file ]] || cmp "$out/$file" "$served/pool/$file" 2>&1; done
}
expect_output "the C library's source: the archive's files, byte for byte" "$files" fetch
expect_output "a version the archive does not serve: nothing, and why in one line" \
    "libc_source: the archive does not serve the source of glibc 2.0-1, which the program links" fetch 2.0-1
sources=$served/dists/$debian_release/main/source
mv "$sources" "$work/sources"
expect_output "an archive with no source index: nothing, and why in one line" \
    "libc_source: the archive does not serve the source of glibc $version, which the program links" fetch

# The index there, but answered with something else (a folder's listing):
# apt's refusal stops it, named.
mkdir -p "$sources/Sources"
refused() { fetch 2>&1 | grep -o -e '^libc_source: the archive.s indices cannot be had' -e 'File has unexpected size' -e '^status [0-9]*' | sort -u; }
expect_output "a source index that fails otherwise: it stops, in apt's words" "File has unexpected size
libc_source: the archive's indices cannot be had
status 1" refused
rm -r "$sources"
mv "$work/sources" "$sources"
# A file of the source answered with something else.
mv "$served/pool/glibc_2.36.orig.tar.xz" "$work/"
mkdir "$served/pool/glibc_2.36.orig.tar.xz"
refused() { fetch 2>&1 | grep -o -e '^libc_source: apt could not fetch glibc.s source' -e 'File has unexpected size' -e '^status [0-9]*' | sort -u; }
expect_output "a file of the source that fails to come: it stops, in apt's words" "File has unexpected size
libc_source: apt could not fetch glibc's source
status 1" refused

finish_checks
