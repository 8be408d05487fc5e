#!/bin/sh
# The download archives hold exactly what they promise: the texts in the
# right form for each system, the licence, notices naming the runtime
# versions this machine links, the licence texts they ask for; and what they
# hold runs: the Linux program natively and the Windows program on Wine
# (named by WINELOADER), each through the prompt's example session.
# Usage: release_archives.sh EXE LINUX_PROGRAM CALCULATOR_TESTS
#   (the exe's build tree names its compiler in EXE.compiler)
set -u
source=$(cd "$(dirname "$0")/.." && pwd)
exe=$1
program=$2
tests_bin=$3
. "$(dirname "$0")/expect.sh"
work=$(mktemp -d)
removed_at_exit "$work"
# Dated like a release where this is a git checkout; the date is not checked.
SOURCE_DATE_EPOCH=$(release_time "$source")
export SOURCE_DATE_EPOCH="${SOURCE_DATE_EPOCH:-$(date +%s)}"

# The C library's source, served by a stand-in Debian archive on this
# machine: a small source package, built by dpkg-source, under the name and
# version of the glibc linked in, and the only source apt is given
# (APT_CONFIG); fetched into a cache of the test's own.
libc_package=$(readlink -f "$(g++ -print-file-name=libc.a)")
libc_version=$(dpkg-query -W -f='${source:Version}' "$(dpkg-query -S "$libc_package" | sed -n '1s/:.*//p')")
upstream=${libc_version%-*}
upstream=${upstream#*:}
archive=$work/archive
mkdir -p "$archive/pool/glibc-$upstream/debian/source" "$archive/dists/stand-in/main/source"
(
    cd "$archive/pool"
    echo "a stand-in for the GNU C Library's source" >"glibc-$upstream/README"
    tar -cJf "glibc_$upstream.orig.tar.xz" "glibc-$upstream/README"
    echo "3.0 (quilt)" >"glibc-$upstream/debian/source/format"
    printf 'Source: glibc\nMaintainer: Test <test@example.invalid>\n\nPackage: libc6-dev\nArchitecture: any\nDescription: stand-in\n stand-in\n' \
        >"glibc-$upstream/debian/control"
    printf 'glibc (%s) unstable; urgency=medium\n\n  * Stand-in.\n\n -- Test <test@example.invalid>  Thu, 01 Jan 2026 00:00:00 +0000\n' \
        "$libc_version" >"glibc-$upstream/debian/changelog"
    dpkg-source -q -b "glibc-$upstream" >/dev/null 2>&1 && rm -r "glibc-$upstream"
    cd "$archive"
    dpkg-scansources pool >dists/stand-in/main/source/Sources 2>/dev/null
    printf 'Suite: stand-in\nCodename: stand-in\nComponents: main\nSHA256:\n %s %s main/source/Sources\n' \
        "$(sha256sum <dists/stand-in/main/source/Sources | cut -d' ' -f1)" "$(stat -c %s dists/stand-in/main/source/Sources)" \
        >dists/stand-in/Release
)
serve() { # starts the archive's server, its address in $address
    /usr/bin/python3 -u -m http.server --bind 127.0.0.1 --directory "$archive" 0 >"$work/server.log" 2>&1 &
    server=$!
    at_exit "kill $server 2>/dev/null"
    for try in $(seq 50); do
        port=$(sed -n 's/^Serving HTTP on [0-9.]* port \([0-9]*\).*/\1/p' "$work/server.log")
        [ -z "$port" ] || break
        sleep 0.1
    done
    address=http://127.0.0.1:$port
}
stop_serving() { kill "$server"; wait "$server" 2>/dev/null; }
serve
apt_sources "$work/apt" "deb [trusted=yes] $address/ stand-in main"
dsc=glibc_${libc_version#*:}.dsc
libc_sources="$dsc
glibc_$upstream.orig.tar.xz
glibc_${libc_version#*:}.debian.tar.xz"

# A checkout with changes not yet committed releases only as a trial.
[ -z "$("$source/packaging/sources.sh" --changed)" ] || export TRIAL=1
"$source/packaging/release.sh" "$exe" "$program" "$work/release" >/dev/null || exit 1
version=2.0${TRIAL:+-trial}
windows=Rachmonik-$version-win32
linux=Rachmonik-$version-linux-$(uname -m)
sources=Rachmonik-$version-src
record=Rachmonik-$version.buildinfo
deb_version=2.0-1${TRIAL:+~trial}
deb=rachmonik_${deb_version}_$(dpkg --print-architecture).deb
cd "$work/release"

expect "the release folder" "$(printf '%s\n' "$linux.tar.gz" "$sources.tar.gz" "$windows.zip" "$record" SHA256SUMS \
    $libc_sources "$deb" | LC_ALL=C sort)" "$(ls -1 | LC_ALL=C sort)"
expect "checksums" "$(printf '%s: OK\n' "$linux.tar.gz" "$sources.tar.gz" "$windows.zip" "$record" $libc_sources "$deb" |
    LC_ALL=C sort)" "$(sha256sum -c SHA256SUMS 2>&1 | LC_ALL=C sort)"
expect "the C library's source beside the program: the archive's files" "" \
    "$(for file in $libc_sources; do cmp "$file" "$archive/pool/$file" 2>&1; done)"
expect "the source archive holds the source, scripts executable, owner root" \
    "$("$source/packaging/sources.sh" | while read -r file; do
        [ -x "$source/$file" ] && mode=-rwxr-xr-x || mode=-rw-r--r--
        echo "$mode 0/0 $sources/$file"
    done)" "$(tar -tvzf "$sources.tar.gz" | awk '{ print $1, $2, $6 }')"
expect "zip members" "$windows/LICENSE.txt
$windows/NOTICES.txt
$windows/README.pl.txt
$windows/README.txt
$windows/Untitled1.exe
$windows/licenses/GPL-3.txt
$windows/licenses/gcc-mingw-w64-copyright.txt
$windows/licenses/mingw-w64-copyright.txt" "$(unzip -Z1 "$windows.zip")"
expect "tarball members, owners and modes" "-rw-r--r-- 0/0 $linux/LICENSE.txt
-rw-r--r-- 0/0 $linux/NOTICES.txt
-rw-r--r-- 0/0 $linux/README.pl.txt
-rw-r--r-- 0/0 $linux/README.txt
-rw-r--r-- 0/0 $linux/licenses/GPL-3.txt
-rw-r--r-- 0/0 $linux/licenses/LGPL-2.1.txt
-rw-r--r-- 0/0 $linux/licenses/gcc-$(g++ -dumpversion | cut -d. -f1)-copyright.txt
-rw-r--r-- 0/0 $linux/licenses/glibc-copyright.txt
-rwxr-xr-x 0/0 $linux/rachmonik
-rw-r--r-- 0/0 $linux/rachmonik.1
-rw-r--r-- 0/0 $linux/rachmonik.pl.1" "$(tar -tvzf "$linux.tar.gz" | awk '{ print $1, $2, $6 }')"

mkdir unpacked
unzip -q "$windows.zip" -d unpacked
tar -xzf "$linux.tar.gz" -C unpacked
cd unpacked
cr=$(printf '\r')
for text in README.txt README.pl.txt LICENSE.txt NOTICES.txt; do
    expect "Windows $text: every line ends CR LF" \
        "$(wc -l <"$windows/$text")" "$(grep -c "$cr\$" "$windows/$text")"
    expect "Linux $text has no CR" "0" "$(tr -cd '\r' <"$linux/$text" | wc -c)"
done
expect "Linux readme: the Windows one with Unix line ends" \
    "$(cat "$linux/README.txt")" "$(tr -d '\r' <"$windows/README.txt")"
bom=$(printf '\357\273\277')
expect "Polish readme: UTF-8 with Polish letters, marked as such for Notepad in the zip only" \
    "$linux/README.pl.txt: text/plain; charset=utf-8
${bom}Rachmonik 2.0
Rachmonik 2.0
Liczby pisz z kropką dziesiętną, nie z przecinkiem: 1.5, a nie 1,5. Program" \
    "$(file -bi "$linux/README.pl.txt" | sed "s|^|$linux/README.pl.txt: |")
$(head -n 1 "$windows/README.pl.txt" | tr -d '\r')
$(head -n 1 "$linux/README.pl.txt")
$(grep -F 'kropką dziesiętną' "$linux/README.pl.txt")"
expect "licence: the repository's" "$(cat "$source/LICENSE")" "$(cat "$linux/LICENSE.txt")"
expect "LGPL text beside the statically linked C library" "" \
    "$(cmp /usr/share/common-licenses/LGPL-2.1 "$linux/licenses/LGPL-2.1.txt" 2>&1)"
expect "manual pages" "$(cat "$source/packaging/rachmonik.1" "$source/packaging/rachmonik.pl.1")" \
    "$(cat "$linux/rachmonik.1" "$linux/rachmonik.pl.1")"
expect "the tarball's program is stripped" "" "$(readelf -SW "$linux/rachmonik" | grep -w -e .symtab -e .debug_info)"

# The versions this machine's compilers link, found apart from the notices'
# own route: the package that holds the library each compiler picks.
linked_from() { # compiler, library -> the notice's line for its package
    file=$(readlink -f "$("$1" -print-file-name="$2")")
    package=$(dpkg-query -S "$file" | sed -n '1s/:.*//p')
    dpkg-query -W -f='  Linked from: ${Package} ${Version}' "$package"
}
lines_in() { # notice, lines... -> those of the lines the notice holds
    notice=$1
    shift
    for line in "$@"; do tr -d '\r' <"$notice" | grep -Fx -- "$line"; done
}
c_library=$(linked_from g++ libc.a)
cxx_runtime=$(linked_from g++ libstdc++.a)
expect "Linux notice names the C library and C++ runtime linked" "$c_library
$cxx_runtime" "$(lines_in "$linux/NOTICES.txt" "$c_library" "$cxx_runtime")"
# The exe's compiler, of the thread model its build tree took.
exe_compiler=$(cat "$exe.compiler")
mingw=$(linked_from "$exe_compiler" libmingwex.a)
mingw_cxx_runtime=$(linked_from "$exe_compiler" libstdc++.a)
expect "Windows notice names the MinGW-w64 runtime and C++ runtime linked" "$mingw
$mingw_cxx_runtime" "$(lines_in "$windows/NOTICES.txt" "$mingw" "$mingw_cxx_runtime")"
# The GCC source package the cross compiler was built from, as its own
# package declares it in Built-Using.
gcc_source=$(dpkg-query -W -f='${Built-Using}' "$(dpkg-query -S "$(readlink -f "$(command -v "$exe_compiler")")" |
    sed -n '1s/:.*//p')" | sed -n 's/^\(gcc-[0-9]*\) (= \([^)]*\)).*/\1=\2/p')
expect "Windows notice leads to GCC's own source package, at the version the cross compiler was built from" \
    "               apt-get source $gcc_source, or" \
    "$(tr -d '\r' <"$windows/NOTICES.txt" | grep '^ *apt-get source gcc-')"
expect "relinking explained where the C library is linked in, and only there" "1 0" \
    "$(grep -c '^Relinking with another GNU C Library' "$linux/NOTICES.txt") $(grep -c 'GNU C Library' "$windows/NOTICES.txt")"
expect "the notices name the C library's source beside the program, the Windows one no such thing" \
    "               $dsc and the files it lists; also
0" "$(grep -F "$dsc" "$linux/NOTICES.txt")
$(grep -c -F "$dsc" "$windows/NOTICES.txt")"
expect "relinking starts from the source archive released beside it" "$sources.tar.gz," \
    "$(sed -n '/^Relinking/,$p' "$linux/NOTICES.txt" | tr -s ' \n' '  ' | grep -o "source, with everything that builds it, is [^ ]*" | sed 's/.* //')"
# The Debian package: make install's files under /usr, the manual pages
# gzipped, the documents Debian asks for; control fields naming the
# source packages linked in; clean by lintian.
expect "the package holds make install's files under /usr, owned by root" "$(
    { installed_files ./usr | sed 's|/man1/rachmonik.1$|&.gz|'
      printf './usr/share/doc/rachmonik/%s\n' changelog.Debian.gz copyright \
          "licenses/gcc-$(g++ -dumpversion | cut -d. -f1)-copyright.txt" licenses/glibc-copyright.txt
      echo ./usr/share/lintian/overrides/rachmonik
    } | LC_ALL=C sort | sed 's|^|root/root |')" \
    "$(dpkg-deb -c "../$deb" | awk '$1 !~ /^d/ { print $2, $6 }' | LC_ALL=C sort -k 2)"
