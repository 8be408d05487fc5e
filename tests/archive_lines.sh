#!/bin/bash
# The archives a release's root is made from, as apt reads a machine's
# sources (APT_CONFIG counting): the archives whose Release files Debian's
# archive key signs, of the machine's own release and its -updates and
# -security suites, whatever suite name the sources give them, each renamed
# to the release Debian builds in, each line bound to that key; none signed by
# another key, whatever its Release file says it is; no backports, no other
# release, nothing disabled, nothing unsigned, even where the machine's
# apt allows it. With a snapshot time, the same suites from
# Debian's snapshot archive as it was then, the security suite from its
# security archive, validity unchecked, as a snapshot's Release files ran
# out long ago. Shown with stand-in archives served here, a stand-in key
# taken for Debian's (RACHMONIK_ARCHIVE_KEYRING) and sources made for the
# test.
# Usage: archive_lines.sh
set -euo pipefail
# shellcheck source=tests/test-lib.sh
. "$(dirname "$0")/test-lib.sh"
# shellcheck source=tests/stand-in-archive.sh
. "$(dirname "$0")/stand-in-archive.sh"
work=$(mktemp -d)
at_exit rm -rf --one-file-system -- "$work"
cache=$work/cache
served=$work/served
# A key not taken for Debian's signs the third party's archive, which says
# it is Debian's own release.
stand_in_key "$work/other"
stand_in_release "$served/third-party" "$own" "$own" Debian
stand_in_key "$work/debian"
trust_as_debian "$work/debian/key.gpg"
stand_in_release "$served/debian" stable "$own" Debian
stand_in_release "$served/debian" "$own-updates" "$own-updates" Debian
stand_in_release "$served/debian" "$own-proposed-updates" "$own-proposed-updates" Debian
stand_in_release "$served/debian" "$own-backports" "$own-backports" "Debian Backports"
stand_in_release "$served/debian" sid sid Debian
stand_in_release "$served/debian-security" "$own-security" "$own-security" Debian Debian-Security
stand_in_release "$served/disabled" "$own" "$own" Debian
# An archive that signs nothing, which a machine allowing insecure
# archives would read.
stand_in_release "$served/unsigned" "$own" "$own" Debian
rm "$served/unsigned/dists/$own/InRelease"
serve_archive "$served"
at=$archive_address
key=$RACHMONIK_ARCHIVE_KEYRING

apt_sources "$work/apt" \
    "deb [arch=$architecture] $at/debian stable main" \
    "deb-src $at/debian stable main" \
    "deb $at/debian $own-backports main" \
    "deb $at/debian sid main" \
    "deb [signed-by=$work/other/key.gpg] $at/third-party $own main" \
    "deb $at/unsigned $own main"
echo 'Acquire::AllowInsecureRepositories "true";' >>"$work/apt/apt.conf"
cat >"$work/apt/parts/debian.sources" <<SOURCES
Types: deb
URIs: $at/debian-security
Suites: $own-security
Components: main

Types: deb
URIs: $at/debian
Suites: $own-updates $own-proposed-updates
Components: main

Types: deb
URIs: $at/disabled
Suites: $own
Components: main
Enabled: no
SOURCES

expect_output "the root's sources: the machine's archives of its release that Debian's key signs, for the build's" \
    "deb [signed-by=$key] $at/debian-security/ $debian_release-security main
deb [signed-by=$key] $at/debian/ $debian_release main
deb [signed-by=$key] $at/debian/ $debian_release-updates main" archive_lines
snapshot=http://snapshot.debian.org/archive
expect_output "... from Debian's snapshot archive at a time, validity unchecked" \
    "deb [check-valid-until=no signed-by=$key] $snapshot/debian-security/20261216T021439Z/ $debian_release-security main
deb [check-valid-until=no signed-by=$key] $snapshot/debian/20261216T021439Z/ $debian_release main
deb [check-valid-until=no signed-by=$key] $snapshot/debian/20261216T021439Z/ $debian_release-updates main" \
    archive_lines 20261216T021439Z

apt_sources "$work/other-apt" "deb $at/debian sid main" "deb $at/third-party $own main"
expect_output "a machine whose apt names no archive of its release that Debian's key signs: it stops" "status 1" \
    archive_lines 2>"$work/said"
said=$(head -n 1 "$work/said")
expect "... naming the key" "archive_lines: this machine's apt reads no archive of Debian $own that Debian's key ($key) signs" "$said"

odd="$work/it's [a] key"
cp "$key" "$odd"
keyring_out_of_form() { RACHMONIK_ARCHIVE_KEYRING=$odd archive_lines 2>&1; }
expect_output "a keyring whose path would change a source line: refused, named" \
    "archive_lines: no keyring of Debian's archive at $odd
status 1" keyring_out_of_form

finish_checks
