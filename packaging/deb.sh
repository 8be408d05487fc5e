#!/bin/bash
# The Linux program as a Debian package: make install's files under /usr,
# the machine-readable copyright, changelog and lintian's overrides, the
# control file dpkg-gencontrol's; dated SOURCE_DATE_EPOCH, owned by root. A
# trial's version is marked so, and sorts before the release's.
# Usage: packaging/deb.sh BUILD_TREE OUT SOURCE_ARCHIVE [trial]
set -euo pipefail
case $# in 3 | 4) ;; *) echo "usage: $0 BUILD_TREE OUT SOURCE_ARCHIVE [trial]" >&2; exit 2 ;; esac
here=$(cd "$(dirname "$0")" && pwd)
tree=$1
out=$2
source_archive=$3
: "${SOURCE_DATE_EPOCH:?set SOURCE_DATE_EPOCH to the release time}"
. "$here/../cmake/common.sh"

# The package's version is the newest in its changelog, whose upstream part
# must be the project's own.
logged=$(dpkg-parsechangelog -l "$here/changelog" -S Version)
upstream=$(project_version "$here/..")
[[ ${logged%-*} == "$upstream" ]] || {
    echo "release: packaging/changelog's newest entry is version $logged, but CMakeLists.txt's project is version $upstream; make them agree" >&2
    exit 1
}
version=$logged${4:+~$4}
arch=$(dpkg --print-architecture)
package=rachmonik_${version}_$arch.deb

stage=$(mktemp -d)
removed_at_exit "$stage"
root=$stage/root
docs=$root/usr/share/doc/rachmonik
umask 022
DESTDIR=$root cmake --install "$tree" --prefix /usr >/dev/null
find "$root/usr/share/man" -type f -exec gzip -9n {} +

# The newest entry is this release: it carries the release's time, which
# no one can write before the commit that makes it, and a trial's version.
released=$(LC_ALL=C date -u -R -d "@$SOURCE_DATE_EPOCH")
awk -v date="$released" -v version="$version" 'NR == 1 { sub(/\([^)]*\)/, "(" version ")") }
    !done && /^ -- / { sub(/>  .*/, ">  " date); done = 1 } { print }' "$here/changelog" >"$stage/changelog"
mkdir -p "$docs" "$root/usr/share/lintian/overrides"
gzip -9n <"$stage/changelog" >"$docs/changelog.Debian.gz"
cp "$here/lintian-overrides" "$root/usr/share/lintian/overrides/rachmonik"
"$here/notices.sh" rachmonik "$tree/Untitled1.map" "$stage/notices" "$upstream" "$source_archive"
# The GNU licences' texts are the system's, in /usr/share/common-licenses:
# only the runtime packages' copyright files travel.
mkdir "$docs/licenses"
cp "$stage/notices/licenses/"*-copyright.txt "$docs/licenses/"
# DEP-5 continuation lines: one blank in front, an empty line as " .".
indent() { sed 's/^/ /; s/^ $/ ./'; }
copyright_line=$(sed -n 's/^Copyright (c) /Copyright: /p' "$here/../LICENSE")
licence_text=$(sed '1,/^Copyright/d' "$here/../LICENSE")
{
    echo "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"
    echo "Upstream-Name: Rachmonik"
    echo "Source: $source_archive, released beside this package"
    echo "Comment:"
    # The MIT licence is the first paragraph below, not a file beside it.
    sed -e 's/(LICENSE\.txt)/(below)/' \
        -e 's|licenses/\(LGPL-2\.1\|GPL-3\)\.txt|/usr/share/common-licenses/\1|' \
        "$stage/notices/NOTICES.txt" | indent
    echo
    echo "Files: *"
    echo "$copyright_line"
    echo "License: Expat"
    sed '1{/^$/d}' <<<"$licence_text" | indent
} >"$docs/copyright"

# Each status on its own: a part of the link no package owns stops here.
linked=$("$here/linked.sh" "$tree/Untitled1.map")
built_using=$(awk '{ print $1 " (= " $2 ")" }' <<<"$linked" | LC_ALL=C sort -u | paste -sd, - | sed 's/,/, /g')
[[ -n $built_using ]] || { echo "$0: nothing linked in, by $tree/Untitled1.map" >&2; exit 1; }
mkdir -p "$root/DEBIAN"
# A copy: dpkg-gencontrol locks its template by opening it for writing.
cp "$here/control" "$stage/control"
dpkg-gencontrol -c"$stage/control" -l"$stage/changelog" -f"$stage/files" -T"$stage/substvars" \
    -P"$root" -prachmonik -V"rachmonik:Built-Using=$built_using"
(cd "$root" && find usr -type f -print0 | LC_ALL=C sort -z | xargs -0 md5sum) >"$root/DEBIAN/md5sums"
chmod 644 "$root/DEBIAN/control" "$root/DEBIAN/md5sums"

# dpkg-deb only clamps later times to SOURCE_DATE_EPOCH; the install rules
# keep the source files' own, which differ from checkout to checkout.
find "$root" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
mkdir -p "$out"
dpkg-deb --root-owner-group -Zxz --threads-max=1 --build "$root" "$out/$package" >/dev/null
echo "$package"