source_of() { # compiler, library -> its source package and version, as Built-Using names them
    file=$(readlink -f "$("$1" -print-file-name="$2")")
    dpkg-query -W -f='${source:Package} (= ${source:Version})\n' "$(dpkg-query -S "$file" | sed -n '1s/:.*//p')"
}
# What dpkg counts as a package's size: each file in whole KiB, any
# other entry one, the DEBIAN folder among them.
listed_kib() { # dpkg-deb -c's listing
    awk '$1 ~ /^-/ { kib += int(($3 + 1023) / 1024); next } { kib += 1 } END { print kib }'
}
mkdir control
dpkg-deb -e "../$deb" control
expect "the package's control file" "Package: rachmonik
Version: $deb_version
Architecture: $(dpkg --print-architecture)
Maintainer: Telvar (Telvo) <telvo@rachmonik.invalid>
Installed-Size: $({ dpkg-deb -c "../$deb"; echo "drwxr-xr-x root/root 0 ./DEBIAN/"; } | listed_kib)
Built-Using: $({ source_of g++ libc.a; source_of g++ libstdc++.a; } | LC_ALL=C sort | paste -sd, - | sed 's/,/, /g')
Section: math
Priority: optional
Description: one-shot console calculator with Polish texts" "$(sed '/^ /d' control/control)"
mkdir package
dpkg-deb -x "../$deb" package
gzip -dc package/usr/share/doc/rachmonik/changelog.Debian.gz >changelog
expect "the package's changelog: its newest entry dated at the release's time" \
    "$(LC_ALL=C date -u -R -d "@$SOURCE_DATE_EPOCH")" "$(dpkg-parsechangelog -l changelog -S Date)"
