#!/bin/bash
# The archives the clean room is made from, as a machine's apt setup gives
# them, through APT_CONFIG, in both of apt's formats: only the entries of
# the machine's own release and its -updates and -security suites, enabled,
# with their archive and keys, renamed to the clean room's release; with a
# snapshot time, the same suites from Debian's snapshot archive as it was
# then, the security suite from its security archive, and validity not
# checked, as a snapshot's Release files ran out long ago. Shown with a
# source list and parts made for the test.
# Usage: room_sources.sh
set -euo pipefail
# shellcheck source=tests/expect.sh
. "$(dirname "$0")/expect.sh"
work=$(mktemp -d)
removed_at_exit "$work"
own=$(. /etc/os-release && echo "$VERSION_CODENAME")
[[ -n $own ]] || { echo "FAILED: /etc/os-release names no release"; exit 1; }
keys=/usr/share/keyrings/debian-archive-keyring.gpg

apt_sources "$work/apt" \
    "deb [arch=amd64 signed-by=$keys] http://mirror.example/debian $own main" \
    "deb-src http://mirror.example/debian $own main" \
    "deb http://mirror.example/debian $own-backports main" \
    "deb http://mirror.example/debian sid main"
cat >"$work/apt/parts/debian.sources" <<SOURCES
Types: deb
URIs: http://security.example/debian-security
Suites: $own-security
Components: main
Signed-By: $keys

Types: deb
URIs: http://mirror.example/debian
Suites: $own-updates $own-proposed-updates
Components: main
Trusted: yes

Types: deb
URIs: http://disabled.example/debian
Suites: $own
Components: main
Enabled: no
SOURCES

expect_output "the machine's entries: its own release's suites, enabled, with their keys" \
    "deb http://mirror.example/debian $own signed-by=$keys
deb-src http://mirror.example/debian $own
deb http://security.example/debian-security $own-security signed-by=$keys
deb http://mirror.example/debian $own-updates trusted=yes" machine_entries
expect_output "the clean room's sources: the same archives and keys, for its release" \
    "deb [signed-by=$keys] http://mirror.example/debian $debian_release main
deb [signed-by=$keys] http://security.example/debian-security $debian_release-security main
deb [trusted=yes] http://mirror.example/debian $debian_release-updates main" room_sources deb
expect_output "... of source packages, an archive named with both types taking its deb-src entry's keys" \
    "deb-src http://mirror.example/debian $debian_release main
deb-src [signed-by=$keys] http://security.example/debian-security $debian_release-security main
deb-src [trusted=yes] http://mirror.example/debian $debian_release-updates main" room_sources deb-src
expect_output "... from Debian's snapshot archive at a time, validity unchecked" \
    "deb [signed-by=$keys check-valid-until=no] http://snapshot.debian.org/archive/debian/20261216T021439Z/ $debian_release main
deb [signed-by=$keys check-valid-until=no] http://snapshot.debian.org/archive/debian-security/20261216T021439Z/ $debian_release-security main
deb [trusted=yes check-valid-until=no] http://snapshot.debian.org/archive/debian/20261216T021439Z/ $debian_release-updates main" \
    room_sources deb 20261216T021439Z

apt_sources "$work/other" "deb http://mirror.example/debian sid main"
expect_output "a machine whose apt names no archive of its release: named" \
    "$0: this machine's apt names no archive of Debian $own
status 1" eval 'room_sources deb 2>&1'

finish_checks
