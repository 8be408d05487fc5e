#!/bin/bash
# The two downloads, packed into the folder OUT from the programs built:
# Rachmonik-VERSION-win32.zip (the exe; the texts in CR LF, README.pl.txt
# with the byte order mark by which Notepad knows UTF-8) and
# Rachmonik-VERSION-linux-CPU.tar.gz (the stripped program and its manual
# pages), each with the readmes, the licence and the notices of what it
# links, in a folder named as the archive, which stays in OUT. The same
# programs give the same bytes from any folder: members in a fixed order,
# dated SOURCE_DATE_EPOCH, owned by root, 755 or 644.
# Usage: SOURCE_DATE_EPOCH=... scripts/pack.sh VERSION CPU EXE PROGRAM OUT
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
[[ $# -eq 5 ]] || { echo "usage: $0 VERSION CPU EXE PROGRAM OUT" >&2; exit 2; }
: "${SOURCE_DATE_EPOCH:?set SOURCE_DATE_EPOCH to the release time}"
windows=Rachmonik-$1-win32
linux=Rachmonik-$1-linux-$2
exe=$(readlink -e "$3")
program=$(readlink -e "$4")
mkdir -p "$5"
cd "$5"
rm -rf "$windows" "$linux" "$windows.zip" "$linux.tar.gz"
mkdir "$windows" "$linux"
for folder in "$windows" "$linux"; do
    cp "$here/../shipped/README.txt" "$here/../shipped/README.pl.txt" "$folder/"
    cp "$here/../LICENSE" "$folder/LICENSE.txt"
done
"$here/notices.sh" Untitled1.exe "$exe.map" "$windows"
cp "$exe" "$windows/Untitled1.exe"
find "$windows" -name '*.txt' -exec sed -i 's/$/\r/' {} +
sed -i '1s/^/\xef\xbb\xbf/' "$windows/README.pl.txt"
"$here/notices.sh" rachmonik "$program.map" "$linux"
strip -o "$linux/rachmonik" "$program"
cp "$here/../shipped/rachmonik.1" "$here/../shipped/rachmonik.pl.1" "$linux/"

find "$windows" "$linux" -type d -exec chmod 755 {} + -o -type f -exec chmod 644 {} +
chmod 755 "$windows/Untitled1.exe" "$linux/rachmonik"
find "$windows" "$linux" -exec touch -d "@$SOURCE_DATE_EPOCH" {} +
# zip keeps local times; -X leaves out the owner and extra time fields.
find "$windows" -type f | LC_ALL=C sort | TZ=UTC zip -q -X "$windows.zip" -@
find "$linux" -type f | LC_ALL=C sort | tar --format=gnu --no-recursion --owner=0 --group=0 --numeric-owner \
    --mtime="@$SOURCE_DATE_EPOCH" -cf - -T - | gzip -9 -n >"$linux.tar.gz"
