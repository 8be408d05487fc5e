#!/bin/bash
# The check of the tests: small faults a maintainer could plausibly make, one
# a row, each applied to a scratch copy of the sources, rebuilt, and shown to
# the tests that cover that part. A fault the tests let through is a missing
# test. Run it before a change to the program or its tests lands:
#   tests/mutate.sh [--only 'GLOB...'] [PART...]
#                                parts: program resources build release wine
# With no part it runs them all. The release part covers the archives,
# make release, make verify and make install; the wine part shows the
# shipped program's faults to its tests on Wine. The tests are those of
# tests/CMakeLists.txt, run by ctest in the scratch copy's own build trees;
# a row shows its fault to the round trip's cases that can see it
# (round_trip:CASE,...), whose caches start from the roots that the
# unchanged program's run of it made, kept in build/mutate/roots. Prints
# each row caught or MISSED (or not shown, where this machine cannot show
# it: only root could, and this user cannot become root without a
# password, or its CMake mends that fault by itself) and one summary line;
# exits 1 if a row is missed, 2 if the table or the unchanged program is
# at fault. Work and logs go to build/mutate.
set -euo pipefail
source=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=tests/test-lib.sh
. "$source/tests/test-lib.sh"
out="$source/build/mutate"
tree="$out/tree"
logs="$out/logs"
# --only 'GLOB...' keeps the rows whose names match one of the patterns,
# as when a change touched only a few: the unchanged program still passes
# every group of the parts first.
only="*"
if [ "${1:-}" = --only ]; then
    only=${2:?--only needs a pattern of row names}
    shift 2
fi
parts=${*:-program resources build release wine}
for part in $parts; do
    case $part in
    program | resources | build | release | wine) ;;
    *) echo "usage: $0 [--only 'GLOB...'] [program|resources|build|release|wine]..." >&2; exit 2 ;;
    esac
done

"$source/dependencies.sh" test
started=$(date +%s)
# Roots made from scratch once for the whole check, by the first round
# trip; every later one starts from them, and proves them by their sums.
export ROUND_TRIP_ROOTS=$out/roots
rm -rf "$ROUND_TRIP_ROOTS"
mkdir -p "$ROUND_TRIP_ROOTS"

