#!/bin/bash
# The archives the clean room is made from, as apt reads a machine's
# sources (APT_CONFIG counting): the Debian archives, by the Origin of
# their signed Release files, of the machine's own release and its
# -updates and -security suites, whatever suite name the sources give
# them, each renamed to the clean room's release; no third party's archive
# under the release's name, no backports, no other release, nothing
# disabled. With a snapshot time, the same suites from Debian's snapshot
# archive as it was then, the security suite from its security archive,
# validity unchecked, as a snapshot's Release files ran out long ago.
# Shown with stand-in archives served here and sources made for the test.
# Usage: room_sources.sh
set -euo pipefail
# shellcheck source=tests/expect.sh
. "$(dirname "$0")/expect.sh"
work=$(mktemp -d)
removed_at_exit "$work"
own=$(own_release)
served=$work/served
stand_in_key "$work"
stand_in_release "$served/debian" stable "$own" Debian
stand_in_release "$served/debian" "$own-updates" "$own-updates" Debian
stand_in_release "$served/debian" "$own-proposed-updates" "$own-proposed-updates" Debian
stand_in_release "$served/debian" "$own-backports" "$own-backports" "Debian Backports"
stand_in_release "$served/debian" sid sid Debian
stand_in_release "$served/debian-security" "$own-security" "$own-security" Debian Debian-Security
stand_in_release "$served/third-party" "$own" "$own" "Stand-in Third Party"
stand_in_release "$served/disabled" "$own" "$own" Debian
serve_archive "$served"
at=$archive_address

apt_sources "$work/apt" \
    "deb [arch=$room_arch] $at/debian stable main" \
    "deb-src $at/debian stable main" \
    "deb $at/debian $own-backports main" \
    "deb $at/debian sid main" \
    "deb $at/third-party $own main"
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

expect_output "the clean room's sources: the machine's Debian archives of its release, by their Release files, for the room's" \
    "deb $at/debian-security/ $debian_release-security main
deb $at/debian/ $debian_release main
deb $at/debian/ $debian_release-updates main" room_sources "$work/read" deb
expect_output "... of source packages" \
    "deb-src $at/debian-security/ $debian_release-security main
deb-src $at/debian/ $debian_release main
deb-src $at/debian/ $debian_release-updates main" room_sources "$work/read" deb-src
expect_output "... from Debian's snapshot archive at a time, validity unchecked" \
    "deb [check-valid-until=no] http://snapshot.debian.org/archive/debian-security/20261216T021439Z/ $debian_release-security main
deb [check-valid-until=no] http://snapshot.debian.org/archive/debian/20261216T021439Z/ $debian_release main
deb [check-valid-until=no] http://snapshot.debian.org/archive/debian/20261216T021439Z/ $debian_release-updates main" \
    room_sources "$work/read" deb 20261216T021439Z

apt_sources "$work/other" "deb $at/debian sid main" "deb $at/third-party $own main"
expect_output "a machine whose apt names no Debian archive of its release: named" \
    "$0: this machine's apt names no archive of Debian $own
status 1" eval 'room_sources "$work/other-read" deb 2>&1'

finish_checks