expect "the package's copyright: the MIT licence and the notices of what is linked in, its source beside it" \
    "$(printf '%s\n' 'License: Expat' ' Permission is hereby granted, free of charge, to any person obtaining a copy' \
    " $c_library" " $cxx_runtime" "                $dsc and the files it lists; also" | LC_ALL=C sort)" \
    "$(grep -x -e 'License: Expat' -e ' Permission is hereby granted.*' -e " $c_library" -e " $cxx_runtime" -e " *$dsc.*" \
        package/usr/share/doc/rachmonik/copyright | LC_ALL=C sort)"
# lintian's own failure, or a package it skips, fails too: its status counts.
tags=$(lintian --fail-on error,warning "../$deb" 2>lintian.log)
lintian_status=$?
[ "$lintian_status" -eq 0 ] || cat lintian.log
expect "lintian finds no error and no warning in the package, and fails on nothing" "status 0, no tags" \
    "status $lintian_status, ${tags:-no tags}"
expect_session "the packaged program runs a session" "$tests_bin" -- "$PWD/package/usr/bin/rachmonik"

# The relinking the Linux notice offers, its commands run as it gives them
# in the folder the source archive unpacks into: with a copy of this
# machine's C library the released program comes back byte for byte; run
# again there once the copy's getc says, once, that it is not the
# library's own, the program says so as it reads; and a plain build there
# relinks once the library changes back.
mkdir relink
tar -xzf "../$sources.tar.gz" -C relink --strip-components=1
relink() { # LIBC_DIR
    (cd relink && LIBC_DIR=$1 sh -e -c "$(tr -d '\r' <"../$linux/NOTICES.txt" | sed -n '/^Relinking/,$ s/^    //p')") \
        >relink.log 2>&1 || cat relink.log
}
libc=$PWD/libc
mkdir "$libc"
system_libc=$(readlink -f "$(g++ -print-file-name=libc.a)")
cp $(dpkg -L "$(dpkg-query -S "$system_libc" | sed -n '1s/:.*//p')" | grep -E "^$(dirname "$system_libc")/[^/]+[.](a|o)$") "$libc/"
relink "$libc"
expect "relinked as the notice says, with this machine's C library: the released program" "" \
    "$(cmp relink/rachmonik "$linux/rachmonik" 2>&1)"