# The scratch copy: a file is copied only when it differs, so that ninja
# rebuilds only what a row touched.
mkdir -p "$tree" "$logs"
rm -f "$logs"/*.log
files=$(cd "$source" && find . \( -path ./build -o -path ./.git \) -prune -o -type f -printf '%P\n')
while read -r file; do
    mkdir -p "${tree}/$(dirname "$file")"
    cmp -s "$source/$file" "$tree/$file" || cp "$source/$file" "$tree/$file"
done <<<"$files"

# An interrupted check stops the wineservers its tests started.
stop_wine() { "$source/tests/wine_server.sh" stop-all "$tree"; }
at_exit stop_wine

# Each group is tests as tests/CMakeLists.txt defines them, by name, in the
# tree of one preset, with the targets of that tree they run on; a test of
# the exe runs the win32 tree's program with the native tree's test binary,
# and never builds the Linux program from a change meant for Windows.
group() { # group[:CASE,...] -> preset, test name pattern, its targets (a,b), the exe too
    case ${1%%:*} in
    sessions) echo "native ^behaviour$ Untitled1,calculator_tests" ;;
    differential) echo "native ^differential$ Untitled1,calculator_tests" ;;
    random) echo "native ^random_input$ Untitled1,calculator_tests" ;;
    hardening) echo "native ^elf_hardening$ Untitled1" ;;
    install) echo "native ^install$ Untitled1,calculator_tests" ;;
    install_by_root) echo "native ^install_by_root$ Untitled1" ;;
    build_rules) echo "native ^fresh_if_stale$ Untitled1" ;;
    installer) echo "native ^apt_lock$ Untitled1" ;;
    interrupt) echo "native ^interrupted_run$ Untitled1" ;;
    scripts) echo "native ^script_failures$ Untitled1" ;;
    shellcheck) echo "native ^shellcheck$ Untitled1" ;;
    polish) echo "debug ^behaviour_polish$ Untitled1,calculator_tests" ;;
    pe_hardening) echo "win32 ^pe_hardening$ Untitled1" ;;
    oldest_windows) echo "win32 ^oldest_windows$ Untitled1" ;;
    exe) echo "native ^windows_exe$ calculator_tests exe" ;;
    release) echo "native ^release_archives$ Untitled1,calculator_tests exe" ;;
    round_trip) echo "native ^round_trip$ Untitled1,calculator_tests" ;;
    release_source) echo "native ^release_source$ Untitled1" ;;
    archive_lines) echo "native ^archive_lines$ Untitled1" ;;
    libc_source) echo "native ^libc_source$ Untitled1" ;;
    wine_sessions) echo "native ^win32_behaviour_[0-9] calculator_tests exe" ;;
    wine_polish) echo "native ^win32_behaviour_polish_ calculator_tests exe" ;;
    wine_special) echo "native ^win32_special_operands_ calculator_tests exe" ;;
    *) echo "mutate: no group $1" >&2; exit 2 ;;
    esac
}

# Its preset's tree in the scratch copy, configured with its tests as make
# test configures it, by the rule make run's build follows; a status
# that is the build's.
build_group() { # group: builds what its tests run on
    local described preset targets exe
    described=$(group "$1")
    read -r preset _ targets exe <<<"$described"
    if [[ ${exe:-} == exe ]]; then
        (cd "$tree" && scripts/build.sh win32 -- Untitled1) || return 1
    fi
    # shellcheck disable=SC2086 # one target a word
    (cd "$tree" && scripts/build.sh "$preset" -- ${targets//,/ })
}
test_group() { # group[:CASE,...]: runs its tests, only those cases of them; fails when they do
    local described preset pattern cases=""
    described=$(group "$1")
    read -r preset pattern _ <<<"$described"
    [[ $1 != *:* ]] || cases=${1#*:}
    CHECKS_STOP_AT_FIRST_FAILURE=1 ROUND_TRIP_CASES=${cases//,/ } \
        ctest --test-dir "$tree/build/$preset" -R "$pattern" --no-tests=error --output-on-failure -j 2
}

# Whether this user can show a fault that only root's install shows: as
# root, or through sudo without a password, as the install test asks.
can_be_root=""
[[ $EUID -ne 0 ]] && ! sudo -n true 2>/dev/null || can_be_root=yes

# Before any fault: the unchanged program passes every group the selected
# parts use, or a caught row would prove nothing.
baseline_groups=""
for part in $parts; do
    case $part in
    program) baseline_groups+=" sessions differential random polish" ;;
    resources) baseline_groups+=" exe" ;;
    build) baseline_groups+=" sessions differential hardening exe pe_hardening oldest_windows build_rules installer interrupt scripts shellcheck" ;;
    release) baseline_groups+=" release install round_trip release_source archive_lines libc_source scripts shellcheck${can_be_root:+ install_by_root}" ;;
    wine) baseline_groups+=" wine_sessions wine_polish wine_special" ;;
    esac
done
# shellcheck disable=SC2086 # one group a word
baseline_groups=$(printf '%s\n' $baseline_groups | awk '!seen[$0]++' | xargs)
echo "Checking the unchanged program: $baseline_groups"
for group in $baseline_groups; do
    log="$logs/unchanged-$group.log"
    # shellcheck disable=SC2310 # statuses that are the build's and the tests'
    if ! { build_group "$group" && test_group "$group"; } >"$log" 2>&1; then
        echo "mutate: the unchanged program fails $group (see $log)" >&2
        exit 2
    fi
done

rows=0
caught=0
missed=0
broken=0
unshown=0

# row PART NAME FILE PERL-SUBSTITUTION GROUP...
# Applies the substitution to FILE in the scratch copy, rebuilds what the
# groups run on, and runs the groups in turn until one fails.
row() {
    local part=$1 name=$2 file=$3 change=$4 log verdict group
    shift 4
    [[ " $parts " == *" $part "* ]] || return 0
    # shellcheck disable=SC2310 # a test, each of whose statuses is an answer
    matches "$name" "$only" || return 0
    rows=$((rows + 1))
    log="$logs/$name.log"
    perl -0pi -e "$change" "$tree/$file"
    verdict=""
    if cmp -s "$source/$file" "$tree/$file"; then
        verdict="BROKEN: the change does not apply to $file"
    else
        for group in "$@"; do
            # shellcheck disable=SC2310 # a status that is the build's
            if ! build_group "$group" >>"$log" 2>&1; then
                verdict="BROKEN: does not build (see $log)"
                break
            fi
            # shellcheck disable=SC2310 # a status that is the tests'
            if ! test_group "$group" >>"$log" 2>&1; then
                verdict="caught by $group"
                break
            fi
        done
    fi
    cp "$source/$file" "$tree/$file"
    case $verdict in
    caught*) caught=$((caught + 1)) ;;
    BROKEN*) broken=$((broken + 1)) ;;
    *) missed=$((missed + 1)); verdict="MISSED by $* (see $log)" ;;
    esac
    printf '%-10s %-30s %s\n' "$part" "$name" "$verdict"
}

# unshown WHY ROW...: a row this machine cannot show, counted as not
# shown, not as missed.
unshown() {
    local why=$1
    shift
    [[ " $parts " == *" $1 "* ]] || return 0
    # shellcheck disable=SC2310 # a test, each of whose statuses is an answer
    matches "$2" "$only" || return 0
    rows=$((rows + 1))
    unshown=$((unshown + 1))
    printf '%-10s %-30s %s\n' "$1" "$2" "not shown: $why"
}

# root_row ROW...: a row that only root's install shows, where this user
# can become root without a password.
root_row() {
    if [[ -n $can_be_root ]]; then
        row "$@"
    else
        unshown "needs root, or sudo without a password" "$@"
    fi
}

# link_row ROW...: a row of what makes the program relink, which CMake 3.27
# and later learn by themselves from the linker (its dependency file), so
# that there the fault changes nothing.
cmake_version=$(cmake --version)
cmake_version=${cmake_version%%$'\n'*}
cmake_version=${cmake_version##* }
link_row() {
    if dpkg --compare-versions "$cmake_version" lt 3.27; then
        row "$@"
    else
        unshown "CMake $cmake_version tracks what a link reads by itself" "$@"
    fi
}

# Faults that the program part and the wine part both show to their tests.
signed_zero_lost='s/first \+ second/first + second + 0.0/'
wait_for_whole_line='s/getchar\(\);/for (int c = getchar(); c != \x27\\n\x27 && c != EOF; c = getchar()) {}/'
user_locale='s/(\n    cout << "Podaj)/\n    cin.imbue(locale(""));\n    cout.imbue(locale(""));$1/'
# Linked with it too, as a flag set for the whole build would be: only the
# link brings in the start-up code that flushes subnormals. The program
# alone, so that the tests' own model of the arithmetic stays exact.
flush_subnormals='s/\nlink_like_the_program\(Untitled1\)/\nlink_like_the_program(Untitled1)\ntarget_compile_options(Untitled1 PRIVATE -ffast-math)\ntarget_link_options(Untitled1 PRIVATE -ffast-math)/'

# The program: arithmetic, number format, streams, reads, discard, wait,
# texts, exit status, standard error, locale.
p=Untitled1.cpp
row program sum-signed-zero $p "$signed_zero_lost" sessions differential
row program sum-as-difference $p 's/first \+ second/first - second/' sessions differential
row program difference-negated $p 's/first - second/-(second - first)/' sessions differential
row program difference-reversed $p 's/first - second/second - first/' sessions differential
row program product-in-float $p 's/first \* second/static_cast<float>(first * second)/' sessions differential
row program product-in-long-double $p 's/first \* second/static_cast<long double>(first) * second/' sessions differential
row program quotient-by-reciprocal $p 's|first / second|first * (1.0 / second)|' sessions differential
row program quotient-reversed $p 's|first / second|second / first|' sessions differential
row program quotient-guards-zero $p 's|first / second|(second != 0.0 ? first / second : 0.0)|' sessions differential
row program precision-seven $p 's/(\n    cout << "Podaj)/\n    cout.precision(7);$1/' sessions differential
row program fixed-notation $p 's/(\n    cout << "Podaj)/\n    cout << fixed;$1/' sessions differential
row program shows-point $p 's/(\n    cout << "Podaj)/\n    cout << showpoint;$1/' sessions differential
row program streams-unsynchronised $p 's/(\n    cout << "Podaj)/\n    ios::sync_with_stdio(false);$1/' sessions random
row program credit-unflushed $p 's/\(Telvo\)" << endl/(Telvo)\\n"/' sessions
row program operands-in-float $p 's/double first = 0.0/float first = 0.0F/' sessions differential
row program sign-read-unformatted $p 's/cin >> first >> sign >> second;/cin >> first;\n    cin.get(sign);\n    cin >> second;/' sessions differential
row program no-discard $p 's/\n    cin.ignore\(1, EOF\);//' sessions
row program discard-two $p 's/cin.ignore\(1, EOF\)/cin.ignore(2, EOF)/' sessions
row program discard-whole-line $p 's/cin.ignore\(1, EOF\)/cin.ignore(1000, \x27\\n\x27)/' sessions
row program no-wait $p 's/\n    getchar\(\);//' sessions
row program wait-for-whole-line $p "$wait_for_whole_line" sessions
row program result-after-failed-read $p 's/if \(readAll\)/if (readAll || true)/' sessions random
row program times-accepts-x $p 's/sign == \x27\*\x27/sign == \x27*\x27 || sign == \x27x\x27/' sessions differential
row program prompt-text $p 's/Podaj dzialanie : /Podaj dzialanie: /' sessions
row program sum-label $p 's/Suma lcizb/Suma liczb/' sessions
row program difference-label $p 's/Roznica lcizb/Roznica liczb/' sessions
row program product-label $p 's/Iloczyn lcizb/Iloczyn liczb/' sessions
row program quotient-label $p 's/Iloraz lcizb to = /Iloraz lcizb to =/' sessions
row program credit-text $p 's/Telvar \(Telvo\)/Telvar/' sessions
row program exit-status $p 's/return 0;/return 1;/' sessions
row program message-on-error $p 's/(\n    cin.ignore)/\n    if (!readAll)\n        cerr << "Blad" << endl;$1/' sessions random
row program user-locale $p "$user_locale" sessions polish

# The resource script: each field of the version record, its translation
# table, the icon group.
r=resources/Untitled1.rc
row resources file-version $r 's/FILEVERSION 0,1,1,1/FILEVERSION 0,1,1,2/' exe
row resources product-version $r 's/PRODUCTVERSION 0,1,1,1/PRODUCTVERSION 2,0,0,0/' exe
row resources flags-mask $r 's/FILEFLAGSMASK 0/FILEFLAGSMASK VS_FFI_FILEFLAGSMASK/' exe
row resources flags $r 's/FILEFLAGS 0/FILEFLAGS VS_FF_PRERELEASE/' exe
row resources operating-system $r 's/VOS_UNKNOWN/VOS_NT_WINDOWS32/' exe
row resources file-type $r 's/VFT_APP/VFT_DLL/' exe
row resources file-subtype $r 's/VFT2_UNKNOWN/VFT2_DRV_SYSTEM/' exe
row resources string-block $r 's/"040904E4"/"040904B0"/' exe
row resources company-name $r 's/"CompanyName", ""/"CompanyName", "Telvar"/' exe
row resources file-version-string $r 's/"FileVersion", ""/"FileVersion", "0.1.1.1"/' exe
row resources description $r 's/"Telvar \(Telvo\)"/"Telvar"/' exe
row resources internal-name $r 's/"InternalName", ""/"InternalName", "Untitled1"/' exe
row resources copyright-missing $r 's/\n *VALUE "LegalCopyright", ""//' exe
row resources trademarks-moved $r 's/(\n *VALUE "LegalTrademarks", "")(.*?)(\n *VALUE "ProductName")/$2$1$3/s' exe
row resources original-filename $r 's/"OriginalFilename", ""/"OriginalFilename", "Untitled1.exe"/' exe
row resources product-name $r 's/Rachmonik 2.0 by Telvar/Rachmonik 2.0/' exe
row resources product-version-string $r 's/"ProductVersion", ""/"ProductVersion", "2.0"/' exe
row resources translation-code-page $r 's/0x0409, 1252/0x0409, 1200/' exe
row resources translation-language $r 's/0x0409, 1252/0x0415, 1252/' exe
row resources resource-language $r 's/LANG_ENGLISH, SUBLANG_ENGLISH_US/LANG_POLISH, SUBLANG_DEFAULT/' exe
row resources icon-group-number $r 's/^A ICON/1 ICON/m' exe
row resources record-number $r 's/^1 VERSIONINFO/2 VERSIONINFO/m' exe

# The build: subsystem, runtime linkage, symbols, floating-point flags, each
# program's protections.
c=CMakeLists.txt
h=cmake/hardening.cmake
row build gui-subsystem $h 's/-static -s /-static -s -mwindows /' exe
row build shared-runtime $h 's/-static -s /-s /' exe
row build symbols-kept $h 's/-static -s /-static /' exe
row build flush-subnormals $c "$flush_subnormals" sessions differential
row build not-position-independent $h 's/set\(RACHMONIK_LINK -static-pie/set(RACHMONIK_LINK -static/' hardening
row build lazy-binding $h 's/ -Wl,-z,now//' hardening
row build no-stack-protector $h 's/set\(RACHMONIK_HARDENED_COMPILE -fstack-protector-strong\)/set(RACHMONIK_HARDENED_COMPILE)/' hardening pe_hardening
row build no-branch-targets $h 's/ -fcf-protection\)/)/' hardening
row build exe-fixed-base $h 's/-Wl,--dynamicbase/-Wl,--disable-dynamicbase/' pe_hardening
row build exe-no-relocations $h 's/-Wl,--enable-reloc-section/-Wl,--disable-reloc-section/' pe_hardening
row build exe-executable-data $h 's/-Wl,--nxcompat/-Wl,--disable-nxcompat/' pe_hardening
row build exe-seh-allowed $h 's/\s+-Wl,--no-seh//' pe_hardening
row build exe-not-terminal-server-aware $h 's/ -Wl,--tsaware//' pe_hardening
row build exe-writable-code $h 's/-static -s /-static -s -Wl,--omagic /' pe_hardening
row build thread-model-swapped cmake/mingw-i686.cmake 's/if\(winpthreads_calls MATCHES/if(NOT winpthreads_calls MATCHES/' oldest_windows
row build changed-winpthreads-unseen scripts/fresh-if-stale.sh 's/\[\[ \$\{sum%% \*\} != "\$\{read%% \*\}" \]\]/false/' build_rules
row build exe-header-windows-2000 $h 's/--minor-os-version=1/--minor-os-version=0/; s/--minor-subsystem-version=1/--minor-subsystem-version=0/' oldest_windows
row build apt-lock-not-waited-for dependencies.sh 's/\[\[ -n \$lock \]\] \|\| fail "\$step"/fail "\$step"/' installer
row build wineservers-left-running tests/workflows.sh 's/\nat_exit [^\n]*stop-all[^\n]*//' interrupt
row build changed-presets-unseen scripts/fresh-if-stale.sh 's/\n    \[\[ ! CMakePresets.json -nt \$cache \]\] \|\| return 0//' build_rules
row build changed-toolchain-unseen scripts/fresh-if-stale.sh 's/\n    \[\[ \$1 != win32 \|\| ! cmake\/mingw-i686.cmake -nt \$cache \]\] \|\| return 0//' build_rules
row build failed-configure-kept scripts/build.sh 's/\n    rm -f "\$tree\/build.ninja"//' scripts
row build failed-configure-unseen scripts/fresh-if-stale.sh 's/\n    \[\[ -f build\/\$1\/build.ninja \]\] \|\| return 0//' build_rules scripts
row build options-split-on-blanks scripts/build.sh 's/"\$\{options\[\@\]\}"/\$\{options[*]\}/' scripts
row build hand-set-model-lost cmake/mingw-i686.cmake 's/\n    unset\(RACHMONIK_WINPTHREADS_READ CACHE\)//' build_rules
row build hand-set-model-lost-afresh scripts/fresh-if-stale.sh 's/\n    \[\[ -z \$model[^\n]*//' build_rules scripts
row build cleanup-stops-the-others scripts/lib.sh 's/"\$\{exit_action\[\@\]\}" \|\| :/"\${exit_action[\@]}"/' scripts
row build status-masked scripts/linked.sh 's/    line=\$\(dpkg-query -W -f=\x27([^\x27]*)\x27 "\$\{owners%%\[,:\] \*\}"\)/    line=\$(dpkg-query -W -f=\x27$1\x27 "\$(dpkg-query -S "\$file" | cut -d: -f1)")/' shellcheck
row build function-failure-unseen scripts/release.sh 's/\nlines=\$\(archive_lines ""\)\narchive_of "\$lines"/\nlines=\$(archive_lines "")\nif archive_of "\$lines"; then :; fi/' shellcheck
row build exit-action-as-text scripts/lib.sh 's/    exit_action=\("\$\@"\)/    exit_action=(eval "\$*")/' scripts

