#!/bin/bash
# OUT/NOTICES.txt, the notice of the third-party code a program links: the
# Debian packages and versions its link took code from (linked.sh), where
# each one's source is, how to relink the Linux program with another C
# library, and the licences, as debian/copyright gives them; and
# OUT/licenses/, the texts that copyright file names and the linked
# packages' own copyright files. A source package of no known source stops
# it.
# Usage: scripts/notices.sh PROGRAM MAP OUT SOURCE_PACKAGE
#   (SOURCE_PACKAGE: NAME_VERSION, as the .dsc beside the release is named)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
[[ $# -eq 4 ]] || { echo "usage: $0 PROGRAM MAP OUT SOURCE_PACKAGE" >&2; exit 2; }
program=$1 map=$2 out=$3 source_package=$4
copyright=$here/../debian/copyright
linked=$("$here/linked.sh" "$map")
release=$(. /etc/os-release && echo "$PRETTY_NAME")

# Where one source package's code is to be had, at the version linked.
source_of() { # SOURCE VERSION
    local name=$1 version=$2 lines binary
    lines=$(awk -v s="$1" '$1 == s { printf "  Linked from: %s %s\n", $3, $4 }' <<<"$linked")
    printf '\n%s %s\n%s\n' "$1" "$2" "$lines"
    case $1 in
    gcc-mingw-w64)
        # Debian's package holds only the packaging: the code is that of the
        # GCC whose version leads the binary package's own,
        # GCC-VERSION+SOURCE-VERSION[+bN].
        binary=$(awk -v s="$1" '$1 == s { print $4; exit }' <<<"$linked")
        version=${binary%%+"$2"*}
        name=gcc-${version%%.*}
        echo "  Source:      GCC's, as the Debian source package $name $version holds it,"
        echo "               which $1 $2 builds from:"
        ;;
    glibc)
        echo "  Source:      ${1}_${2#*:}.dsc and the files it lists, released beside"
        echo "               this archive and listed in the same SHA256SUMS where"
        echo "               Debian's archive served them when it was made; also"
        ;;
    gcc-[0-9]* | mingw-w64) echo "  Source:" ;;
    *) echo "$0: no source known for the package $1" >&2; exit 1 ;;
    esac
    echo "               apt-get source $name=$version, or"
    echo "               https://snapshot.debian.org/package/$name/$version/"
}

relinking() {
    local libc
    libc=$(g++ -print-file-name=libc.a)
    libc=$(readlink -e "$libc")
    fmt -w 76 <<EOF


Relinking with another GNU C Library

The GNU C Library is linked into the program statically. Its licence lets
you use the program with a modified version of it. The program's complete
source, with everything that builds it, is $source_package.dsc
and the files it lists, released beside this archive and listed in the
same SHA256SUMS. To relink the program with a modified library, put that
library's static libraries and start files in one folder, laid out as the
package libc6-dev lays them out in ${libc%/*} (libc.a, libm.a, rcrt1.o,
crti.o, crtn.o and the rest), and set the shell variable LIBC_DIR to that
folder. Then, on Debian 12 or 13, in the folder that dpkg-source -x
unpacks it into, run these commands, which install what the build needs
and write the relinked program as rachmonik:
EOF
    echo
    echo "    ./dependencies.sh program"
    echo "    cmake --preset native --fresh -DBUILD_TESTING=OFF -DRACHMONIK_LIBC_DIR=\"\$LIBC_DIR\""
    echo "    cmake --build --preset native --target Untitled1"
    echo "    strip -o rachmonik build/native/Untitled1"
    echo
    fmt -w 76 <<EOF
With LIBC_DIR set to a copy of the unmodified library of the version named
above, on $release with the compiler and the other packages at the
versions that the release's .buildinfo lists, which is where the release
was built, they give back the program as released, byte for byte.
EOF
}

mkdir -p "$out/licenses"
sources=$(awk '!seen[$1]++ { print $1, $2 }' <<<"$linked")
{
    fmt -w 76 <<EOF
Third-party parts of $program

Rachmonik is under the MIT licence (LICENSE.txt). $program also holds the
code of the Debian packages below, linked in when it was built on
$release. Their licences are at the end of this file; the licences' texts
and the packages' own copyright files are in the licenses folder.
EOF
    while read -r name version; do source_of "$name" "$version"; done <<<"$sources"
    if grep -q '^glibc ' <<<"$linked"; then relinking; fi
    printf '\n\nThe licences, as the Debian package rachmonik gives them:\n\n'
    cat "$copyright"
} >"$out/NOTICES.txt"

# Each source package's copyright file, and the licence texts Debian keeps
# in /usr/share/common-licenses that debian/copyright names.
firsts=$(awk '!seen[$1]++' <<<"$linked")
while read -r name _ package _; do
    file=/usr/share/doc/$package/copyright
    [[ -f $file ]] || file=/usr/share/doc/$name-base/copyright
    cp "$file" "$out/licenses/$name-copyright.txt"
done <<<"$firsts"
texts=$(grep -oE '/usr/share/common-licenses/[A-Za-z0-9+-]+([.][0-9]+)?' "$copyright" | sort -u)
for text in $texts; do cp "$text" "$out/licenses/${text##*/}.txt"; done