cat >getc.c <<'EOF'
#include <stdio.h>
#include <unistd.h>
extern int __uflow(FILE *);
int _IO_getc(FILE *file)
{
    static int noted;
    static const char note[] = "relinked with a modified C library\n";
    if (!noted++ && write(1, note, sizeof note - 1) < 0)
        return EOF;
    if (file->_IO_read_ptr < file->_IO_read_end)
        return *(unsigned char *)file->_IO_read_ptr++;
    return __uflow(file);
}
int getc(FILE *) __attribute__((weak, alias("_IO_getc")));
int fgetc(FILE *) __attribute__((weak, alias("_IO_getc")));
EOF
mkdir original
(cd original && ar x "$libc/libc.a" getc.o)
gcc -O2 -fPIE -c getc.c -o "$libc/getc.o" && (cd "$libc" && ar r libc.a getc.o && rm getc.o)
relink "$libc"
expect "relinked as the notice says, with a modified C library: its change shows" "Podaj dzialanie : (przyklad : 3 (ENTER) * (ENTER) 4 (ENTER)
relinked with a modified C library
Iloczyn lcizb to = 12" "$(printf '3\n*\n4\n\n' | relink/rachmonik 2>&1 | head -n 3)"
(cd "$libc" && ar r libc.a ../original/getc.o)
(cd relink && cmake --build --preset native --target Untitled1) >relink.log 2>&1 || cat relink.log
expect "a build after the C library changed back relinks with it" "Podaj dzialanie : (przyklad : 3 (ENTER) * (ENTER) 4 (ENTER)
Iloczyn lcizb to = 12" "$(printf '3\n*\n4\n\n' | relink/build/native/Untitled1 2>&1 | head -n 2)"

