#!/bin/sh
# The download archives hold exactly what they promise, and what they hold
# runs: the Linux program natively and the Windows program on Wine (named by
# WINELOADER), each through the prompt's example session.
# Usage: release_archives.sh EXE LINUX_PROGRAM CALCULATOR_TESTS
set -u
source=$(cd "$(dirname "$0")/.." && pwd)
exe=$1
program=$2
tests_bin=$3
# Dated like a release where this is a git checkout; the date is not checked.
SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git -C "$source" log -1 --format=%ct 2>/dev/null || date +%s)}
export SOURCE_DATE_EPOCH
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. "$(dirname "$0")/expect.sh"

"$source/packaging/release.sh" "$exe" "$program" "$work/release" >/dev/null || exit 1
windows=Rachmonik-2.0-win32
linux=Rachmonik-2.0-linux-$(uname -m)
cd "$work/release"

expect "the release folder" "$linux.tar.gz
$windows.zip
SHA256SUMS" "$(ls -1 | sort)"
expect "checksums" "$linux.tar.gz: OK
$windows.zip: OK" "$(sha256sum -c SHA256SUMS 2>&1 | sort)"
expect "zip members" "$windows/README.txt
$windows/Untitled1.exe" "$(unzip -Z1 "$windows.zip")"
expect "tarball members, owners and modes" "-rw-r--r-- 0/0 $linux/README.txt
-rwxr-xr-x 0/0 $linux/rachmonik
-rw-r--r-- 0/0 $linux/rachmonik.1" "$(tar -tvzf "$linux.tar.gz" | awk '{ print $1, $2, $6 }')"

mkdir unpacked
unzip -q "$windows.zip" -d unpacked
tar -xzf "$linux.tar.gz" -C unpacked
cd unpacked
expect "Windows readme: every line ends CR LF" \
    "$(wc -l <"$linux/README.txt")" "$(grep -c "$(printf '\r')\$" "$windows/README.txt")"
expect "Linux readme: Unix line ends, else the same text" \
    "$(cat "$linux/README.txt")" "$(tr -d '\r' <"$windows/README.txt")"
expect "Linux readme has no CR" "0" "$(tr -cd '\r' <"$linux/README.txt" | wc -c)"
expect "manual page" "$(cat "$source/packaging/rachmonik.1")" "$(cat "$linux/rachmonik.1")"

expect_session "the Linux program from the tarball runs a session" "$tests_bin" -- "$PWD/$linux/rachmonik"
expect_session "the Windows program from the zip runs a session on Wine" "$tests_bin" --windows --limit-ms=120000 -- \
    "$WINELOADER" "$PWD/$windows/Untitled1.exe"

finish_checks
