#!/bin/bash
# The download archives hold exactly what they promise: the texts in the
# right form for each system, the licence, notices naming the runtime
# versions this machine links, the licence texts they ask for; and what they
# hold runs: the Linux program natively and the Windows program on Wine
# (named by WINELOADER), each through the prompt's example session. Packed
# here, from the programs built here, as the clean room packs its own.
# Usage: release_archives.sh EXE LINUX_PROGRAM CALCULATOR_TESTS
#   (the exe's build tree names its compiler in EXE.compiler)
set -euo pipefail
source=$(cd "$(dirname "$0")/.." && pwd)
exe=$1
program=$2
tests_bin=$3
# shellcheck source=tests/test-lib.sh
. "$(dirname "$0")/test-lib.sh"
scratch work
# Dated like a release where this is a git checkout; the date is not checked.
SOURCE_DATE_EPOCH=$(release_time "$source")
export SOURCE_DATE_EPOCH="${SOURCE_DATE_EPOCH:-$(date +%s)}"

# A checkout with changes not yet committed packs only as a trial.
changed=$("$source/packaging/sources.sh" --changed)
[[ -z $changed ]] || export TRIAL=1
"$source/packaging/pack.sh" "$exe" "$program" "$work/release" >/dev/null
version=2.0${TRIAL:+-trial}
windows=Rachmonik-$version-win32
linux=Rachmonik-$version-linux-$(uname -m)
sources=Rachmonik-$version-src
deb_version=2.0-1${TRIAL:+~trial}
architecture=$(dpkg --print-architecture)
deb=rachmonik_${deb_version}_$architecture.deb
gcc_major=$(g++ -dumpversion)
gcc_major=${gcc_major%%.*}
cd "$work/release"

expected=$(printf '%s\n' "$linux.tar.gz" "$sources.tar.gz" "$windows.zip" "$deb" | LC_ALL=C sort)
listing() { find . -mindepth 1 -printf '%P\n' | LC_ALL=C sort; }
expect_output "the packed files" "$expected" listing
source_members() {
    local files mode
    files=$("$source/packaging/sources.sh")
    while read -r file; do
        if [[ -x $source/$file ]]; then mode=-rwxr-xr-x; else mode=-rw-r--r--; fi
        echo "$mode 0/0 $sources/$file"
    done <<<"$files"
}
expected=$(source_members)
members() { tar -tvzf "$1" | awk '{ print $1, $2, $6 }'; }
expect_output "the source archive holds the source, scripts executable, owner root" "$expected" members "$sources.tar.gz"
expect_output "zip members" "$windows/LICENSE.txt
$windows/NOTICES.txt
$windows/README.pl.txt
$windows/README.txt
$windows/Untitled1.exe
$windows/licenses/GPL-3.txt
$windows/licenses/gcc-mingw-w64-copyright.txt
$windows/licenses/mingw-w64-copyright.txt" unzip -Z1 "$windows.zip"
expect_output "tarball members, owners and modes" "-rw-r--r-- 0/0 $linux/LICENSE.txt
-rw-r--r-- 0/0 $linux/NOTICES.txt
-rw-r--r-- 0/0 $linux/README.pl.txt
-rw-r--r-- 0/0 $linux/README.txt
-rw-r--r-- 0/0 $linux/licenses/GPL-3.txt
-rw-r--r-- 0/0 $linux/licenses/LGPL-2.1.txt
-rw-r--r-- 0/0 $linux/licenses/gcc-$gcc_major-copyright.txt
-rw-r--r-- 0/0 $linux/licenses/glibc-copyright.txt
-rwxr-xr-x 0/0 $linux/rachmonik
-rw-r--r-- 0/0 $linux/rachmonik.1
-rw-r--r-- 0/0 $linux/rachmonik.pl.1" members "$linux.tar.gz"

