#!/bin/sh
# Packs the built programs for download, into OUT:
#   Rachmonik-VERSION-win32.zip          Untitled1.exe and the texts, CR LF
#   Rachmonik-VERSION-linux-ARCH.tar.gz  rachmonik (stripped), its manual
#                                        pages in English and Polish, the texts
#   Rachmonik-VERSION-src.tar.gz         the complete source that builds them
#                                        (packaging/sources.sh), from which the
#                                        notices offer relinking
#   rachmonik_VERSION-REVISION_ARCH.deb  the Linux program as a Debian
#                                        package (packaging/deb.sh)
#   SOURCE_VERSION.dsc and its files     the source of what is linked into
#                                        the Linux program whose licence asks
#                                        for it, where Debian's archive serves
#                                        it (packaging/linked-sources.sh)
#   Rachmonik-VERSION.buildinfo          the build record: what built the
#                                        release (packaging/build-record.sh)
#   SHA256SUMS                           of them all
# The texts: README.txt, README.pl.txt (UTF-8; in the zip with the byte
# order mark by which Notepad knows it), LICENSE.txt, and NOTICES.txt with
# the licences of the runtime parts linked in, read from each program's
# linker map (PROGRAM.map) and this machine's packages.
# The same programs and commit give the same bytes from any clone and
# folder: members in a fixed order, every time the commit's own
# (SOURCE_DATE_EPOCH when set), owner root, fixed modes, no local extras.
# An unpacked source archive is no git checkout, but its files carry the
# release's time: SOURCE_DATE_EPOCH=$(stat -c %Y CMakeLists.txt).
# In a git checkout a release is of its commit: tracked files that differ
# from it stop the release, named, unless TRIAL is set, which marks every
# name as a trial's.
# Usage: [TRIAL=1] packaging/release.sh EXE LINUX_PROGRAM OUT
set -eu
[ $# -eq 3 ] || { echo "usage: $0 EXE LINUX_PROGRAM OUT" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
exe=$1
program=$2
out=$3

top=$(cd "$here/.." && pwd)
. "$top/cmake/common.sh"
version=$(project_version "$top")
changed=$("$here/sources.sh" --changed)
if [ -n "${TRIAL:-}" ]; then
    version=$version-trial
elif [ -n "$changed" ]; then
    echo "release: the work tree differs from commit $(git -C "$top" rev-parse --short HEAD):" \
        "$(printf '%s\n' "$changed" | paste -sd, - | sed 's/,/, /g');" \
        "commit the change, or make a trial release (make release TRIAL=1)" >&2
    exit 1
fi
arch=$(uname -m)
SOURCE_DATE_EPOCH=$(release_time "$top")
[ -n "$SOURCE_DATE_EPOCH" ] ||
    { echo "$0: not a git checkout; set SOURCE_DATE_EPOCH to the release's time" >&2; exit 2; }
export SOURCE_DATE_EPOCH
commit=$(release_commit "$top")

scratch stage
# What an earlier release left in OUT goes, as its SHA256SUMS names it.
mkdir -p "$out"
out=$(cd "$out" && pwd)
if [ -f "$out/SHA256SUMS" ]; then
    sed -n 's/^[0-9a-f]\{64\}  \([^/]*\)$/\1/p' "$out/SHA256SUMS" | while read -r file; do rm -f "$out/$file"; done
    rm -f "$out/SHA256SUMS"
fi
"$here/linked-sources.sh" "$program.map" "$out" >"$stage/offered"
offered=$(awk '{ for (i = 3; i <= NF; ++i) print $i }' "$stage/offered")

windows=Rachmonik-$version-win32
linux=Rachmonik-$version-linux-$arch
source=Rachmonik-$version-src
mkdir -p "$stage/$windows" "$stage/$linux" "$stage/$source"

texts() { # folder, program's name, linker map
    cp "$here/README.txt" "$here/README.pl.txt" "$1/"
    cp "$top/LICENSE" "$1/LICENSE.txt"
    "$here/notices.sh" "$2" "$3" "$1" "$version" "$source.tar.gz" "$stage/offered"
}
texts "$stage/$windows" Untitled1.exe "$exe.map"
cp "$exe" "$stage/$windows/Untitled1.exe"
for text in $(find "$stage/$windows" -name '*.txt'); do
    sed -i 's/$/\r/' "$text"
done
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

rm -f "$out/$windows.zip" "$out/$linux.tar.gz" "$out/$source.tar.gz" "$out"/rachmonik_*.deb
deb=$("$here/deb.sh" "$(dirname "$program")" "$out" "$source.tar.gz" "$stage/offered" ${TRIAL:+trial})
cd "$stage"
members() { find "$1" -type f | LC_ALL=C sort; }
tarball() { # folder; tar's status and gzip's each count, so no pipe joins them
    members "$1" >"$1.members"
    tar --format=gnu --no-recursion --owner=0 --group=0 --numeric-owner \
        --mtime="@$SOURCE_DATE_EPOCH" -cf "$1.tar" -T "$1.members"
    gzip -9 -n <"$1.tar" >"$out/$1.tar.gz"
}
# zip keeps local times; -X leaves out the owner and extra time fields.
members "$windows" >"$windows.members"
TZ=UTC zip -q -X "$out/$windows.zip" -@ <"$windows.members"
tarball "$linux"
tarball "$source"
cd "$out"
files="$windows.zip $linux.tar.gz $source.tar.gz $deb $offered"
record=Rachmonik-$version.buildinfo
"$here/build-record.sh" "$version" "$commit" $files >"$record"
sha256sum $files "$record" >SHA256SUMS
cat SHA256SUMS
