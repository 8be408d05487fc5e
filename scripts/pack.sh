#!/bin/bash
# The two downloads, packed into the folder OUT from the programs built:
# Rachmonik-VERSION-win32.zip (the exe; the texts in CR LF, README.pl.txt
# with the byte order mark by which Notepad knows UTF-8) and
# Rachmonik-VERSION-linux-CPU.tar.gz (the stripped program and its manual
# pages), each with the readmes, the licence and the notices of what it
# links. The same programs give the same bytes from any folder: members in
# a fixed order, dated SOURCE_DATE_EPOCH, owned by root, 755 or 644. The
# folders packed stay in OUT, each named as its archive.
# Usage: SOURCE_DATE_EPOCH=... scripts/pack.sh VERSION CPU SOURCE_PACKAGE EXE PROGRAM OUT
#   (SOURCE_PACKAGE: the .dsc's name, without .dsc, that the notices name)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
[[ $# -eq 6 ]] || { echo "usage: $0 VERSION CPU SOURCE_PACKAGE EXE PROGRAM OUT" >&2; exit 2; }
: "${SOURCE_DATE_EPOCH:?set SOURCE_DATE_EPOCH to the release time}"
version=$1 cpu=$2 source_package=$3 exe=$4 program=$5
shipped=$here/../shipped
mkdir -p "$6"
out=$(cd "$6" && pwd)
windows=Rachmonik-$version-win32
linux=Rachmonik-$version-linux-$cpu
rm -rf "${out:?}/$windows" "${out:?}/$linux"
mkdir "$out/$windows" "$out/$linux"

texts() { # folder, program's name, its linker map
    cp "$shipped/README.txt" "$shipped/README.pl.txt" "$1/"
    cp "$here/../LICENSE" "$1/LICENSE.txt"
    "$here/notices.sh" "$2" "$3" "$1" "$source_package"
}
texts "$out/$windows" Untitled1.exe "$exe.map"
cp "$exe" "$out/$windows/Untitled1.exe"
find "$out/$windows" -name '*.txt' -exec sed -i 's/$/\r/' {} +
sed -i '1s/^/\xef\xbb\xbf/' "$out/$windows/README.pl.txt"
texts "$out/$linux" rachmonik "$program.map"
strip -o "$out/$linux/rachmonik" "$program"
cp "$shipped/rachmonik.1" "$shipped/rachmonik.pl.1" "$out/$linux/"

cd "$out"
find "$windows" "$linux" -type d -exec chmod 755 {} +
find "$windows" "$linux" -type f -exec chmod 644 {} +
chmod 755 "$windows/Untitled1.exe" "$linux/rachmonik"
find "$windows" "$linux" -exec touch -d "@$SOURCE_DATE_EPOCH" {} +
members() { find "$1" -type f | LC_ALL=C sort; }
# zip keeps local times; -X leaves out the owner and extra time fields.
windows_members=$(members "$windows")
rm -f "$windows.zip"
TZ=UTC zip -q -X "$windows.zip" -@ <<<"$windows_members"
linux_members=$(members "$linux")
tar --format=gnu --no-recursion --owner=0 --group=0 --numeric-owner --mtime="@$SOURCE_DATE_EPOCH" \
    -cf - -T - <<<"$linux_members" | gzip -9 -n >"$linux.tar.gz"
