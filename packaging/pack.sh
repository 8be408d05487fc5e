#!/bin/bash
# Packs the programs into the new folder OUT: the zip (the exe, the texts
# in CR LF, README.pl.txt with the byte order mark by which Notepad knows
# UTF-8), the Linux tarball (the stripped program, its manual pages, the
# texts), the source archive (sources.sh) and the package (deb.sh). The same
# programs and source give the same bytes from any folder: members in a
# fixed order dated SOURCE_DATE_EPOCH, owner root, fixed modes, no extras.
# Usage: [TRIAL=1] packaging/pack.sh EXE LINUX_PROGRAM OUT
set -euo pipefail
[[ $# -eq 3 ]] || { echo "usage: $0 EXE LINUX_PROGRAM OUT" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
exe=$1
program=$2
top=$(cd "$here/.." && pwd)
. "$top/cmake/common.sh"
version=$(project_version "$top")${TRIAL:+-trial}
arch=$(uname -m)
SOURCE_DATE_EPOCH=$(release_time "$top")
[[ -n $SOURCE_DATE_EPOCH ]] || { echo "$0: not a git checkout; set SOURCE_DATE_EPOCH to the release's time" >&2; exit 2; }
export SOURCE_DATE_EPOCH
mkdir "$3"
out=$(cd "$3" && pwd)

stage=$(mktemp -d)
removed_at_exit "$stage"
windows=Rachmonik-$version-win32
linux=Rachmonik-$version-linux-$arch
source=Rachmonik-$version-src
mkdir "$stage/$windows" "$stage/$linux" "$stage/$source"

texts() { # folder, program's name, linker map
    cp "$here/README.txt" "$here/README.pl.txt" "$1/"
    cp "$top/LICENSE" "$1/LICENSE.txt"
    "$here/notices.sh" "$2" "$3" "$1" "$version" "$source.tar.gz"
}
texts "$stage/$windows" Untitled1.exe "$exe.map"
cp "$exe" "$stage/$windows/Untitled1.exe"
find "$stage/$windows" -name '*.txt' -exec sed -i 's/$/\r/' {} +
sed -i '1s/^/\xef\xbb\xbf/' "$stage/$windows/README.pl.txt"

texts "$stage/$linux" rachmonik "$program.map"
strip -o "$stage/$linux/rachmonik" "$program"
cp "$here/rachmonik.1" "$here/rachmonik.pl.1" "$stage/$linux/"

"$here/sources.sh" "$stage/$source"

# Programs and scripts 755, the rest 644, whatever the umask gave them.
chmod 755 "$stage/$windows/Untitled1.exe" "$stage/$linux/rachmonik"
find "$stage" -type d -exec chmod 755 {} +
find "$stage" -type f -perm -u+x -exec chmod 755 {} +
find "$stage" -type f ! -perm -u+x -exec chmod 644 {} +
find "$stage" -exec touch -d "@$SOURCE_DATE_EPOCH" {} +

"$here/deb.sh" "$(dirname "$program")" "$out" "$source.tar.gz" ${TRIAL:+trial} >/dev/null
cd "$stage"
members() { # folder -> FOLDER.members, its files in a fixed order
    find "$1" -type f >"$1.found"
    LC_ALL=C sort "$1.found" >"$1.members"
}
tarball() { # folder
    members "$1"
    tar --format=gnu --no-recursion --owner=0 --group=0 --numeric-owner \
        --mtime="@$SOURCE_DATE_EPOCH" -cf "$1.tar" -T "$1.members"
    gzip -9 -n <"$1.tar" >"$out/$1.tar.gz"
}
# zip keeps local times; -X leaves out the owner and extra time fields.
members "$windows"
TZ=UTC zip -q -X "$out/$windows.zip" -@ <"$windows.members"
tarball "$linux"
tarball "$source"