mkdir unpacked
unzip -q "$windows.zip" -d unpacked
tar -xzf "$linux.tar.gz" -C unpacked
cd unpacked
count_lines() { wc -l <"$1"; }
count_cr_lf() { grep -c $'\r$' "$1" || :; }
count_cr() { tr -cd '\r' <"$1" | wc -c; }
for text in README.txt README.pl.txt LICENSE.txt NOTICES.txt; do
    lines=$(count_lines "$windows/$text")
    expect_output "Windows $text: every line ends CR LF" "$lines" count_cr_lf "$windows/$text"
    expect_output "Linux $text has no CR" "0" count_cr "$linux/$text"
done
without_cr() { tr -d '\r' <"$1"; }
expected=$(<"$linux/README.txt")
expect_output "Linux readme: the Windows one with Unix line ends" "$expected" without_cr "$windows/README.txt"
polish_readmes() {
    file -bi "$linux/README.pl.txt" | sed "s|^|$linux/README.pl.txt: |"
    head -n 1 "$windows/README.pl.txt" | tr -d '\r'
    head -n 1 "$linux/README.pl.txt"
    grep -F 'kropką dziesiętną' "$linux/README.pl.txt"
}
bom=$'\357\273\277'
expect_output "Polish readme: UTF-8 with Polish letters, marked as such for Notepad in the zip only" \
    "$linux/README.pl.txt: text/plain; charset=utf-8
${bom}Rachmonik 2.0
Rachmonik 2.0
Liczby pisz z kropką dziesiętną, nie z przecinkiem: 1.5, a nie 1,5. Program" polish_readmes
expected=$(<"$source/LICENSE")
expect_output "licence: the repository's" "$expected" cat "$linux/LICENSE.txt"
expect_output "LGPL text beside the statically linked C library" "" cmp /usr/share/common-licenses/LGPL-2.1 "$linux/licenses/LGPL-2.1.txt"
expected=$(cat "$source/packaging/rachmonik.1" "$source/packaging/rachmonik.pl.1")
expect_output "manual pages" "$expected" cat "$linux/rachmonik.1" "$linux/rachmonik.pl.1"
symbols() { readelf -SW "$1" | { grep -w -e .symtab -e .debug_info || :; }; }
expect_output "the tarball's program is stripped" "" symbols "$linux/rachmonik"

# The versions this machine's compilers link, found apart from the notices'
# own route: the package that holds the library each compiler picks.
package_of() { # file -> the package that installed it
    local owners
    owners=$(dpkg-query -S "$1")
    sed -n '1s/[,:] .*//p' <<<"$owners"
}
library_package() { # compiler, library -> the package that holds it
    local file
    file=$("$1" -print-file-name="$2")
    file=$(readlink -f "$file")
    package_of "$file"
}
linked_from() { # compiler, library -> the notice's line for its package
    local package
    package=$(library_package "$1" "$2")
    dpkg-query -W -f='  Linked from: ${Package} ${Version}' "$package"
}
lines_in() { # notice, lines... -> those of the lines the notice holds
    local notice=$1
    shift
    for line in "$@"; do tr -d '\r' <"$notice" | { grep -Fx -- "$line" || :; }; done
}
c_library=$(linked_from g++ libc.a)
cxx_runtime=$(linked_from g++ libstdc++.a)
expect_output "Linux notice names the C library and C++ runtime linked" "$c_library
$cxx_runtime" lines_in "$linux/NOTICES.txt" "$c_library" "$cxx_runtime"
# The exe's compiler, of the thread model its build tree took.
exe_compiler=$(<"$exe.compiler")
mingw=$(linked_from "$exe_compiler" libmingwex.a)
mingw_cxx_runtime=$(linked_from "$exe_compiler" libstdc++.a)
expect_output "Windows notice names the MinGW-w64 runtime and C++ runtime linked" "$mingw
$mingw_cxx_runtime" lines_in "$windows/NOTICES.txt" "$mingw" "$mingw_cxx_runtime"
# The GCC source package the cross compiler was built from, as its own
# package declares it in Built-Using.
compiler_path=$(command -v "$exe_compiler")
compiler_path=$(readlink -f "$compiler_path")
compiler_package=$(package_of "$compiler_path")
built_using=$(dpkg-query -W -f='${Built-Using}' "$compiler_package")
gcc_source=$(sed -n 's/^\(gcc-[0-9]*\) (= \([^)]*\)).*/\1=\2/p' <<<"$built_using")
gcc_source_lines() { tr -d '\r' <"$windows/NOTICES.txt" | grep '^ *apt-get source gcc-'; }
expect_output "Windows notice leads to GCC's own source package, at the version the cross compiler was built from" \
    "               apt-get source $gcc_source, or" gcc_source_lines