for readme in README.txt README.pl.txt; do
    expect "$readme: started from PowerShell as .\\Untitled1.exe, from cmd as Untitled1.exe" "cmd: Untitled1.exe
PowerShell: .\\Untitled1.exe" "$(tr -d '\r' <"$windows/$readme" | sed -n 's/^ *\(PowerShell\|cmd\): */\1: /p')"
done

expect_session "the Linux program from the tarball runs a session" "$tests_bin" -- "$PWD/$linux/rachmonik"
expect_session "the Windows program from the zip runs a session on Wine" "$tests_bin" --windows --limit-ms=120000 -- \
    "$WINELOADER" "$PWD/$windows/Untitled1.exe"

# The C library's source again: from the cache, the archive asked nothing,
# also with the server stopped; a cached file whose bytes changed refused
# and fetched again.
fetch() { # folder -> what the fetch said
    mkdir "$1"
    "$source/packaging/linked-sources.sh" "$program.map" "$1" 2>&1 >/dev/null
    for file in $libc_sources; do cmp "$1/$file" "$archive/pool/$file" 2>&1; done
}
asked() { grep -c '"GET ' "$work/server.log"; }
asked_before=$(asked)
expect "the C library's source from the cache: the archive asked nothing" "" "$(fetch cached)$(
    [ "$(asked)" -eq "$asked_before" ] || echo "the archive was asked: $(grep '"GET ' "$work/server.log" | tail -n +"$((asked_before + 1))")")"
stop_serving
expect "the C library's source from the cache, with the server stopped" "" "$(fetch cached-offline)"
echo changed >>"$XDG_CACHE_HOME/rachmonik/sources/${dsc%.dsc}/glibc_$upstream.orig.tar.xz"
serve
apt_sources "$work/apt" "deb [trusted=yes] $address/ stand-in main"
expect "a cached file whose bytes changed: refused, fetched again" \
    "release: refusing the cached glibc_$upstream.orig.tar.xz, which does not match $dsc; fetching it again" \
    "$(fetch refetched)"

finish_checks