# What users download and install: the downloads, the package, make
# release and make verify, make install.
k=scripts/downloads.sh
n=scripts/downloads.sh
d=scripts/debian.sh
v=scripts/verify.sh
i=scripts/install.sh
row release zip-texts-unix-line-ends $k 's/-exec sed -i \x27s\/\$\/\\r\/\x27 \{\} \+/-print/' release
row release man-page-left-out $k 's/cp "\$shipped\/rachmonik\.1" /cp /' release
row release polish-readme-unmarked $k 's/\nsed -i \x271s\/\^\/\\xef\\xbb\\xbf\/\x27[^\n]*//' release
row release tarball-unstripped $k 's/strip -o "\$linux\/rachmonik" "\$program"/cp "\$program" "\$linux\/rachmonik"/' release
row release zip-member-times-local $k 's/TZ=UTC zip/zip/' round_trip:debian-user
row release notice-wrong-version scripts/linked.sh 's/\$\{Package\} \$\{Version\}\x27/\${Package} \${source:Version}\x27/' release
row release licences-left-out $n 's/\n        cat "\$copyright"//' release
row release licence-texts-left-out $n 's/\n    for file in \$texts; do[^\n]*//' release
row release relinking-left-out $n 's/! grep -q \x27\^glibc \x27/! grep -q \x27^none \x27/' release
row release gcc-source-is-packaging $n 's/code=gcc-\$\{code%%.\*\}=\$code; \}/code=\$name=\$version; }/' release
row release libc-source-unnamed $n 's/\[\[ \$name != glibc \]\] \|\| printf/[[ \$name != none ]] || printf/' release
row release installed-name CMakeLists.txt 's/RENAME rachmonik COMPONENT/RENAME Untitled1 COMPONENT/' install
row release man-page-section CMakeLists.txt 's/CMAKE_INSTALL_MANDIR\}\/man1\)/CMAKE_INSTALL_MANDIR})/' install
row release polish-page-left-out CMakeLists.txt 's/\n *install\(FILES shipped\/rachmonik.pl.1[^\n]*//' install
row release installed-unstripped CMakeLists.txt 's/\n *install\(CODE[^\n]*\n[^\n]*\n[^\n]*//' install
row release menu-icon-differs CMakeLists.txt 's/install\(FILES shipped\/rachmonik.png/install(FILES resources\/Untitled1.png/' install
row release package-icon-left-out debian/rachmonik.install 's/\nshipped\/rachmonik.png[^\n]*//' round_trip:release
row release package-polish-page-left-out debian/rachmonik.manpages 's/\nshipped\/rachmonik.pl.1//' round_trip:release
row release package-built-using-binaries scripts/linked.sh 's/print \$1 " \(= " \$2 "\)"/print \$3 " (= " \$4 ")"/' round_trip:release
row release package-override-dropped debian/rachmonik.lintian-overrides 's/\nrachmonik: shared-library-lacks-prerequisites[^\n]*//' round_trip:lintian
row release package-copyright-not-dep5 debian/copyright 's/License: GPL-3\+ with GCC-3.1 exception/License: GPL-3+ with GCC-exception-3.1/' round_trip:lintian
row release package-test-left-out debian/tests/control 's/Tests: calculator/Tests: none/' round_trip:autopkgtest
row release package-test-needs-unnamed debian/tests/control 's/, libgtest-dev//' round_trip:autopkgtest
row release release-gate-skipped debian/rules 's/\n\tctest --test-dir \$\(win32\) [^\n]*//' round_trip:gate
row release gate-under-nocheck debian/rules 's/\n\tctest --test-dir \$\(win32\) [^\n]*\n\tctest --test-dir \$\(native\) [^\n]*//; s/\noverride_dh_auto_install:/\noverride_dh_auto_test:\n\tctest --test-dir \$(win32) -L \x27^release_gate\$\$\x27 --no-tests=error\n\tdh_auto_test\n\noverride_dh_auto_install:/' round_trip:gate
row release downloads-unregistered debian/rules 's/\n\t\$\(foreach archive,[^\n]*//' round_trip:release
row release build-flags-taken debian/rules 's/preset := env -u CPPFLAGS -u CXXFLAGS -u LDFLAGS cmake --preset/preset := cmake --preset/' round_trip:second-builder
row release prefix-ignored Makefile 's/ "\$\$PREFIX"/ \/usr\/local/' install
row release install-prefix-pasted Makefile 's/"\$\$PREFIX"/"\$(PREFIX)"/' install
row release verify-release-pasted Makefile 's/"\$\$RELEASE"/"\$(RELEASE)"/' round_trip:verify-refusals
row release verify-release-expanded Makefile 's/\noverride RELEASE := \$\(value RELEASE\)//' round_trip:verify-refusals
root_row release install-builds-as-root $i 's/as_owner=\(runuser -u "\$owner" -- env -u TMPDIR\)/as_owner=()/' install_by_root
root_row release install-rules-unchecked $i 's/    \[\[ \$kind == d && /    true || [[ \$kind == d \&\& /' install_by_root
root_row release install-setuid-copied $i 's/\[\[ \$kind == f && \(\$mode == 755 \|\| \$mode == 644\) && /[[ \$kind == f \&\& /' install_by_root
row release install-prefix-relative $i 's/\[\[ \$prefix == \/\* && /[[ /' install
row release install-prefix-dots $i 's/ && \/\$prefix\/ != \*\/\.\.\/\* && \/\$prefix\/ != \*\/\.\/\*//' install
row release install-line-end-taken $i 's/ && \$prefix\$destination != \*\[\[:cntrl:\]\]\*//' install
row release installed-under-umask $i 's/\numask 022//' install
row release install-folders-copied $i 's/ --no-recursion --null -T "\$lists\/files"/ ./' install
row release install-over-theirs $i 's/\[\[ ! \(-e \$there \|\| -L \$there\) \|\| /[[ true || /' install
row release install-over-dangling-links $i 's/! \(-e \$there \|\| -L \$there\)/! -e \$there/' install
row release install-file-over-folders $i 's/\(\$kind == f && \(-L \$there \|\| -f \$there\)\)/\$kind == f/' install
row release install-out-of-destdir $i 's/\[\[ -z \$\{DESTDIR:-\} \|\| /[[ true || /' install
root_row release install-odd-names-taken $i 's/\[\[ -z \$ours \|\| \$\{path#"\$under"\} != /[[ true || \${path#"\$under"} != /' install_by_root
row release install-slashes-kept $i 's/prefix=\$\(tr -s \/ <<<"\$prefix"\)/:/' install
root_row release install-root-tmpdir-kept $i 's/ -- env -u TMPDIR\)/ --)/' install_by_root
row release install-said-raw $i 's/    placed=\$\(escaped "\$\{DESTDIR:-\}\$\{file#\.\}"\)/    placed=\$DESTDIR\$\{file#.\}/' install
row release install-names-above-prefix-judged $i 's/\[\[ -z \$ours \|\| \$\{path/[[ \$\{path/' install
row release uninstall-clears-folders $i 's/rm -f -- "\$destination\$file"/rm -f -- "\$destination\$file" "\$(dirname "\$destination\$file")"\/*/' install
row release changed-work-tree-released scripts/release.sh 's/elif \[\[ -n \$files \]\]; then/elif false; then/' release_source
row release hidden-change-unseen scripts/release.sh 's/\[\[ \$how == \[a-zS\] \]\] \|\| continue/continue/' release_source
row release trial-not-marked $d 's/\[\[ -z \$\{3:-\} \]\] \|\| version=[^\n]*/:/' release_source
row release promised-file-unchecked scripts/release.sh 's/\[\[ -f \$release\/\$file \]\] \|\| stop/true || stop/' scripts
row release failed-release-clears-out scripts/release.sh 's/\nstage=\$\(mktemp -d "\$out.XXXXXX"\)/\nrm -rf "\$out"\nstage=\$(mktemp -d "\$out.XXXXXX")/' scripts
row release old-release-files-kept scripts/release.sh 's/\[\[ ! -e \$out \]\] \|\| mv "\$out" "\$stage\/previous"\nmv "\$release" "\$out"/mkdir -p "\$out"\nmv "\$release"\/* "\$out"\//' scripts
row release sums-with-build-date $d 's/ ! -name \x27\*\.buildinfo\x27 ! -name \x27\*\.changes\x27 ! -name \x27SHA256SUMS\*\x27/ ! -name \x27SHA256SUMS*\x27/' round_trip:second-builder
row release source-through-git-settings $d 's/ -c core.autocrlf=false//' release_source
row release source-modes-from-git-settings $d 's/ -c tar.umask=0022//' release_source
row release source-archive-with-packaging .gitattributes 's/\n\/debian export-ignore//' release_source
row release ci-configuration-released .gitattributes 's/\/\.ci export-ignore\n//' release_source
row release git-replacement-taken scripts/lib.sh 's/\nexport GIT_NO_REPLACE_OBJECTS=1//' release_source
row release archives-trusted-unsigned $d 's/echo "deb \[signed-by=\$keyring\] \$uri \$suite main"\n    done/echo "deb [trusted=yes] \$uri \$suite main"\n    done/' archive_lines
row release archive-other-suites $d 's/\x27\$2 == own \|\| \$2 == own "-updates" \|\| \$2 == own "-security"\x27/1/' archive_lines
row release archive-lines-unbound $d 's/        \[\[ -z \$\{1:-\} \]\] && echo "deb \[signed-by=\$keyring\] /        [[ -z \${1:-} ]] \&\& echo "deb [arch=amd64] /' archive_lines
row release snapshot-security-from-main $d 's/\[\[ \$label == Debian-Security \]\] && uri=debian-security \|\| uri=debian/uri=debian/' archive_lines
row release snapshot-validity-checked $d 's/check-valid-until=no //' archive_lines
row release keyring-form-unchecked $d 's/\[\[ \$keyring =~ [^ ]* && /[[ /' archive_lines
row release private-apt-insecure $d 's/-o Acquire::AllowInsecureRepositories=false //' archive_lines
row release stale-index-kept $d 's/\n    rm -rf "\$archive\/lists"//' libc_source
row release index-failure-ignored $d 's/\n    \[\[ -z \$odd \]\] \|\| stop "the archive.s indices cannot be had: \$odd"//' libc_source
row release any-apt-failure-unserved $d 's/\[\[ \$status -ne 0 && \$said =~ \([^\n]*\) \]\]; then/[[ \$status -ne 0 ]]; then/' libc_source
row release libc-source-not-fetched scripts/release.sh 's/libc_files=\$\(libc_source "\$libc" "\$release"\)/libc_files=""/' round_trip:release
row release cache-open-taken $d 's/\[\[ -z \$open \]\] \|\| stop "refusing the cache/true || stop "refusing the cache/' scripts
root_row release cache-links-of-others-taken $d 's/-maxdepth 0 ! -user 0 ! -user "\$EUID" -printf/-maxdepth 0 -false -printf/' scripts
row release cache-group-writable-taken $d 's/-perm \/022/-perm \/002/' scripts
row release cache-parent-unchecked $d 's/while \[\[ -z \$open && \$folder != \/ \]\]; do/while false; do/' scripts
row release cache-parent-sticky-unseen $d 's/ ! -perm -1000//' scripts
row release cache-unlocked $d 's/\n    flock -n "\$lock" && return\n    echo "Waiting[^\n]*\n    flock "\$lock"//' round_trip:trial
row release user-namespaces-unchecked $d 's/    said=\$\(unshare --user --map-root-user true 2>&1\) \|\|\n/    said="" || \n/' scripts
row release subordinate-ids-unchecked $d 's/\|\| return 0\n    stop "\$user has no subordinate ids/|| :\n    return 0\n    stop "\$user has no subordinate ids/' scripts
row release root-bytes-unchecked $d 's/ && \(cd "\$cache\/roots" && sha256sum --quiet --strict -c "\$\{kept##\*\/\}.sha256"\) >\/dev\/null 2>&1; then/; then/' scripts
row release root-stale-used $d 's/ "\$archive"\/lists\/\*_Packages\* \| sha256sum/ | sha256sum/' scripts
row release root-setuid-kept $d 's/ --customize-hook=\x27find "\$1" -xdev -type f -perm \/6000 -exec chmod ug-s \{\} \+\x27\)/)/' round_trip:probe
row release root-made-in-open-folder $d 's/chmod 710 "\$making"/chmod 755 "\$making"/' round_trip:closed-while-made
row release build-network $d 's/echo \x271;\x27 >"\$home\/config.pl"/echo \x27\$enable_network = 1; 1;\x27 >"\$home\/config.pl"/' round_trip:probe
row release build-caller-environment $d 's/env -i PATH="\$PATH" HOME="\$home" SBUILD_CONFIG=/env PATH="\$PATH" HOME="\$home" SBUILD_CONFIG=/' round_trip:probe
row release build-caller-settings $d 's/env -i PATH="\$PATH" HOME="\$home" /env -i PATH="\$PATH" HOME="\$HOME" /' round_trip:probe
row release verify-past-bad-checksums $v 's/said=\$\(sha256sum --quiet --strict -c SHA256SUMS 2>&1\) \|\| stop/said=\$(sha256sum --quiet --strict -c SHA256SUMS 2>\&1) || :/' round_trip:verify-refusals
row release verify-link-followed $v 's/\[\[ -f \$file && ! -L \$file \]\] \|\| stop "\$file, which/[[ -f \$file ]] || stop "\$file, which/' round_trip:verify-refusals
row release verify-sums-link-followed $v 's/\[\[ -f SHA256SUMS && ! -L SHA256SUMS \]\]/[[ -f SHA256SUMS ]]/' round_trip:verify-refusals
row release verify-unlisted-ignored $v 's/        stop "\$shown holds \$file, which SHA256SUMS does not list"/        :/' round_trip:verify-refusals
row release verify-garbled-line-taken $v 's/\[\[ \$\{entries\[number\]\} =~ [^\n]*\]\] \|\|\n/true ||\n/' round_trip:verify-refusals
row release verify-escapes-shown-raw $d 's/escaped "\$\*" >&2/printf %s "\$*" >\&2/' round_trip:verify-refusals
row release verify-in-its-own-results $v 's/\[\[ \$download\/ != "\$results"\/\* \]\] \|\|/true ||/' round_trip:verify-refusals
row release verify-results-logical $v 's/download=\$\(cd "\$1" && pwd -P\)/download=\$(cd "\$1" \&\& pwd)/' round_trip:verify-refusals
row release verify-pins-form-unchecked $v 's/&& v ~ version\)/)/' round_trip:verify-refusals
row release verify-buildinfo-sums-unchecked $v 's/\[\[ -z \$wrong \]\] \|\| stop "\$buildinfo gives/true || stop "\$buildinfo gives/' round_trip:verify-refusals
row release verify-escapes-in-reports $v 's/ \|\n        perl -pe [^\n]*/ | sed \x27s\/^\/    \/\x27/' round_trip:tampered
row release verify-records-unjudged $v 's/\$\x27\\n\x27"\$judged"//' round_trip:tampered
row release verify-build-date-any $v 's/s\/\^Build-Date: \[A-Z\][^\/]*\//s\/^Build-Date: .*\//' round_trip:forged-records
row release verify-build-options-any $v 's/DEB_BUILD_OPTIONS="parallel=\\d\+"\$\//DEB_BUILD_OPTIONS=.*\//' round_trip:forged-records
row release verify-buildinfo-lines-any $v 's/s\/\^ \[0-9a-f\]\+ \\d\+ /s\/^.*/' round_trip:forged-records
row release verify-records-of-download-only $v 's/<<<"\$made"\$\x27\\n\x27"\$buildinfo"/<<<"\$buildinfo"/' round_trip:tampered
row release verify-records-controls-taken $v 's/    ! grep -qaP "[^"]*" "\$record" \|\|/    true ||/' round_trip:verify-refusals
row release verify-utf8-controls-taken $v 's/\|\\xc2\[\\x80-\\x9f\]//' round_trip:verify-refusals
row release verify-reordering-shown $v 's/\|\\xe2\\x80\[\\x8b-\\x8f\\xa8-\\xae\]//' round_trip:verify-refusals
row release verify-arabic-mark-shown $v 's/\|\\xd8\\x9c//' round_trip:verify-refusals
row release verify-reports-of-refusals-lost $v 's/\nat_exit keep_reports//' round_trip:verify-refusals
row release verify-own-sums-untold $v 's/\[\[ \$given == "\$own" \]\] \|\|/true ||/' round_trip:verify-refusals
row release verify-odd-names-taken $v 's/\[\[ \$file =~ \$file_form \]\] && \{/{/' round_trip:verify-refusals
row release verify-pins-twice $v 's/ \|\| \(\$1 in pinned\)\)/)/' round_trip:verify-refusals
row release verify-commit-anywhere $v 's/git -C "\$top" merge-base --is-ancestor "\$commit" HEAD 2>\/dev\/null \|\|/git -C "\$top" cat-file -e "\$commit" 2>\/dev\/null ||/' round_trip:verify-refusals
row release verify-source-uncompared $v 's/    cmp -s "\$file" "\$work\/source\/\$file" \|\|/    true ||/' round_trip:verify-refusals
row release verify-superseded-unnamed $v 's/newest\[\$1\] ~ \/\^\[0-9\]\/ && newest/newest[\$1] ~ \/^none\/ \&\& newest/' round_trip:superseded
row release verify-libc-not-first $v 's/\/\^  libc\(6\|-\)\/ \{ print; next \} //' round_trip:superseded
row release verify-gone-built $v 's/\nif \[\[ -n \$gone \]\]; then/\nif false; then/' round_trip:superseded
row release verify-not-pinned $v 's/root=\$\(root custom "apt,fakeroot,\$pinned"\)/root=\$(root custom "apt,fakeroot,\${pinned\/\/=[^,]*\/}")/' round_trip:superseded
row release verify-extra-files-taken $v 's/echo "differs: \$name is in the release, but its rebuild made no such file"/echo "identical: \$file"; continue/' round_trip:tampered
row release verify-libc-source-optional $v 's/        echo "differs: \$name\$from is missing from the release"/        continue/' round_trip:tampered
row release verify-report-unshown $v 's/\n    head -n 30 "\$work\/reports\/\$1.diffoscope.txt"[^\n]*//' round_trip:tampered
row release verify-download-reread $v 's/elif cmp -s "\$file" "\$work\/rebuilt\/\$file"; then/elif cmp -s "\$1\/\$file" "\$work\/rebuilt\/\$file"; then/' round_trip:tampered
row release powershell-bare-name shipped/README.txt 's/PowerShell:  \.\\Untitled1/PowerShell:  Untitled1/' release
row release polish-page-low-quotes shipped/rachmonik.pl.1 's/\\\(BqSuma/\\(bqSuma/' install

# The shipped program on Wine: faults that show only there.
row wine exe-sum-signed-zero $p "$signed_zero_lost" wine_sessions wine_special
row wine exe-wait-for-whole-line $p "$wait_for_whole_line" wine_sessions
row wine exe-user-locale $p "$user_locale" wine_sessions wine_polish
row wine exe-binary-output $p 's/(#include <iostream>\n)/$1#include <fcntl.h>\n#include <io.h>\n/; s/(\n    cout << "Podaj)/\n    _setmode(_fileno(stdout), _O_BINARY);$1/' wine_sessions
row wine exe-flush-subnormals $c "$flush_subnormals" wine_sessions wine_special

ended=$(date +%s)
echo "mutate: $rows rows, $caught caught, $missed missed, $broken broken, $unshown not shown here, in $((ended - started)) s"
[ "$rows" -gt 0 ] || { echo "mutate: no row was chosen" >&2; exit 2; }
[ "$broken" -eq 0 ] || exit 2
[ "$missed" -eq 0 ] || exit 1
