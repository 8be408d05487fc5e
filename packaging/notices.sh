#!/bin/bash
# OUT/NOTICES.txt, the notice of the third-party code a program links
# (linked.sh), and OUT/licenses/, the texts its licences ask for. A source
# package it does not know stops it. It depends on the packages linked alone:
# where a source is released beside the program, its words hold whether or
# not the archive still served it.
# Usage: packaging/notices.sh PROGRAM MAP OUT VERSION SOURCE_ARCHIVE
set -euo pipefail
# shellcheck source=cmake/common.sh
. "$(dirname "$0")/../cmake/common.sh"
[[ $# -eq 5 ]] || { echo "usage: $0 PROGRAM MAP OUT VERSION SOURCE_ARCHIVE" >&2; exit 2; }
program=$1
map=$2
out=$3
version=$4
source_archive=$5
record=Rachmonik-$version.buildinfo

packages=$("$(dirname "$0")/linked.sh" "$map")

# What each source package is and the licence its runtime parts come under.
describe() { # source package -> title|licence|text in common-licenses, or nothing
    case $1 in
    glibc) echo "GNU C Library|LGPL-2.1-or-later;a few parts under other free licences (see its copyright file)|LGPL-2.1" ;;
    gcc-[0-9]* | gcc-mingw-w64) echo "GCC runtime libraries (libstdc++, libgcc and, where linked, libssp)|GPL-3.0-or-later WITH GCC-exception-3.1;the exception lets a program keep its own licence|GPL-3" ;;
    mingw-w64) echo "MinGW-w64 runtime (start-up code, mingwex, import libraries and, where linked, winpthreads)|ZPL-2.1, winpthreads under the MIT (Expat) licence;some parts public domain or under other free licences (see its copyright file)|" ;;
    *) ;;
    esac
}

# The part of one source package: its packages, licence and source.
part() { # source package
    local source=$1 description title rest licence common lines version first copyright texts
    local binary_version code_version code_source
    description=$(describe "$source")
    [[ -n $description ]] || { echo "$0: no notice known for source package $source" >&2; exit 1; }
    title=${description%%|*}
    rest=${description#*|}
    licence=${rest%%|*}
    common=${rest#*|}
    lines=$(awk -v s="$source" '$1 == s' <<<"$packages")
    version=$(awk 'NR == 1 { print $2 }' <<<"$lines")
    first=$(awk 'NR == 1 { print $3 }' <<<"$lines")
    copyright=/usr/share/doc/$first/copyright
    [[ -f $copyright ]] || copyright=/usr/share/doc/$source-base/copyright
    [[ -f $copyright ]] || { echo "$0: no copyright file for $source" >&2; exit 1; }
    cp "$copyright" "$out/licenses/$source-copyright.txt"
    texts="licenses/$source-copyright.txt"
    if [[ -n $common ]]; then
        cp "/usr/share/common-licenses/$common" "$out/licenses/$common.txt"
        texts="licenses/$common.txt, $texts"
    fi
    echo
    echo
    echo "$title"
    echo
    awk '{ printf "  Linked from: %s %s\n", $3, $4 }' <<<"$lines"
    echo "  Licence:     ${licence%%;*}"
    echo "               ${licence#*;}"
    echo "               ($texts)"
    if [[ $source == gcc-mingw-w64 ]]; then
        # Debian's package holds only the packaging: the code is that of
        # the GCC whose version leads the binary package's own,
        # GCC-VERSION+SOURCE-VERSION[+bN].
        binary_version=$(awk 'NR == 1 { print $4 }' <<<"$lines")
        code_version=${binary_version%%+"$version"*}
        code_source=gcc-${code_version%%.*}
        echo "  Source:      GCC's, as the Debian source package $code_source $code_version"
        echo "               holds it, which $source $version builds from:"
    elif [[ $source == glibc ]]; then
        code_source=$source
        code_version=$version
        echo "  Source:      the Debian source package $source $version:"
        echo "               ${source}_${version#*:}.dsc and the files it lists, released"
        echo "               beside this archive and listed in the same SHA256SUMS"
        echo "               where Debian's archive served them when it was made; also"
    else
        code_source=$source
        code_version=$version
        echo "  Source:      the Debian source package $source $version:"
    fi
    echo "               apt-get source $code_source=$code_version, or"
    echo "               https://snapshot.debian.org/package/$code_source/$code_version/"
}

# How to relink the program with another C library, where it holds one.
relinking() {
    local libc libc_dir release=$1
    libc=$(g++ -print-file-name=libc.a)
    libc=$(readlink -e "$libc")
    libc_dir=${libc%/*}
    echo
    echo
    echo "Relinking with another GNU C Library"
    echo
    fmt -w 76 <<EOF
The GNU C Library is linked into the program statically. Its licence lets
you use the program with a modified version of it. The program's complete
source, with everything that builds it, is $source_archive, released
beside this archive and listed in the same SHA256SUMS. To relink the
program with a modified library, put that library's static libraries and
start files in one folder, laid out as the package libc6-dev lays them out
in $libc_dir (libc.a, libm.a, rcrt1.o, crti.o, crtn.o
and the rest), and set the shell variable LIBC_DIR to that folder. Then, on
Debian 12 or 13, in the folder that $source_archive unpacks into,
run these commands, which install what the build needs and write the
relinked program as rachmonik:
EOF
    echo
    echo "    ./dependencies.sh program"
    echo "    cmake --preset native --fresh -DBUILD_TESTING=OFF -DRACHMONIK_LIBC_DIR=\"\$LIBC_DIR\""
    echo "    cmake --build --preset native --target Untitled1"
    echo "    strip -o rachmonik build/native/Untitled1"
    echo
    fmt -w 76 <<EOF
With LIBC_DIR set to a copy of the unmodified library of the version named
above, on $release with the compiler and the other packages at the versions
that $record lists, which is where the release was built, they give back
the program as released, byte for byte.
EOF
}

mkdir -p "$out/licenses"
release=$(. /etc/os-release && echo "$PRETTY_NAME")
sources=$(awk '{ print $1 }' <<<"$packages" | uniq)
{
    fmt -w 76 <<EOF
Third-party parts of $program

Rachmonik $version is under the MIT licence (LICENSE.txt). $program also
holds the code of the parts below, linked in when it was built on $release.
Each is named with the Debian packages and versions this build linked, its
licence and where its source is; the licence texts are in the licenses
folder.
EOF
    for source in $sources; do part "$source"; done
    if grep -q '^glibc ' <<<"$packages"; then relinking "$release"; fi
} >"$out/NOTICES.txt"
