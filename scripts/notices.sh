#!/bin/bash
# OUT/NOTICES.txt, the notice of the third-party code a program links: the
# Debian packages and versions its link took code from (linked.sh), where
# each one's source is, how to relink with another C library where it
# holds one (shipped/relinking.txt), and the licences, as debian/copyright
# gives them; and OUT/licenses/, the texts that copyright file names and
# the linked packages' own copyright files.
# Usage: scripts/notices.sh PROGRAM MAP OUT
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
[[ $# -eq 3 ]] || { echo "usage: $0 PROGRAM MAP OUT" >&2; exit 2; }
copyright=$here/../debian/copyright
linked=$("$here/linked.sh" "$2")
release=$(. /etc/os-release && echo "$PRETTY_NAME")
firsts=$(awk '!seen[$1]++' <<<"$linked")

sources() {
    local name version package binary code
    while read -r name version package binary; do
        code=$name=$version
        # Debian's gcc-mingw-w64 holds only the packaging: the code is the
        # GCC whose version leads its binary packages' own.
        [[ $name != gcc-mingw-w64 ]] || { code=${binary%%+"$version"*}; code=gcc-${code%%.*}=$code; }
        printf '\n%s %s\n' "$name" "$version"
        [[ $code == "$name=$version" ]] || echo "    (its code is GCC's, as the source package ${code/=/ } holds it)"
        [[ $name != glibc ]] ||
            printf '    beside this download, where Debian%ss archive served it then:\n    %s_%s.dsc and the files it lists; or\n' "'" "$name" "${version#*:}"
        echo "    apt-get source $code"
        echo "    https://snapshot.debian.org/package/${code%=*}/${code#*=}/"
    done <<<"$firsts"
}

mkdir -p "$3/licenses"
{
    fmt -w 76 <<TEXT
Third-party parts of $1

Rachmonik is under the MIT licence (LICENSE.txt). $1 also holds the code
of these Debian packages, linked in when it was built on $release. Their
licences are at the end of this file; the licences' texts and the
packages' own copyright files are in the licenses folder.

TEXT
    awk '{ printf "    %s %s, of the source package %s %s\n", $3, $4, $1, $2 }' <<<"$linked"
    printf '\nTheir sources, each as Debian serves it:\n'
    sources
    if grep -q '^glibc ' <<<"$linked"; then printf '\n\n'; cat "$here/../shipped/relinking.txt"; fi
    printf '\n\nThe licences, as the Debian package rachmonik gives them:\n\n'
    cat "$copyright"
} >"$3/NOTICES.txt"

while read -r name _ package _; do
    file=/usr/share/doc/$package/copyright
    [[ -f $file ]] || file=/usr/share/doc/$name-base/copyright
    cp "$file" "$3/licenses/$name-copyright.txt"
done <<<"$firsts"
texts=$(grep -oE '/usr/share/common-licenses/[A-Za-z0-9+-]+([.][0-9]+)?' "$copyright" | sort -u)
for text in $texts; do cp "$text" "$3/licenses/${text##*/}.txt"; done
