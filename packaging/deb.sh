#!/bin/sh
# The Linux program as a Debian binary package, OUT/rachmonik_VERSION_ARCH.deb:
# what make install puts, laid out by the same install rules under /usr,
# the manual pages gzipped, and /usr/share/doc/rachmonik with the
# machine-readable copyright (the MIT licence and the notices of the runtime
# parts linked in), the changelog and lintian's overrides. Dated
# SOURCE_DATE_EPOCH, owned by root, so the same program gives the same bytes.
# A trial's version is marked so, and sorts before the release's.
# Usage: packaging/deb.sh BUILD_TREE OUT SOURCE_ARCHIVE [trial]
set -eu
case $# in 3 | 4) ;; *) echo "usage: $0 BUILD_TREE OUT SOURCE_ARCHIVE [trial]" >&2; exit 2 ;; esac
here=$(cd "$(dirname "$0")" && pwd)
tree=$1
out=$2
source_archive=$3
: "${SOURCE_DATE_EPOCH:?set SOURCE_DATE_EPOCH to the release time}"

# The package's version is the newest in its changelog.
version=$(sed -n '1s/^rachmonik (\([^)]*\)).*/\1/p' "$here/changelog")${4:+~$4}
maintainer=$(sed -n 's/^ -- \(.*>\)  .*/\1/p' "$here/changelog" | head -n 1)
arch=$(dpkg --print-architecture)
package=rachmonik_${version}_$arch.deb

. "$here/../cmake/common.sh"
scratch stage
root=$stage/root
docs=$root/usr/share/doc/rachmonik
umask 022
DESTDIR=$root cmake --install "$tree" --prefix /usr >/dev/null
find "$root/usr/share/man" -type f -exec gzip -9n {} +

mkdir -p "$docs" "$root/usr/share/lintian/overrides"
gzip -9n <"$here/changelog" >"$docs/changelog.Debian.gz"
cp "$here/lintian-overrides" "$root/usr/share/lintian/overrides/rachmonik"
"$here/notices.sh" rachmonik "$tree/Untitled1.map" "$stage/notices" "${version%-*}" "$source_archive"
cp -r "$stage/notices/licenses" "$docs/"
# DEP-5 continuation lines: one blank in front, an empty line as " .".
indent() { sed 's/^/ /; s/^ $/ ./'; }
{
    echo "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"
    echo "Upstream-Name: Rachmonik"
    echo "Source: $source_archive, released beside this package"
    echo "Comment:"
    {
        # The MIT licence is the first paragraph below, not a file beside it.
        sed 's/(LICENSE\.txt)/(below)/' "$stage/notices/NOTICES.txt"
        echo
        echo "On Debian systems the texts of the GNU licences named above are also in"
        echo "/usr/share/common-licenses/LGPL-2.1 and /usr/share/common-licenses/GPL-3."
    } | indent
    echo
    echo "Files: *"
    sed -n 's/^Copyright (c) /Copyright: /p' "$here/../LICENSE"
    echo "License: Expat"
    sed '1,/^Copyright/d' "$here/../LICENSE" | sed '1{/^$/d}' | indent
} >"$docs/copyright"

mkdir -p "$root/DEBIAN"
built_using=$("$here/linked.sh" "$tree/Untitled1.map" |
    awk '{ print $1 " (= " $2 ")" }' | LC_ALL=C sort -u | paste -sd, - | sed 's/,/, /g')
# As dpkg-gencontrol counts it: each file in whole KiB, anything else one.
installed_size=$(cd "$root" && find . -path ./DEBIAN -prune -o ! -path . -printf '%y %s\n' |
    awk '$1 == "f" { kib += int(($2 + 1023) / 1024); next } { kib += 1 } END { print kib }')
cat >"$root/DEBIAN/control" <<CONTROL
Package: rachmonik
Version: $version
Architecture: $arch
Maintainer: $maintainer
Installed-Size: $installed_size
Built-Using: $built_using
Section: math
Priority: optional
Description: one-shot console calculator with Polish texts
 Rachmonik asks for one calculation, reads a decimal number, an operator
 (+, -, * or /) and a second number from standard input, writes the
 result under its Polish name (Suma, Roznica, Iloczyn or Iloraz) and a
 credit line, then waits for Enter and ends. Numbers are written with a
 decimal point whatever the locale, and results show six significant
 digits.
 .
 The program is linked statically and needs no other package. A menu
 entry opens it in a terminal; the manual page is in English and Polish.
CONTROL
(cd "$root" && find usr -type f | LC_ALL=C sort | xargs md5sum) >"$root/DEBIAN/md5sums"
chmod 644 "$root/DEBIAN/control" "$root/DEBIAN/md5sums"

# dpkg-deb only clamps later times to SOURCE_DATE_EPOCH; the install rules
# keep the source files' own, which differ from checkout to checkout.
find "$root" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
mkdir -p "$out"
dpkg-deb --root-owner-group -Zxz --threads-max=1 --build "$root" "$out/$package" >/dev/null
echo "$package"
