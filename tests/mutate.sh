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
# a row shows its fault to the clean-room test's cases that can see it
# (clean_room:CASE,...), whose clean rooms start from the root that the
# unchanged program's run of it made, kept in build/mutate/roots. Prints
# each row caught or MISSED (or not shown, where this machine cannot show
# it: only root could, and this user cannot become root without a
# password, or its CMake mends that fault by itself) and one summary line;
# exits 1 if a row is missed, 2 if the table or the unchanged program is
# at fault. Work and logs go to build/mutate.
set -euo pipefail
source=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=scripts/lib.sh
. "$source/scripts/lib.sh"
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
# One root made from scratch for the whole check, by the first clean-room
# test; every later one starts from it, and proves it by its checksums.
export CLEAN_ROOM_ROOTS=$out/roots
rm -rf "$CLEAN_ROOM_ROOTS"
mkdir -p "$CLEAN_ROOM_ROOTS"

# The scratch copy: a file is copied only when it differs, so that ninja
# rebuilds only what a row touched.
mkdir -p "$tree" "$logs"
rm -f "$logs"/*.log
files=$("$source/packaging/sources.sh")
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
    clean_room) echo "native ^clean_room$ Untitled1" ;;
    release_source) echo "native ^release_source$ Untitled1" ;;
    room_sources) echo "native ^room_sources$ Untitled1" ;;
    libc_source) echo "native ^libc_source$ Untitled1" ;;
    wine_sessions) echo "native ^win32_behaviour_[0-9] calculator_tests exe" ;;
    wine_polish) echo "native ^win32_behaviour_polish_ calculator_tests exe" ;;
    wine_special) echo "native ^win32_special_operands_ calculator_tests exe" ;;
    *) echo "mutate: no group $1" >&2; exit 2 ;;
    esac
}

# Its preset's tree in the scratch copy, configured with its tests as make
# test configures it, by the rule the Makefile's doors build with; a status
# that is the build's.
build_group() { # group: builds what its tests run on
    local described preset targets exe
    described=$(group "$1")
    read -r preset _ targets exe <<<"$described"
    if [[ ${exe:-} == exe ]]; then
        (cd "$tree" && cmake/build.sh win32 -- Untitled1) || return 1
    fi
    # shellcheck disable=SC2086 # one target a word
    (cd "$tree" && cmake/build.sh "$preset" -- ${targets//,/ })
}
test_group() { # group[:CASE,...]: runs its tests, only those cases of them; fails when they do
    local described preset pattern cases=""
    described=$(group "$1")
    read -r preset pattern _ <<<"$described"
    [[ $1 != *:* ]] || cases=${1#*:}
    CHECKS_STOP_AT_FIRST_FAILURE=1 CLEAN_ROOM_CASES=${cases//,/ } \
        ctest --test-dir "$tree/build/$preset" -R "$pattern" --no-tests=error --output-on-failure -j 2
}

# Whether this user can show a fault that only root's install shows: as
# root, or through sudo without a password, as the install test asks.
runner=$(root_runner --no-prompt)
can_be_root=yes
[[ $runner != none ]] || can_be_root=""

# Before any fault: the unchanged program passes every group the selected
# parts use, or a caught row would prove nothing.
baseline_groups=""
for part in $parts; do
    case $part in
    program) baseline_groups+=" sessions differential random polish" ;;
    resources) baseline_groups+=" exe" ;;
    build) baseline_groups+=" sessions differential hardening exe pe_hardening oldest_windows build_rules installer interrupt scripts shellcheck" ;;
    release) baseline_groups+=" release install clean_room release_source room_sources libc_source scripts shellcheck${can_be_root:+ install_by_root}" ;;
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
row build changed-winpthreads-unseen cmake/fresh-if-stale.sh 's/\[\[ \$\{sum%% \*\} != "\$\{read%% \*\}" \]\]/false/' build_rules
row build exe-header-windows-2000 $h 's/--minor-os-version=1/--minor-os-version=0/; s/--minor-subsystem-version=1/--minor-subsystem-version=0/' oldest_windows
row build apt-lock-not-waited-for dependencies.sh 's/\[\[ -n \$lock \]\] \|\| fail "\$step"/fail "\$step"/' installer
row build wineservers-left-running tests/workflows.sh 's/\nat_exit [^\n]*stop-all[^\n]*//' interrupt
row build changed-presets-unseen cmake/fresh-if-stale.sh 's/\n    \[\[ ! CMakePresets.json -nt \$cache \]\] \|\| return 0//' build_rules
row build changed-toolchain-unseen cmake/fresh-if-stale.sh 's/\n    \[\[ \$1 != win32 \|\| ! cmake\/mingw-i686.cmake -nt \$cache \]\] \|\| return 0//' build_rules
row build failed-configure-kept cmake/build.sh 's/\n    rm -f "\$tree\/build.ninja"//' scripts
row build failed-configure-unseen cmake/fresh-if-stale.sh 's/\n    \[\[ -f build\/\$1\/build.ninja \]\] \|\| return 0//' build_rules scripts
row build options-split-on-blanks cmake/build.sh 's/"\$\{options\[\@\]\}"/\$\{options[*]\}/' scripts
row build hand-set-model-lost cmake/mingw-i686.cmake 's/\n    unset\(RACHMONIK_WINPTHREADS_READ CACHE\)//' build_rules
row build hand-set-model-lost-afresh cmake/fresh-if-stale.sh 's/\n    \[\[ -z \$model[^\n]*//' build_rules scripts
row build cleanup-stops-the-others cmake/common.sh 's/"\$\{exit_action\[\@\]\}" \|\| :/"\${exit_action[\@]}"/' scripts
row build status-masked packaging/linked.sh 's/owner=\$\(sed -n \x271s\/\[,:\] \.\*\/\/p\x27 <<<"\$owners"\)/owner=\$(sed -n \x271s\/[,:] .*\/\/p\x27 <<<"\$(dpkg-query -S "\$file")")/' shellcheck
row build local-assignment-masked packaging/archive.sh 's/    local own\n    own=\$\(\. \/etc\/os-release && echo "\$\{VERSION_CODENAME:-\}"\)/    local own=\$(. \/etc\/os-release \&\& echo "\${VERSION_CODENAME:-}")/' shellcheck
row build condition-hides-failure dependencies.sh 's/\n    # shellcheck disable=SC2310 # a test, whose status is its answer\n    if runs_i386; then/\n    if runs_i386; then/' shellcheck
row build exit-action-as-text cmake/common.sh 's/    exit_action=\("\$\@"\)/    exit_action=(eval "\$*")/' scripts