mentions() { grep -c -- "$1" "$2" || :; }
relinking() {
    mentions '^Relinking with another GNU C Library' "$linux/NOTICES.txt"
    mentions 'GNU C Library' "$windows/NOTICES.txt"
}
expect_output "relinking explained where the C library is linked in, and only there" "1
0" relinking
libc_package=$(library_package g++ libc.a)
libc_version=$(dpkg-query -W -f='${source:Version}' "$libc_package")
dsc=glibc_${libc_version#*:}.dsc
source_named() { grep -F "$dsc" "$linux/NOTICES.txt"; mentions "$dsc" "$windows/NOTICES.txt"; }
expect_output "the Linux notice names the C library's source beside the program, whether or not the archive served it, the Windows one no such thing" \
    "               $dsc and the files it lists, released
0" source_named
relinking_source() {
    sed -n '/^Relinking/,$p' "$linux/NOTICES.txt" | tr -s ' \n' '  ' |
        grep -o "source, with everything that builds it, is [^ ]*" | sed 's/.* //'
}
expect_output "relinking starts from the source archive released beside it" "$sources.tar.gz," relinking_source
# The Debian package: make install's files under /usr, the manual pages
# gzipped, the documents Debian asks for; control fields naming the
# source packages linked in; clean by lintian.
expected_package_files() {
    {
        installed_files ./usr | sed 's|/man1/rachmonik.1$|&.gz|'
        printf './usr/share/doc/rachmonik/%s\n' changelog.Debian.gz copyright \
            "licenses/gcc-$gcc_major-copyright.txt" licenses/glibc-copyright.txt
        echo ./usr/share/lintian/overrides/rachmonik
    } | LC_ALL=C sort | sed 's|^|root/root |'
}
package_files() { dpkg-deb -c "../$deb" | awk '$1 !~ /^d/ { print $2, $6 }' | LC_ALL=C sort -k 2; }
expected=$(expected_package_files)
expect_output "the package holds make install's files under /usr, owned by root" "$expected" package_files
source_of() { # compiler, library -> its source package and version, as Built-Using names them
    local package
    package=$(library_package "$1" "$2")
    dpkg-query -W -f='${source:Package} (= ${source:Version})\n' "$package"
}
# What dpkg counts as a package's size: each file in whole KiB, any
# other entry one, the DEBIAN folder among them.
listed_kib() {
    { dpkg-deb -c "../$deb"; echo "drwxr-xr-x root/root 0 ./DEBIAN/"; } |
        awk '$1 ~ /^-/ { kib += int(($3 + 1023) / 1024); next } { kib += 1 } END { print kib }'
}
mkdir control
dpkg-deb -e "../$deb" control
size=$(listed_kib)
built_using=$({ source_of g++ libc.a; source_of g++ libstdc++.a; } | LC_ALL=C sort | paste -sd, - | sed 's/,/, /g')
expect_output "the package's control file" "Package: rachmonik
Version: $deb_version
Architecture: $architecture
Maintainer: Telvar (Telvo) <telvo@rachmonik.invalid>
Installed-Size: $size
Built-Using: $built_using
Section: math
Priority: optional
Description: one-shot console calculator with Polish texts" sed '/^ /d' control/control
mkdir package
dpkg-deb -x "../$deb" package
gzip -dc package/usr/share/doc/rachmonik/changelog.Debian.gz >changelog
expected=$(LC_ALL=C date -u -R -d "@$SOURCE_DATE_EPOCH")
expect_output "the package's changelog: its newest entry dated at the release's time" \
    "$expected" dpkg-parsechangelog -l changelog -S Date
copyright_lines() {
    grep -x -e 'License: Expat' -e ' Permission is hereby granted.*' -e " $c_library" -e " $cxx_runtime" -e " *$dsc.*" \
        package/usr/share/doc/rachmonik/copyright | LC_ALL=C sort
}
expected=$(printf '%s\n' 'License: Expat' ' Permission is hereby granted, free of charge, to any person obtaining a copy' \
    " $c_library" " $cxx_runtime" "                $dsc and the files it lists, released" | LC_ALL=C sort)
expect_output "the package's copyright: the MIT licence and the notices of what is linked in, its source beside it" \
    "$expected" copyright_lines
# lintian's own failure, or a package it skips, fails too: its status counts.
lintian_verdict() { lintian --fail-on error,warning "../$deb" 2>lintian.log || { cat lintian.log; return 1; }; }
expect_output "lintian finds no error and no warning in the package, and fails on nothing" "" lintian_verdict
expect_session "the packaged program runs a session" "$tests_bin" -- "$PWD/package/usr/bin/rachmonik"

# The relinking the Linux notice offers, its commands run as it gives them
# in the folder the source archive unpacks into: with a copy of this
# machine's C library the released program comes back byte for byte; run
# again there once the copy's getc says, once, that it is not the
# library's own, the program says so as it reads; and a plain build there
# relinks once the library changes back.
mkdir relink
tar -xzf "../$sources.tar.gz" -C relink --strip-components=1
commands=$(tr -d '\r' <"$linux/NOTICES.txt" | sed -n '/^Relinking/,$ s/^    //p')
relink() { # LIBC_DIR
    (cd relink && LIBC_DIR=$1 bash -e -c "$commands") >relink.log 2>&1 || { cat relink.log; return 1; }
}
libc=$PWD/libc
mkdir "$libc"
system_libc=$(g++ -print-file-name=libc.a)
system_libc=$(readlink -f "$system_libc")
libc_files=$(dpkg -L "$libc_package" | grep -E "^${system_libc%/*}/[^/]+[.](a|o)$")
# shellcheck disable=SC2086 # one file a word
cp $libc_files "$libc/"
relinked() {
    relink "$1"
    cmp relink/rachmonik "$linux/rachmonik"
}
expect_output "relinked as the notice says, with this machine's C library: the released program" "" relinked "$libc"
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
gcc -O2 -fPIE -c getc.c -o "$libc/getc.o"
(cd "$libc" && ar r libc.a getc.o && rm getc.o)
session() { printf '3\n*\n4\n\n' | "$1" 2>&1 | head -n "$2"; }
relink "$libc"
expect_output "relinked as the notice says, with a modified C library: its change shows" "Podaj dzialanie : (przyklad : 3 (ENTER) * (ENTER) 4 (ENTER)
relinked with a modified C library
Iloczyn lcizb to = 12" session relink/rachmonik 3
(cd "$libc" && ar r libc.a ../original/getc.o)
(cd relink && cmake --build --preset native --target Untitled1) >relink.log 2>&1 || cat relink.log
expect_output "a build after the C library changed back relinks with it" "Podaj dzialanie : (przyklad : 3 (ENTER) * (ENTER) 4 (ENTER)
Iloczyn lcizb to = 12" session relink/build/native/Untitled1 2

started_as() { tr -d '\r' <"$windows/$1" | sed -n 's/^ *\(PowerShell\|cmd\): */\1: /p'; }
for readme in README.txt README.pl.txt; do
    expect_output "$readme: started from PowerShell as .\\Untitled1.exe, from cmd as Untitled1.exe" "cmd: Untitled1.exe
PowerShell: .\\Untitled1.exe" started_as "$readme"
done

expect_session "the Linux program from the tarball runs a session" "$tests_bin" -- "$PWD/$linux/rachmonik"
expect_session "the Windows program from the zip runs a session on Wine" "$tests_bin" --windows --limit-ms=120000 -- \
    "$WINELOADER" "$PWD/$windows/Untitled1.exe"

finish_checks
