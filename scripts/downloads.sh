#!/bin/bash
# The two downloads, packed into the folder OUT from the programs built,
# each in a folder of its name that stays there: Rachmonik-VERSION-win32.zip
# (the exe, the texts in CR LF, README.pl.txt with the byte order mark by
# which Notepad knows UTF-8) and Rachmonik-VERSION-linux-CPU.tar.gz (the
# stripped program, its manual pages), with the readmes, the licence, and
# NOTICES.txt: the Debian packages each program's link took code from
# (linked.sh), where their source is, how to relink with another C library
# where it holds one, and the licences as debian/copyright gives them, whose
# texts and the packages' own copyright files are in licenses/. The same
# programs give the same bytes from any folder: members in a fixed order,
# dated SOURCE_DATE_EPOCH, owned by root, 755 or 644.
# Usage: SOURCE_DATE_EPOCH=... scripts/downloads.sh VERSION CPU EXE PROGRAM OUT
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
[[ $# -eq 5 ]] || { echo "usage: $0 VERSION CPU EXE PROGRAM OUT" >&2; exit 2; }
: "${SOURCE_DATE_EPOCH:?set SOURCE_DATE_EPOCH to the release time}"
shipped=$here/../shipped
copyright=$here/../debian/copyright
release=$(. /etc/os-release && echo "$PRETTY_NAME")

notices() { # FOLDER PROGRAM MAP
    local linked firsts name version package binary code file texts
    linked=$("$here/linked.sh" "$3")
    firsts=$(awk '!seen[$1]++' <<<"$linked")
    mkdir -p "$1/licenses"
    {
        fmt -w 76 <<<"Third-party parts of $2"$'\n\n'"Rachmonik is under the MIT licence (LICENSE.txt). $2 also holds the code
of these Debian packages, linked in when it was built on $release. Their licences are at the end of
this file; the licences' texts and the packages' own copyright files are in the licenses folder."
        echo
        awk '{ printf "    %s %s, of the source package %s %s\n", $3, $4, $1, $2 }' <<<"$linked"
        printf '\nTheir sources, each as Debian serves it:\n'
        while read -r name version package binary; do
            # Debian's gcc-mingw-w64 holds only packaging: its code is the GCC
            # whose version leads its binary packages' own.
            code=$name=$version
            [[ $name != gcc-mingw-w64 ]] || { code=${binary%%+"$version"*}; code=gcc-${code%%.*}=$code; }
            printf '\n%s %s\n' "$name" "$version"
            [[ $code == "$name=$version" ]] || echo "    (its code is GCC's, as the source package ${code/=/ } holds it)"
            [[ $name != glibc ]] || printf '    beside this download, where Debian%ss archive served it then:\n    %s_%s.dsc and the files it lists; or\n' \
                "'" "$name" "${version#*:}"
            printf '    apt-get source %s\n    https://snapshot.debian.org/package/%s/%s/\n' "$code" "${code%=*}" "${code#*=}"
            file=/usr/share/doc/$package/copyright
            [[ -f $file ]] || file=/usr/share/doc/$name-base/copyright
            cp "$file" "$1/licenses/$name-copyright.txt"
        done <<<"$firsts"
        ! grep -q '^glibc ' <<<"$linked" || { printf '\n\n'; cat "$shipped/relinking.txt"; }
        printf '\n\nThe licences, as the Debian package rachmonik gives them:\n\n'
        cat "$copyright"
    } >"$1/NOTICES.txt"
    texts=$(grep -oE '/usr/share/common-licenses/[A-Za-z0-9+-]+([.][0-9]+)?' "$copyright" | sort -u)
    for file in $texts; do cp "$file" "$1/licenses/${file##*/}.txt"; done
}

windows=Rachmonik-$1-win32
linux=Rachmonik-$1-linux-$2
exe=$(readlink -e "$3")
program=$(readlink -e "$4")
mkdir -p "$5"
cd "$5"
rm -rf "$windows" "$linux" "$windows.zip" "$linux.tar.gz"
mkdir "$windows" "$linux"
for folder in "$windows" "$linux"; do
    cp "$shipped/README.txt" "$shipped/README.pl.txt" "$folder/"
    cp "$here/../LICENSE" "$folder/LICENSE.txt"
done
notices "$windows" Untitled1.exe "$exe.map"
cp "$exe" "$windows/Untitled1.exe"
find "$windows" -name '*.txt' -exec sed -i 's/$/\r/' {} +
sed -i '1s/^/\xef\xbb\xbf/' "$windows/README.pl.txt"
notices "$linux" rachmonik "$program.map"
strip -o "$linux/rachmonik" "$program"
cp "$shipped/rachmonik.1" "$shipped/rachmonik.pl.1" "$linux/"

find "$windows" "$linux" -type d -exec chmod 755 {} + -o -type f -exec chmod 644 {} +
chmod 755 "$windows/Untitled1.exe" "$linux/rachmonik"
find "$windows" "$linux" -exec touch -d "@$SOURCE_DATE_EPOCH" {} +
# zip keeps local times; -X leaves out the owner and extra time fields.
find "$windows" -type f | LC_ALL=C sort | TZ=UTC zip -q -X "$windows.zip" -@
find "$linux" -type f | LC_ALL=C sort | tar --format=gnu --no-recursion --owner=0 --group=0 --numeric-owner \
    --mtime="@$SOURCE_DATE_EPOCH" -cf - -T - | gzip -9 -n >"$linux.tar.gz"