# What users download and install: the archives, the release and its
# record, make verify and make install.
k=packaging/pack.sh
row release zip-texts-unix-line-ends $k 's/-exec sed -i \x27s\/\$\/\\r\/\x27 \{\} \+/-print/' release
row release man-page-left-out $k 's/cp "\$here\/rachmonik\.1" /cp /' release
row release installed-name CMakeLists.txt 's/RENAME rachmonik/RENAME Untitled1/' install
row release man-page-section CMakeLists.txt 's/CMAKE_INSTALL_MANDIR\}\/man1/CMAKE_INSTALL_MANDIR}/' install
row release prefix-ignored Makefile 's/ "\$\$PREFIX"/ \/usr\/local/' install
root_row release install-builds-as-root packaging/install.sh 's/as_owner=\(runuser -u "\$owner" --\)/as_owner=()/' install_by_root
row release notice-wrong-version packaging/linked.sh 's/\$\{Package\} \$\{Version\}\x27/\${Package} \${source:Version}\x27/' release
row release lgpl-text-left-out packaging/notices.sh 's/see its copyright file\)\|LGPL-2.1"/see its copyright file)|"/' release
row release polish-readme-unmarked $k 's/\nsed -i \x271s\/\^\/\\xef\\xbb\\xbf\/\x27[^\n]*//' release
row release tarball-unstripped $k 's/strip -o "\$stage\/\$linux\/rachmonik" "\$program"/cp "\$program" "\$stage\/\$linux\/rachmonik"/' release
row release polish-page-left-out $c 's/\n *install\(FILES packaging\/rachmonik.pl.1[^\n]*//' install
row release installed-unstripped $c 's/\n *install\(CODE[^\n]*\n[^\n]*//' install
row release menu-icon-differs $c 's/resources\/Untitled1-32x32.png/resources\/Untitled1.png/' install
row release source-archive-left-out $k 's/\ntarball "\$source"//' release
row release relinking-points-nowhere packaging/notices.sh 's/is \$source_archive, released/is the Rachmonik repository, released/' release
row release untracked-files-released packaging/sources.sh 's/git ls-files --cached --/git ls-files --cached --others --exclude-standard --/' release_source
row release changed-work-tree-released packaging/release.sh 's/elif \[\[ -n \$changed \]\]; then/elif false; then/' release_source
row release hidden-change-unseen packaging/sources.sh 's/hidden=\$\(sed -n \x27s\/\^\[a-zS\] \/\/p\x27 <<<"\$hidden"\)/hidden=""/' release_source
row release commit-taken-from-work-tree packaging/sources.sh 's/git -C "\$top" cat-file blob "\$blob" >"\$dest\/\$file"/cp "\$top\/\$file" "\$dest\/\$file"/' release_source
row release commit-taken-through-git-settings packaging/sources.sh 's/git -C "\$top" cat-file blob "\$blob"/git -C "\$top" cat-file --filters "HEAD:\$file"/' release_source
row release missing-file-copied-silently packaging/sources.sh 's/tar -C "\$top" -cf - -T "\$list" \|/{ tar -C "\$top" -cf - -T "\$list" || true; } |/' release_source
link_row release relinked-only-when-flags-change $c 's/\n    set_property\(TARGET Untitled1 APPEND PROPERTY LINK_DEPENDS \$\{libc\}\)//' release
row release libc-dir-ignored $h 's/\n            list\(APPEND RACHMONIK_LINK \$\{RACHMONIK_LIBC_OPTIONS\}\)//' release
row release gcc-source-is-packaging packaging/notices.sh 's/code_source=gcc-\$\{code_version%%.\*\}/code_source=\$source/' release
row release release-gate-skipped packaging/in-room.sh 's/for tree in build\/win32 build\/native; do/for tree in; do/' clean_room:gate
row release deb-man-pages-plain packaging/deb.sh 's/\nfind "\$root\/usr\/share\/man"[^\n]*//' release
row release deb-built-using-binary-packages packaging/deb.sh 's/print \$1 " \(= " \$2 "\)"/print \$3 " (= " \$4 ")"/' release
row release deb-override-dropped packaging/lintian-overrides 's/\nrachmonik: shared-library-lacks-prerequisites[^\n]*//' release
row release deb-control-size-by-hand packaging/deb.sh 's/ -prachmonik / -prachmonik -DInstalled-Size=1546 /' release
row release deb-changelog-date-kept packaging/deb.sh 's/sub\(\/>  \.\*\/, ">  " date\); //' release
row release deb-licence-texts-copied packaging/deb.sh 's/notices\/licenses\/"\*-copyright.txt/notices\/licenses\/"*.txt/' release
row release deb-version-unchecked packaging/deb.sh 's/\[\[ \$\{logged%-\*\} == "\$upstream" \]\] \|\|/true ||/' scripts
row release linked-unowned-passes packaging/linked.sh 's/owners=\$\(dpkg-query -S "\$file" 2>\/dev\/null\) \|\| \{[^\n]*/owners=\$(dpkg-query -S "\$file" 2>\/dev\/null) || continue/' scripts
row release gcc-source-binary-version packaging/notices.sh 's/code_version=\$\{binary_version%%\+"\$version"\*\}/code_version=\$binary_version/' release
row release top-level-files-left-out packaging/sources.sh 's/git ls-files --cached -- \. /git ls-files --cached -- "*\/*" /' release_source
row release ci-configuration-released packaging/sources.sh 's/git ls-files --cached -- \. "\$left_out"/git ls-files --cached -- ./' release_source
row release git-refusal-taken-for-no-checkout cmake/common.sh 's/(cannot read the checkout in \$1" >&2\n)        exit 1/$1        return 0/' release_source
row release trial-stops-at-missing-file packaging/sources.sh 's/if \[\[ -n \$\{TRIAL:-\} \]\]; then/if false; then/' release_source
row release find-failure-lost packaging/sources.sh 's/files=\$\(find \. -path \.\/build -prune -o -path \.\/\.ci -prune -o -type f -print\)/files=\$(find . -path .\/build -prune -o -path .\/.ci -prune -o -type f -print || :)/' scripts
row release apt-refusal-masked packaging/archive.sh 's/(indextargets --no-release-info [^\n]*)\)/$1 || :)/' scripts
row release failed-release-clears-out packaging/release.sh 's/\nstage=\$\(mktemp -d "\$out.XXXXXX"\)/\nrm -rf "\$out"\nstage=\$(mktemp -d "\$out.XXXXXX")/' scripts
row release old-release-files-kept packaging/release.sh 's/\[\[ ! -e \$out \]\] \|\| mv "\$out" "\$stage\/previous"\nmv "\$release" "\$out"/mkdir -p "\$out"\nmv "\$release"\/* "\$out"\//' scripts
row release libc-source-not-fetched packaging/linked-sources.sh 's/\$1 == "glibc"/\$1 == "none"/' libc_source
row release sums-files-left-out packaging/record.sh 's/sha256sum \$files "\$record"/sha256sum "\$record"/' clean_room:release-files
row release record-left-out-of-sums packaging/record.sh 's/sha256sum \$files "\$record"/sha256sum \$files/' clean_room:release-files
row release record-without-packages packaging/record.sh 's/\n        awk \x27\{ printf "%s %s \(= %s\)"[^\n]*//' clean_room:record
row release record-without-root-release packaging/record.sh 's/\n        cat "\$facts\/build"//' clean_room:record
row release record-read-any-time packaging/record.sh 's/ok = value ~ \/\^\[0-9\]\+T\[0-9\]\+Z\$\/ && index\(value, "T"\) == 9 && length\(value\) == 16/ok = 1/' clean_room:verify-record-form
row release record-read-twice packaging/record.sh 's/ \|\| \$1 in packages\)/)/' clean_room:verify-record-twice
row release room-sources-other-suites packaging/archive.sh 's/\x27\$2 == own \|\| \$2 == own "-updates" \|\| \$2 == own "-security"\x27/1/' room_sources
row release snapshot-security-from-main packaging/archive.sh 's/\[\[ \$label != Debian-Security \]\] \|\| uri=debian-security/:/' room_sources
row release snapshot-validity-checked packaging/archive.sh 's/check-valid-until=no //' room_sources
row release room-environment-leaks packaging/enter.sh 's/\/usr\/bin\/env -i PATH=/\/usr\/bin\/env PATH=/' clean_room:first-release
row release room-cache-unused packaging/room.sh 's/room=\$\(kept_root "\$rooms" "\$apt" "\$versions"\)/room=""/' clean_room:first-release,gate
row release room-stale-cache-used packaging/roots.sh 's/            left=\$\(unserved "\$apt" policy "\$listed"\)/            left=""/' clean_room:first-release
row release room-without-needs-used packaging/roots.sh 's/            \[\[ -z \$left \]\] \|\| continue\n            left=\$\(unserved/            left=\$(unserved/' clean_room:first-release
row release room-bytes-unchecked packaging/roots.sh 's/\(cd "\$rooms" && sha256sum --quiet --strict -c/(cd "\$rooms" \&\& true/' clean_room:gate
row release room-debs-unchecked packaging/room.sh 's/\n        kept_debs "\$rooms" "\$apt"//' clean_room:pinned
row release room-versions-not-pinned packaging/roots.sh 's/include=\$\(tr \x27 \x27 = <"\$versions"\)/include=\$(cut -d" " -f1 "\$versions")/' clean_room:pinned
root_row release room-refusal-ignored packaging/room.sh 's/\{ mode=root; echo "User namespaces/{ echo "User namespaces/' clean_room:root-probe
row release room-cache-unlocked packaging/room.sh 's/\nlock_cache "\$cache"//' clean_room:at-once
row release verify-past-bad-checksums packaging/verify.sh 's/if ! said=\$\(cd "\$download" && sha256sum --quiet --strict -c SHA256SUMS 2>&1\); then/if false; then/' clean_room:verify-changed
row release verify-link-followed packaging/verify.sh 's/\[\[ -L \$download\/\$file \|\| /[[ /' clean_room:verify-link
row release verify-unlisted-ignored packaging/verify.sh 's/\[\[ -z \$unlisted \]\] \|\| stop/true || stop/' clean_room:verify-unlisted
row release verify-garbled-line-skipped packaging/verify.sh 's/ \]\] \|\|\n        stop "line \$line_number of SHA256SUMS[^\n]*/ ]] || continue/' clean_room:verify-garbled
row release verify-in-its-own-results packaging/verify.sh 's/\[\[ \$release\/ != "\$results"\/\* \]\] \|\|/true ||/' clean_room:verify-own-results
row release verify-results-logical packaging/verify.sh 's/release=\$\(cd "\$1" && pwd -P\)/release=\$(cd "\$1" \&\& pwd)/' clean_room:verify-own-results
row release verify-other-commit packaging/verify.sh 's/\[\[ \$commit == "\$head" \]\] \|\|/true ||/' clean_room:verify-other-commit
row release verify-builds-with-unserved packaging/verify.sh 's/if ! unserved=\$\(/if false \&\& ! unserved=\$(/' clean_room:verify-unserved
row release verify-trial-ignored packaging/verify.sh 's/"\$packaged~trial"\) trial=yes ;;/"\$packaged~trial") trial="" ;;/' clean_room:trial-verified
row release verify-blind-to-extra-files packaging/verify.sh 's/echo "differs: \$file \(not in the rebuild, nor in \$source_of\)"\n        status=1/echo "identical: \$file"/' clean_room:tampered
row release verify-blind-to-missing-files packaging/verify.sh 's/ SHA256SUMS "\$made" "\$source_files"/ SHA256SUMS/' clean_room:tampered
row release verify-report-unshown packaging/verify.sh 's/\n        head -n 30 "\$report"[^\n]*//' clean_room:tampered
row release libc-source-kept-copy-trusted packaging/linked-sources.sh 's/(said=\$\(cd "\$kept" && private_apt)/[[ -n \$(ls -A "\$kept") ]] || $1/' libc_source
row release libc-source-listed-in-kept-copy packaging/linked-sources.sh 's/said=\$\(cd "\$listing" && private_apt/said=\$(cd "\$kept" \&\& private_apt/' libc_source
row release archives-trusted-unsigned packaging/archive.sh 's/echo "deb \[signed-by=\$keyring\] /echo "deb [trusted=yes] /' room_sources
row release room-sources-unbound packaging/archive.sh 's/options="signed-by=\$keyring"/options="arch=\$room_arch"/' room_sources
row release keyring-form-unchecked packaging/archive.sh 's/if \[\[ ! \$keyring =~ [^ ]* \|\| /if [[ /' room_sources
row release room-network packaging/enter.sh 's/ --unshare-net//' clean_room:probe
# The build as the caller's uid, an account on any machine (uid 1000 may
# be no one's).
root_row release room-uid-an-account packaging/enter.sh 's/id=\$\(unused_id\)/id=\$(id -u)/' clean_room:root-probe
# setpriv's --no-new-privs has no row: bubblewrap sets the same bit itself
# (the probe sees it in user namespaces, where no setpriv runs), so taking
# it away changes nothing the build can see.
row release room-same-session packaging/enter.sh 's/ --new-session//' clean_room:probe
row release room-descriptors-inherited packaging/enter.sh 's/\|\| exec \{fd\}>&-/|| :/' clean_room:probe
row release room-setuid-kept packaging/enter.sh 's/\nfind "\$root" -xdev -type f -perm \/6000 -exec chmod ug-s \{\} \+//' clean_room:probe clean_room:root-probe
row release room-facts-unchecked packaging/room.sh 's/\nchecked "\$facts" "\$source"//' clean_room:probe
row release record-epoch-twice packaging/record.sh 's/\n            if \(epoch\+\+\) stop\("repeats SOURCE_DATE_EPOCH"\)//' clean_room:verify-epoch-twice
row release verify-sums-link-followed packaging/verify.sh 's/\[\[ -f \$download\/SHA256SUMS && ! -L \$download\/SHA256SUMS \]\]/[[ -f \$download\/SHA256SUMS ]]/' clean_room:verify-sums-link
row release verify-strays-taken packaging/verify.sh 's/\[\[ -z \$strays \]\] \|\|\n/true ||\n/' clean_room:verify-unrecorded
row release verify-source-by-name packaging/verify.sh 's/elif cmp -s "\$download\/\$file" "\$stage\/\$ours\/\$file"; then/elif [[ \$ours == debian ]] || cmp -s "\$download\/\$file" "\$stage\/\$ours\/\$file"; then/' clean_room:tampered
row release verify-release-pasted Makefile 's/"\$\$RELEASE"/"\$(RELEASE)"/' clean_room:verify-path-as-code
row release verify-release-expanded Makefile 's/\noverride RELEASE := \$\(value RELEASE\)//' clean_room:verify-path-as-code
row release install-prefix-pasted Makefile 's/"\$\$PREFIX"/"\$(PREFIX)"/' install
row release install-prefix-relative packaging/install.sh 's/\[\[ \$prefix == \/\* && /[[ /' install
root_row release install-rules-unchecked packaging/install.sh 's/    if \[\[ \$kind == d && /    if true || [[ \$kind == d \&\& /' install_by_root
root_row release install-setuid-copied packaging/install.sh 's/\[\[ \$kind == f && \(\$mode == 755 \|\| \$mode == 644\) && /[[ \$kind == f \&\& /' install_by_root
row release room-made-in-open-folder packaging/roots.sh 's/(making=\$\(mktemp -d\)\n)/$1    chmod 755 "\$making"\n/; s/chmod 710 "\$making"/chmod 755 "\$making"/' clean_room:closed-while-made
row release room-unpacked-open packaging/enter.sh 's/\nroot=\$box\/root\nmkdir "\$root"\n/\nroot=\$box\n/' clean_room:probe
row release install-prefix-dots packaging/install.sh 's/ && \/\$prefix\/ != \*\/\.\.\/\* && \/\$prefix\/ != \*\/\.\/\*//' install
row release verify-download-reread packaging/verify.sh 's/elif cmp -s "\$download\/\$file"/elif cmp -s "\$release\/\$file"/' clean_room:verify-changed-while-judged
row release cache-open-taken cmake/common.sh 's/\[\[ -z \$open \]\] \|\| \{ echo "\$0: refusing the cache/true || { echo "\$0: refusing the cache/' scripts
row release git-replacement-taken cmake/common.sh 's/\nexport GIT_NO_REPLACE_OBJECTS=1//' release_source
row release install-tar-beside-stage packaging/install.sh 's/tar -C "\$stage" -cf - \. \| tar -C "\$destination" -xf -/tar -C "\$stage" -cf "\$stage.tar" . \&\& tar -C "\$destination" -xf "\$stage.tar"/' scripts
row release source-tar-beside-list packaging/sources.sh 's/list=\$scratch\/list/list=\$(mktemp)/; s/tar -C "\$top" -cf - -T "\$list" \| tar -C "\$dest" -xf -/tar -C "\$top" -cf "\$list.tar" -T "\$list" \&\& tar -C "\$dest" -xf "\$list.tar"/' scripts
row release room-facts-bound packaging/enter.sh 's/--bind "\$source" \/build\/source --chdir/--bind "\$source" \/build\/source --bind "\$facts" \/build\/facts --chdir/' clean_room:probe
row release room-build-link-followed packaging/room.sh 's/ \|\| -L \$2\/build \|\| -L \$release//' clean_room:probe
row release private-apt-insecure packaging/archive.sh 's/-o Acquire::AllowInsecureRepositories=false //' room_sources
row release verify-odd-names-unseen packaging/verify.sh 's/if \[\[ \$\{#odd\[@\]\} -ne 0 \]\]; then/if false; then/' clean_room:verify-odd-name
row release verify-partial-source-taken packaging/verify.sh 's/\[\[ -z \$others \]\] \|\| source_files=\$fetched/:/' clean_room:tampered
row release powershell-bare-name packaging/README.txt 's/PowerShell:  \.\\Untitled1/PowerShell:  Untitled1/' release
row release polish-page-low-quotes packaging/rachmonik.pl.1 's/\\\(BqSuma/\\(bqSuma/' install
row release installed-under-umask packaging/install.sh 's/\numask 022//' install
row release uninstall-clears-folders packaging/install.sh 's/rm -f "\$destination\$file"/rm -f "\$destination\$file" "\$(dirname "\$destination\$file")"\/*/' install

# The shipped program on Wine: faults that show only there.
row wine exe-sum-signed-zero $p "$signed_zero_lost" wine_sessions wine_special
row wine exe-wait-for-whole-line $p "$wait_for_whole_line" wine_sessions
row wine exe-user-locale $p "$user_locale" wine_sessions wine_polish
row wine exe-binary-output $p 's/(#include <iostream>\n)/$1#include <fcntl.h>\n#include <io.h>\n/; s/(\n    cout << "Podaj)/\n    _setmode(_fileno(stdout), _O_BINARY);$1/' wine_sessions
row wine exe-flush-subnormals $c "$flush_subnormals" wine_sessions wine_special

ended=$(date +%s)
echo "mutate: $rows rows, $caught caught, $missed missed, $broken broken, $unshown not shown here, in $((ended - started)) s"
[ "$broken" -eq 0 ] || exit 2
[ "$missed" -eq 0 ] || exit 1
