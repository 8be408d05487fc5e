#!/bin/bash
# The downloads hold exactly what they promise: the texts in the right form
# for each system, the licence, notices naming the runtime versions this
# machine links, with the licences of debian/copyright and the texts they
# ask for; the relinking the Linux notice offers gives the program back;
# and what they hold runs: the Linux program natively and the Windows
# program on Wine (named by WINELOADER), each through the prompt's example
# session. Packed here by scripts/downloads.sh, as the package's build packs
# them, from the programs built here.
# Usage: release_archives.sh EXE LINUX_PROGRAM CALCULATOR_TESTS
#   (the exe's build tree names its compiler in EXE.compiler)
set -euo pipefail
source=$(cd "$(dirname "$0")/.." && pwd)
exe=$1
program=$2
tests_bin=$3
# shellcheck source=tests/test-lib.sh
. "$(dirname "$0")/test-lib.sh"
work=$(mktemp -d)
at_exit rm -rf --one-file-system -- "$work"
export SOURCE_DATE_EPOCH=1797508800
cpu=$(uname -m)
"$source/scripts/downloads.sh" 2.0 "$cpu" "$exe" "$program" "$work/release" >/dev/null
windows=Rachmonik-2.0-win32
linux=Rachmonik-2.0-linux-$cpu
gcc_major=$(g++ -dumpversion)
gcc_major=${gcc_major%%.*}
cd "$work/release"

listing() { find . -maxdepth 1 -type f -printf '%P\n' | LC_ALL=C sort; }
expect_output "the packed files" "$linux.tar.gz
$windows.zip" listing
members() { tar -tvzf "$1" | awk '{ print $1, $2, $6 }'; }
expect_output "zip members" "$windows/LICENSE.txt
$windows/NOTICES.txt
$windows/README.pl.txt
$windows/README.txt
$windows/Untitled1.exe
$windows/licenses/GPL-3.txt
$windows/licenses/LGPL-2.1.txt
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
expected=$(cat "$source/shipped/rachmonik.1" "$source/shipped/rachmonik.pl.1")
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
    dpkg-query -W -f='    ${Package} ${Version}, of the source package ${source:Package} ${source:Version}' "$package"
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
gcc_source_lines() { tr -d '\r' <"$windows/NOTICES.txt" | grep -e '^ *apt-get source gcc-' -e '^ *(its code is GCC'; }
expect_output "Windows notice leads to GCC's own source package, at the version the cross compiler was built from" \
    "    (its code is GCC's, as the source package ${gcc_source/=/ } holds it)
    apt-get source $gcc_source" gcc_source_lines
mentions() { grep -c -- "$1" "$2" || :; }
relinking() {
    mentions '^Relinking with another GNU C Library' "$linux/NOTICES.txt"
    mentions 'Relinking' "$windows/NOTICES.txt"
}
expect_output "relinking explained where the C library is linked in, and only there" "1
0" relinking
libc_package=$(library_package g++ libc.a)
libc_version=$(dpkg-query -W -f='${source:Version}' "$libc_package")
dsc=glibc_${libc_version#*:}.dsc
source_named() { grep -F "$dsc" "$linux/NOTICES.txt"; mentions "$dsc" "$windows/NOTICES.txt"; }
expect_output "the Linux notice names the C library's source beside the program, whether or not the archive served it, the Windows one no such thing" \
    "    $dsc and the files it lists; or
0" source_named
licences() { tr -d '\r' <"$1" | sed '1,/^The licences, as the Debian package rachmonik gives them:$/d' | sed 1d; }
expected=$(<"$source/debian/copyright")
for notice in "$linux/NOTICES.txt" "$windows/NOTICES.txt"; do
    expect_output "${notice%%/*}'s notice ends with the licences, as the Debian package's copyright gives them" "$expected" licences "$notice"
done
licence_texts() { for text in GPL-3 LGPL-2.1; do cmp "/usr/share/common-licenses/$text" "$linux/licenses/$text.txt"; done; }
expect_output "... and the texts it names beside it" "" licence_texts

# The relinking the Linux notice offers, its commands run as it gives them
# in the folder the source archive unpacks into: with a copy of this
# machine's C library the released program comes back byte for byte; run
# again there once the copy's getc says, once, that it is not the
# library's own, the program says so as it reads; and a plain build there
# relinks once the library changes back.
mkdir relink
tar -C "$source" --exclude=./build --exclude=./.git -cf - . | tar -x -C relink
commands=$(tr -d '\r' <"$linux/NOTICES.txt" | sed -n '/^Relinking/,/^The licences/ s/^    //p')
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
