#!/bin/bash
# Packs the built programs for download, into the new folder OUT:
#   Rachmonik-VERSION-win32.zip          Untitled1.exe and the texts, CR LF
#   Rachmonik-VERSION-linux-ARCH.tar.gz  rachmonik (stripped), its manual
#                                        pages in English and Polish, the texts
#   Rachmonik-VERSION-src.tar.gz         the complete source that builds them
#                                        (packaging/sources.sh), from which the
#                                        notices offer relinking
#   rachmonik_VERSION-REVISION_ARCH.deb  the Linux program as a Debian
#                                        package (packaging/deb.sh)
# The texts: README.txt, README.pl.txt (UTF-8; in the zip with the byte
# order mark by which Notepad knows it), LICENSE.txt, and NOTICES.txt with
# the licences of the runtime parts linked in, read from each program's
# linker map (PROGRAM.map) and the packages that hold them.
# The same programs and source give the same bytes from any folder: members
# in a fixed order, every time SOURCE_DATE_EPOCH (in a git checkout, the
# commit's time where it is unset), owner root, fixed modes, no local
# extras. TRIAL marks every name as a trial's.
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
