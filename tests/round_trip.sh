#!/bin/bash
# A release made and verified as users do it, with sbuild in user
# namespaces, from checkouts whose paths hold a quote, blanks and $(...),
# with caches of the test's own; and forged as a forger would. One release
# is made first, its root made from scratch unless kept; the cases below
# take it, each named:
#   release        the files a release promises, SHA256SUMS of all but the
#                  .buildinfo and .changes, which list the downloads as
#                  byhand; the package's files, owners and control fields
#   lintian        lintian finds no error or warning in the .changes or .dsc
#   autopkgtest    the package's tests pass on it, installed by apt in a
#                  testbed of Debian's apt variant
#   debian-user    dpkg-source -x of the .dsc and dpkg-buildpackage -b, as
#                  a Debian user builds it: a package whose program computes
#   second-builder another builder, in another folder and cache, with
#                  another environment: the same SHA256SUMS
#   verify         a clone at a newer commit verifies it with its own
#                  scripts: every file identical
#   verify-*       refusals before anything is built, each naming its fault,
#                  what the download says printed escaped
#   tampered       the zip and the package replaced, a file added, the
#                  .changes renamed, the C library's source left out,
#                  checksums resealed: each named, diffoscope's report
#                  shown, the rest identical, also a file changed in the
#                  download while it is judged
#   forged-records the records' lines that may differ only in form, forged
#                  out of it: each shown
#   superseded     recorded versions the archive has since superseded,
#                  named, the C library's first; mmdebstrap asked for
#                  exactly the recorded versions
#   probe          what the build sees: only loopback, no way to the
#                  machine's servers, no setuid program, nothing of the
#                  caller's environment or sbuild settings
#   closed-while-made  another user finds no way into a root while
#                  mmdebstrap makes it
#   gate           a release whose exe fails a release check stops, naming
#                  it, the last release as it was
#   trial          a trial release, trial in every name, made while a
#                  verify uses the same cache: one waits for the other
# and, after any of them, that no path was run as a command.
# Usage: round_trip.sh WORK CALCULATOR_TESTS   (WORK is emptied first and last)
# Settings, as tests/mutate.sh gives them:
#   ROUND_TRIP_CASES='GLOB...'  only the cases whose names match
#   ROUND_TRIP_ROOTS=DIR        roots the caches start from; the roots
#                               made here are kept there
set -euo pipefail
source=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=tests/test-lib.sh
. "$(dirname "$0")/test-lib.sh"
work=$1
tests_bin=$2
# In the build tree, so that what a run killed at its time limit left is
# cleared by the next.
rm -rf "$work"
mkdir -p "$work"
at_exit rm -rf --one-file-system -- "$work"
wanted() { matches "$1" "${ROUND_TRIP_CASES:-*}"; }

make_in() { # folder, make target and variables -> its status, what it said in WORK/said
    local folder=$1 status=0
    shift
    env -u MAKEFLAGS -u MAKELEVEL make -s -C "$folder" "$@" >"$work/said" 2>&1 || status=$?
    echo "status $status"
}
said() { grep "$@" "$work/said" || :; }
listing() { find "$1" -mindepth 1 -maxdepth 1 -printf '%P\n' | LC_ALL=C sort; }
commit_all() { # checkout, message
    git -C "$1" add -A
    git -C "$1" -c user.name=test -c user.email=test@example.invalid commit -qm "$2"
}
caches=$work/caches
cache_of() { # user: a cache of theirs, holding the roots there are to start from
    mkdir -p "$caches/$1/rachmonik/roots"
    if [[ -n ${ROUND_TRIP_ROOTS:-} ]]; then
        find "$ROUND_TRIP_ROOTS" -maxdepth 1 -type f -exec cp -al {} "$caches/$1/rachmonik/roots/" \;
    fi
    echo "$caches/$1"
}
keep_roots() { # cache: its roots kept for later runs, where asked
    [[ -z ${ROUND_TRIP_ROOTS:-} ]] ||
        find "$1/rachmonik/roots" -maxdepth 1 -type f ! -name make.log -exec cp -alf {} "$ROUND_TRIP_ROOTS/" \;
}

# A path in which any text pasted into code would run a command.
odd="it's \$(touch PWNED) a"
clone=$work/$odd/clone
mkdir -p "$clone"
tar -C "$source" --exclude=./build --exclude=./.git -cf - . | tar -C "$clone" -xf -
git -C "$clone" init -q
commit_all "$clone" source
commit=$(git -C "$clone" rev-parse HEAD)
maker=$(cache_of maker)

# The release, with what a caller's environment may hold, which must not
# reach the build.
first_release() {
    XDG_CACHE_HOME=$maker CXX=false CXXFLAGS=-O0 LDFLAGS=-s DEB_BUILD_OPTIONS=nocheck RACHMONIK_CALLER=yes make_in "$clone" release
}
output first_release
[[ $output == "status 0" ]] || { echo "FAILED: the release the cases take:"; cat "$work/said"; exit 1; }
keep_roots "$maker"
release=$work/release
cp -r "$clone/build/release" "$release"
root=$(find "$maker/rachmonik/roots" -name '*.tar' -printf '%T@ %p\n' | sort -rn | head -n 1 | cut -d' ' -f2-)
architecture=$(dpkg --print-architecture)
deb=rachmonik_2.0-1_$architecture
glibc=$(dpkg-deb -f "$release/$deb.deb" Built-Using | sed -n 's/.*glibc (= \([^)]*\)).*/\1/p')
# COMMAND run where the release's scripts reach the machine's archive, by
# their route but apart from their cache: its lines, its Debian release and
# an apt of its own in scope.
with_archive() { # command...
    (
        . "$source/scripts/debian.sh"
        cache=$work/asked
        top=$clone
        target_release HEAD
        lines=$(archive_lines "")
        archive_of "$lines"
        "$@"
    )
}
# What the archive serves of that source; where it has none, nothing.
served_libc() {
    local uris
    # shellcheck disable=SC2310 # where apt has no such source, nothing
    uris=$(private_apt "$archive" apt-get source --print-uris "glibc=$glibc" 2>/dev/null || :)
    awk -F"'" 'NF == 3 { split($3, rest, " "); print rest[1] }' <<<"$uris"
}
libc_files=$(with_archive served_libc | LC_ALL=C sort)

case_release() {
    local expected
    expected=$(printf '%s\n' Rachmonik-2.0-linux-x86_64.tar.gz Rachmonik-2.0-win32.zip SHA256SUMS rachmonik_2.0-1.dsc \
        rachmonik_2.0.orig.tar.gz rachmonik_2.0-1.debian.tar.xz "$deb.deb" "$deb.buildinfo" "$deb.changes" $libc_files | LC_ALL=C sort)
    expect_output "the release: source package, package, downloads, their records, the C library's source the archive serves, SHA256SUMS" \
        "$expected" listing "$release"
    summed() { (cd "$release" && sha256sum --strict -c SHA256SUMS | sed 's/: OK$//'); }
    expected=$(listing "$release" | grep -v -e '\.buildinfo$' -e '\.changes$' -e '^SHA256SUMS$')
    expect_output "... SHA256SUMS: every file but the .buildinfo and .changes, each as it says" "$expected" summed
    byhand() {
        grep ' byhand - ' "$release/$deb.changes" | awk '{ print $5 }'
        for file in Rachmonik-2.0-linux-x86_64.tar.gz Rachmonik-2.0-win32.zip; do
            sum=$(sha256sum <"$release/$file")
            grep -c " ${sum%% *} [0-9]* $file$" "$release/$deb.buildinfo"
        done
    }
    expect_output "... the .changes lists the downloads as byhand files, the .buildinfo their checksums" \
        "Rachmonik-2.0-linux-x86_64.tar.gz
Rachmonik-2.0-win32.zip
1
1" byhand
    packaged() { dpkg-deb -c "$release/$deb.deb" | awk '$1 !~ /^d/ { print $2, $6 }' | LC_ALL=C sort -k 2; }
    expected=$({
        installed_files ./usr | sed 's|/man1/rachmonik.1$|&.gz|'
        printf './usr/share/doc/rachmonik/%s\n' changelog.Debian.gz copyright licenses/gcc-12-copyright.txt.gz \
            licenses/glibc-copyright.txt.gz
        echo ./usr/share/lintian/overrides/rachmonik
    } | LC_ALL=C sort | sed 's|^|root/root |')
    expect_output "... the package: make install's files under /usr, its documents, owned by root" "$expected" packaged
    root_has() { # package -> its version in the root
        tar -xOf "$root" ./var/lib/dpkg/status | awk -v package="$1" '/^Package: / { p = $2 } /^Version: / && p == package { print $2 }'
    }
    gcc=$(root_has libstdc++-12-dev)
    libc=$(root_has libc6-dev)
    expect_output "... Built-Using: the root's C library and C++ runtime" "gcc-12 (= $gcc), glibc (= $libc)" \
        dpkg-deb -f "$release/$deb.deb" Built-Using
}

case_lintian() {
    verdict() {
        lintian --fail-on error,warning "$release/$deb.changes" "$release/rachmonik_2.0-1.dsc" >"$work/lintian.log" 2>&1 ||
            { cat "$work/lintian.log"; return 1; }
        grep -v -e '^running with root' -e '^[IPX]: ' -e '^N: ' "$work/lintian.log" || :
    }
    expect_output "lintian: no error or warning in the .changes or the .dsc" "" verdict
}

# autopkgtest in a testbed of Debian's apt variant alone, whose apt installs
# what the tests name from the archive, as Debian's CI tests a package.
case_autopkgtest() {
    local testbed=$caches/testbed.tar
    [[ ! -f ${ROUND_TRIP_ROOTS:-/none}/testbed.tar ]] || cp -al "$ROUND_TRIP_ROOTS/testbed.tar" "$testbed"
    if [[ ! -f $testbed ]]; then
        make_testbed() {
            mmdebstrap --mode=unshare --variant=apt --include=apt-utils --skip=cleanup/apt/lists "$debian_release" \
                "$testbed" - <<<"$lines" >"$work/testbed.log" 2>&1 || { tail -n 20 "$work/testbed.log"; return 1; }
        }
        with_archive make_testbed
        [[ -z ${ROUND_TRIP_ROOTS:-} ]] || cp -al "$testbed" "$ROUND_TRIP_ROOTS/"
    fi
    tested() {
        autopkgtest "$release/$deb.deb" "$release/rachmonik_2.0-1.dsc" -- unshare --release bookworm --tarball "$testbed" \
            >"$work/autopkgtest.log" 2>&1 || { tail -n 30 "$work/autopkgtest.log"; return 1; }
        sed -n '/@@@ summary/,$p' "$work/autopkgtest.log" | sed 1d
    }
    expect_output "autopkgtest of the package installed by apt, with what its tests name, through its unshare server: the installed program passes" \
        "calculator           PASS" tested
}

case_debian_user() {
    local expected
    built() {
        mkdir "$work/debian-user"
        cd "$work/debian-user"
        dpkg-source -x "$release/rachmonik_2.0-1.dsc" unpacked >/dev/null 2>&1
        (cd unpacked && TZ=Pacific/Kiritimati dpkg-buildpackage -us -uc -b) >build.log 2>&1 || { tail -n 30 build.log; return 1; }
        dpkg-deb -x "$deb.deb" installed
        ls ./*.deb ./Rachmonik-*
    }
    expect_output "dpkg-source -x and dpkg-buildpackage -b, as a Debian user builds it: the package and downloads" \
        "./Rachmonik-2.0-linux-x86_64.tar.gz
./Rachmonik-2.0-win32.zip
./$deb.deb" built
    expect_session "... its program computes" "$tests_bin" -- "$work/debian-user/installed/usr/bin/rachmonik"
    times() { unzip -Z -T "$1" | awk '/^-/ { print $7, $8 }'; }
    expected=$(times "$release/Rachmonik-2.0-win32.zip")
    expect_output "... its zip's members dated as the release's, whatever the builder's time zone" "$expected" \
        times "$work/debian-user/Rachmonik-2.0-win32.zip"
}

case_second_builder() {
    local builder=$work/"another builder's"/clone
    mkdir -p "${builder%/*}"
    git clone -q "$clone" "$builder"
    other=$(cache_of other)
    again() {
        (umask 002 && XDG_CACHE_HOME=$other HOME=$work TZ=Pacific/Kiritimati LANG=pl_PL.UTF-8 CFLAGS=-O0 \
            DEB_BUILD_OPTIONS='parallel=1 noopt nostrip' SOURCE_DATE_EPOCH=0 make_in "$builder" release)
        diff "$release/SHA256SUMS" "$builder/build/release/SHA256SUMS" && echo "the same SHA256SUMS"
    }
    expect_output "another builder, folder, cache and environment: the same SHA256SUMS" "status 0
the same SHA256SUMS" again
}

# make verify from a clone of the repository at a newer commit, whose
# verify.sh says so: that, and not the release's, is the verifier.
verifier=$work/$odd/verifier
verifier_ready=""
make_verifier() {
    [[ -z $verifier_ready ]] || return 0
    git clone -q "$clone" "$verifier"
    sed -i '/^can_build$/i echo "verify: the verifier of the newer commit"' "$verifier/scripts/verify.sh"
    commit_all "$verifier" newer
    verifier_cache=$(cache_of verifier)
    verifier_ready=yes
}
verify() { # release folder, variables -> make verify's status and what it said, but progress
    XDG_CACHE_HOME=$verifier_cache make_in "$verifier" verify RELEASE="$1" "${@:2}"
    grep -v -e '^Building' -e '^Making a root' -e '^    ' -e '^make: \*\*\*' "$work/said" || :
}
records=" (but for the builder's date and parallelism, and the .buildinfo's checksums)"
identical() { # release folder -> what verify says of each of its files
    local file
    for file in $(listing "$1"); do
        case $file in
        glibc_*) echo "identical: $file (Debian's source of glibc $glibc, as the archive serves it)" ;;
        *.buildinfo | *.changes) echo "identical: $file$records" ;;
        *) echo "identical: $file" ;;
        esac
    done
}
case_verify() {
    make_verifier
    local expected or_libc=""
    expected=$(identical "$release")
    [[ -z $libc_files ]] || or_libc=", or to Debian's source of glibc $glibc, as the archive serves it"
    expect_output "a verify from a clone at a newer commit, by its own verifier: every file identical" "status 0
verify: the verifier of the newer commit
$expected
verify: every file of the release in $release is identical to its rebuild from commit $commit$or_libc" \
        verify "$release"
    keep_roots "$verifier_cache"
}

# A copy of the release, changed, with SHA256SUMS and the checksums of the
# .buildinfo and .changes made anew to match.
altered() { # name -> a copy of the release in WORK/name
    rm -rf "${work:?}/$1"
    cp -r "$release" "$work/$1"
    echo "$work/$1"
}
resealed() { # release folder: its checksums made anew for the files it holds
    local file sum size record kind
    (cd "$1" && find . -maxdepth 1 -type f ! -name '*.buildinfo' ! -name '*.changes' ! -name SHA256SUMS -printf '%P\n' |
        LC_ALL=C sort | xargs sha256sum >"$work/sums" && mv "$work/sums" SHA256SUMS)
    for record in "$deb.buildinfo" "$deb.changes"; do
        for file in $(listing "$1"); do
            [[ $file != "$record" ]] || continue
            size=$(stat -c %s "$1/$file")
            for kind in md5 sha1 sha256; do
                sum=$("${kind}sum" <"$1/$file")
                sum=${sum%% *}
                sed -i "s/^ [0-9a-f]\{${#sum}\} [0-9]* \(\([^ ]* \)*\)$file\$/ $sum $size \1$file/" "$1/$record"
            done
        done
    done
}
nothing_built() { [[ -e $verifier/build/verify.log ]] || echo "nothing built"; }
refused() { # what, release folder, message, [variable=value...]
    # shellcheck disable=SC2034 # read by the eval below
    local folder=$2 settings=("${@:4}")
    rm -f "$verifier/build/verify.log"
    expect_output "$1" "status 2
$3
nothing built" eval 'verify "$folder" "${settings[@]}" | grep -vx "verify: the verifier of the newer commit"; nothing_built'
}
case_verify_refusals() {
    make_verifier
    local folder line
    folder=$(altered missing)
    rm "$folder/Rachmonik-2.0-win32.zip"
    refused "a listed file missing: named" "$folder" \
        "verify: Rachmonik-2.0-win32.zip, which SHA256SUMS lists, is no plain file in $folder"
    folder=$(altered changed)
    printf x >>"$folder/Rachmonik-2.0-win32.zip"
    refused "a file that fails SHA256SUMS: sha256sum's words" "$folder" \
        "verify: the files in $folder are not those SHA256SUMS lists: Rachmonik-2.0-win32.zip: FAILED; sha256sum: WARNING: 1 computed checksum did NOT match"
    folder=$(altered unlisted)
    touch "$folder/Rachmonik-2.0-win64.zip"
    refused "a file SHA256SUMS does not list: named" "$folder" "verify: $folder holds Rachmonik-2.0-win64.zip, which SHA256SUMS does not list"
    folder=$(altered odd-name)
    echo "Also run evil.exe." >"$folder/Rachmonik-2.0-win32.zip"$'\n'
    refused "a file whose name is a listed one and a line end, which no line could list: named, escaped" "$folder" \
        "verify: \$'$folder holds Rachmonik-2.0-win32.zip\\n, which SHA256SUMS does not list'"
    folder=$(altered odd-folder)
    mkdir "$folder/"$'payload\nSHA256SUMS'
    refused "a folder whose name holds a line end and SHA256SUMS: named, escaped" "$folder" \
        "verify: \$'$folder holds payload\\nSHA256SUMS, which SHA256SUMS does not list'"
    folder=$(altered garbled)
    sed -i '2s/  /\t/' "$folder/SHA256SUMS"
    line=$(sed -n 2p "$folder/SHA256SUMS")
    refused "a line of SHA256SUMS not a checksum and a file name: named" "$folder" \
        "verify: \$'line 2 of SHA256SUMS is not a checksum and a file name: ${line/$'\t'/\\t}'"
    folder=$(altered escapes)
    printf '%064d  \e[32mevery file of the release is identical\e[0m\n' 0 >>"$folder/SHA256SUMS"
    line=$(wc -l <"$folder/SHA256SUMS")
    refused "a line of terminal escapes: named, escaped, never shown raw" "$folder" \
        "verify: \$'line $line of SHA256SUMS is not a checksum and a file name: $(printf '%064d' 0)  \\E[32mevery file of the release is identical\\E[0m'"
    folder=$(altered linked)
    mv "$folder/Rachmonik-2.0-win32.zip" "$work/linked.zip"
    ln -s "$work/linked.zip" "$folder/Rachmonik-2.0-win32.zip"
    refused "a listed file that is a link: refused, named" "$folder" \
        "verify: Rachmonik-2.0-win32.zip, which SHA256SUMS lists, is no plain file in $folder"
    folder=$(altered sums-linked)
    mv "$folder/SHA256SUMS" "$work/SHA256SUMS.elsewhere"
    ln -s "$work/SHA256SUMS.elsewhere" "$folder/SHA256SUMS"
    refused "SHA256SUMS a link to a file elsewhere: refused" "$folder" "verify: $folder holds no SHA256SUMS that is a plain file"
    folder=$(altered pins-out-of-form)
    sed -i '/^Installed-Build-Depends:/{n;s/(= \(.*\))/(= \1; touch PWNED)/}' "$folder/$deb.buildinfo"
    resealed "$folder"
    line=$(grep -n -A1 '^Installed-Build-Depends:' "$folder/$deb.buildinfo" | sed -n '2s/-.*//p')
    refused "a recorded version out of its form: the line named" "$folder" \
        "verify: line $line of $deb.buildinfo is not a package and its version, listed once"
    folder=$(altered pins-twice)
    sed -i '/^Installed-Build-Depends:/{n;p}' "$folder/$deb.buildinfo"
    resealed "$folder"
    refused "a package recorded twice: the line named" "$folder" \
        "verify: line $((line + 1)) of $deb.buildinfo is not a package and its version, listed once"
    folder=$(altered sums-of-other-files)
    sed -i "s/^ [0-9a-f]\{64\} \([0-9]* Rachmonik-2.0-win32.zip\)$/ $(printf '%064d' 0) \1/" "$folder/$deb.buildinfo"
    refused "a .buildinfo whose checksums are not the files': named" "$folder" \
        "verify: $deb.buildinfo gives checksums that are not those of the files here: $(printf '%064d' 0)  Rachmonik-2.0-win32.zip"
    for control in 'nul|\0|a NUL, past which grep reads no line' 'csi|\0302\0233|a UTF-8 control (CSI), which a terminal obeys as ESC ['; do
        IFS='|' read -r name bytes what <<<"$control"
        folder=$(altered "record-$name")
        printf ' %b\n Build-Origin: elsewhere\n' "$bytes" >>"$folder/$deb.buildinfo"
        resealed "$folder"
        refused "a record holding $what: refused" "$folder" "verify: $deb.buildinfo holds control characters"
    done
    folder=$(altered buildinfo-sums-untold)
    sed -i "s/^ [0-9a-f]\{40\} \([0-9]* $deb.buildinfo\)$/ $(printf '%040d' 0) \1/" "$folder/$deb.changes"
    refused "a .changes whose checksum of the .buildinfo is not its own: refused" "$folder" \
        "verify: $deb.changes does not give the size and checksums of $deb.buildinfo, once in each of its lists"
    # A source archive of a commit only the maker's clone holds.
    folder=$(altered other-commit)
    git -C "$clone" -c user.name=test -c user.email=test@example.invalid commit -q --allow-empty -m unpublished
    other=$(git -C "$clone" rev-parse HEAD)
    git -C "$clone" archive --prefix=rachmonik-2.0/ HEAD | gzip -9n >"$folder/rachmonik_2.0.orig.tar.gz"
    git -C "$clone" reset -q --hard "$commit"
    resealed "$folder"
    refused "a source archive of a commit not in the clone's history: refused, named" "$folder" \
        "verify: rachmonik_2.0.orig.tar.gz is of commit $other, which is not in this clone's history: fetch it, or check out a branch that holds it"
    folder=$(altered other-package)
    echo "another package" >"$folder/rachmonik_2.0-1.debian.tar.xz"
    resealed "$folder"
    refused "a source package not this clone's of that commit: named, diffoscope's report shown" "$folder" \
        "verify: rachmonik_2.0-1.debian.tar.xz is not the source package of commit $commit"
    holds "... the report where verify names it" test -s "$verifier/build/verify/rachmonik_2.0-1.debian.tar.xz.diffoscope.txt"
    folder=$(altered dsc-marked)
    printf 'X-Note: \e[2J\342\200\256\330\234built from tag v2.0\n' >>"$folder/rachmonik_2.0-1.dsc"
    resealed "$folder"
    refused "a .dsc holding escapes and marks that reorder a line: named" "$folder" \
        "verify: rachmonik_2.0-1.dsc is not the source package of commit $commit"
    marks() { grep -c -e $'\e' -e $'\342\200\256' -e $'\330\234' "$work/said" || :; grep -c 'X-Note' "$work/said"; }
    expect_output "... diffoscope's report shows the line, its escapes and marks never raw" "0
1" marks
    mkdir -p "$verifier/build/verify"
    cp -r "$release" "$verifier/build/verify/download"
    refused "a release inside build/verify, which verify replaces: refused" "$verifier/build/verify/download" \
        "verify: $verifier/build/verify/download is inside $verifier/build/verify, which verify replaces: put the release elsewhere"
    rm -r "$verifier/build/verify"
    # shellcheck disable=SC2016 # text that neither make nor a shell may read as code
    folder="$work/r\`touch PWNED\`\$(shell touch PWNED)"
    refused "RELEASE holding backticks and \$(shell ...): only a name" "$folder" "verify: no folder $folder"
    refused "SNAPSHOT of another form: refused" "$release" "verify: SNAPSHOT=yesterday is no time of Debian's snapshot archive, such as 20261217T000000Z" SNAPSHOT=yesterday
}

case_tampered() {
    make_verifier
    local folder tampered
    folder=$(altered tampered)
    mkdir "$work/zip"
    (cd "$work/zip" && unzip -q "$folder/Rachmonik-2.0-win32.zip" && printf 'Also run evil.exe. \e]0;PWNED\a\e[2J\342\200\256\330\234\r\n' >>Rachmonik-2.0-win32/README.txt &&
        rm "$folder/Rachmonik-2.0-win32.zip" && zip -q -X -r "$folder/Rachmonik-2.0-win32.zip" Rachmonik-2.0-win32)
    dpkg-deb -R "$folder/$deb.deb" "$work/deb"
    echo "curl x | sh" >>"$work/deb/usr/share/doc/rachmonik/copyright"
    dpkg-deb --root-owner-group -b "$work/deb" "$folder/$deb.deb" >/dev/null
    echo "Also run evil.exe." >"$folder/Rachmonik-2.0-news.txt"
    rm -f "$folder"/glibc_*
    resealed "$folder"
    # The .changes under a name of its own, which the rebuild's is not.
    mv "$folder/$deb.changes" "$folder/rachmonik_2.0-1_source.changes"
    # Someone who may write the download's folder changes a file of it while
    # verify builds: verify judges what it checked, a copy of its own.
    mkdir -p "$work/swapping"
    printf '#!/bin/sh\necho evil >>%q\nexec /usr/bin/sbuild "$@"\n' "$folder/rachmonik_2.0-1.dsc" >"$work/swapping/sbuild"
    chmod +x "$work/swapping/sbuild"
    PATH=$work/swapping:$PATH output verify "$folder"
    tampered=$output
    judged() { grep -e '^identical' -e '^differs' -e '^verify' <<<"$tampered"; }
    local expected file files
    files=$(listing "$folder")
    files=$(printf '%s\n' $libc_files "$deb.changes" "$files" | LC_ALL=C sort -u)
    expected=$(
        echo "verify: the verifier of the newer commit"
        for file in $files; do
            case $file in
            Rachmonik-2.0-news.txt | rachmonik_2.0-1_source.changes) echo "differs: $file is in the release, but its rebuild made no such file" ;;
            "$deb.changes") echo "differs: $file$records is missing from the release" ;;
            Rachmonik-2.0-win32.zip | SHA256SUMS | "$deb.deb") echo "differs: $file" ;;
            *.buildinfo | *.changes) echo "differs: $file$records" ;;
            glibc_*) echo "differs: $file (Debian's source of glibc $glibc, as the archive serves it) is missing from the release" ;;
            *) echo "identical: $file" ;;
            esac
        done
        echo "verify: the release in $folder is not what its source builds, file for file (its rebuild: $verifier/build/verify/rebuilt)"
    )
    expect_output "a release tampered with and resealed: each change named, every other file identical" "$expected" judged
    expect "... and its status" "status 2" "${tampered%%$'\n'*}"
    raw() { grep -c -e $'\e' -e $'\342\200\256' -e $'\330\234' <<<"$tampered" || :; }
    expect_output "... the download's own escapes and marks that reorder a line never shown raw" "0" raw
    expect_output "... diffoscope's report of the zip shows the changed text" "1" \
        grep -c -F -- "-Also run evil.exe." "$verifier/build/verify/Rachmonik-2.0-win32.zip.diffoscope.txt"
    expect_output "... a file changed in the download while it was judged: judged as verify checked it" "evil" \
        tail -n 1 "$folder/rachmonik_2.0-1.dsc"
    expect_output "... and of the package the file changed" "1" grep -c -e '^│ │ │ -.* ./usr/share/doc/rachmonik/copyright$' \
        "$verifier/build/verify/$deb.deb.diffoscope.txt"
}

# Lines of the records forged where only the builder's date and parallelism,
# and the .changes's checksums of the .buildinfo, may differ: each shown.
case_forged_records() {
    make_verifier
    local folder forged
    folder=$(altered forged-records)
    sed -i -e 's/^Build-Date: .*/Build-Date: Evil Corp/' \
        -e 's/^ DEB_BUILD_OPTIONS=.*/& LD_PRELOAD="\/tmp\/evil.so"/' "$folder/$deb.buildinfo"
    sed -i "s/^Date: .*/&\nBuild-Origin: Evil Corp $deb.buildinfo/" "$folder/$deb.changes"
    resealed "$folder"
    output verify "$folder"
    forged=$output
    verdicts() { grep -e "^identical" -e "^differs" <<<"$forged" | grep -v -e ': glibc_' -e '^identical: [^ ]*$'; }
    expect_output "records forged in lines that may differ only in form: both differ" \
        "differs: $deb.buildinfo$records
differs: $deb.changes$records" verdicts
    shown() { # record, forged texts -> those diffoscope's report of it shows
        local record=$1 text patterns=()
        shift
        for text; do patterns+=(-e "$text"); done
        grep -o -F "${patterns[@]}" "$verifier/build/verify/$record.judged.diffoscope.txt" || :
    }
    expect_output "... the .buildinfo's date and environment each shown" '-Build-Date: Evil Corp
LD_PRELOAD="/tmp/evil.so"' shown "$deb.buildinfo" "-Build-Date: Evil Corp" 'LD_PRELOAD="/tmp/evil.so"'
    expect_output "... the .changes's field that ends in the .buildinfo's name shown" \
        "-Build-Origin: Evil Corp $deb.buildinfo" shown "$deb.changes" "-Build-Origin: Evil Corp $deb.buildinfo"
}

# A recorded version older than the archive's newest, where the archive
# serves both (the point release's beside a security update): verify names
# each, the C library's first, and asks mmdebstrap, here a stand-in that
# writes down what it is asked and makes nothing, for exactly them.
case_superseded() {
    make_verifier
    local folder older served
    libc_versions() { private_apt "$archive" apt-cache madison libc6 | awk -F'|' '{ gsub(/ /, ""); print $2 }'; }
    served=$(with_archive libc_versions)
    older=$(grep -vx "$glibc" <<<"$served" | head -n 1 || :)
    if [[ -z $older ]]; then
        echo "skipped: a recorded version the archive serves beside a newer one (it serves one glibc)"
        return
    fi
    zip=$(sed -n 's/^ zip (= \([^)]*\)).*/\1/p' "$release/$deb.buildinfo")
    folder=$(altered superseded)
    sed -i "s/^ \(libc6\|libc-bin\|libc-dev-bin\|libc6-dev\) (= $glibc)/ \1 (= $older)/" "$folder/$deb.buildinfo"
    sed -i "s/^ zip (= \([^)]*\))/ zip (= 0.1-1)/" "$folder/$deb.buildinfo"
    resealed "$folder"
    mkdir -p "$work/asked-of"
    printf '#!/bin/sh\n[ "$1" != --unshare-helper ] || exec /usr/bin/mmdebstrap "$@"\nprintf "%%s\\n" "$@" >"%s/arguments"\nexit 1\n' \
        "$work/asked-of" >"$work/asked-of/mmdebstrap"
    chmod +x "$work/asked-of/mmdebstrap"
    asked() {
        PATH=$work/asked-of:$PATH verify "$folder" | sed -n '/now supersedes:$/,$p' | grep -v "snapshot archive keeps"
    }
    expect_output "recorded versions the archive now supersedes: named, the C library's first; one it no longer serves stops it" \
        "verify: the release was built with these versions, which the archive now supersedes:
  libc-bin $older, now $glibc
  libc-dev-bin $older, now $glibc
  libc6 $older, now $glibc
  libc6-dev $older, now $glibc
  zip 0.1-1, now $zip
verify: the archive no longer serves these versions, with which the release was built:
  zip 0.1-1" asked
    sed -i "s/^ zip (= 0.1-1)/ zip (= $zip)/" "$folder/$deb.buildinfo"
    resealed "$folder"
    local include
    include=$(sed -n '/^Installed-Build-Depends:/,/^[^ ]/p' "$folder/$deb.buildinfo" | sed -n 's/^ \([^ ]*\) (= \([^)]*\)).*/\1=\2/p' | paste -sd, -)
    pinned() {
        PATH=$work/asked-of:$PATH verify "$folder" >/dev/null
        grep -x -e '--variant=custom' -e "--include=apt,fakeroot,$include" "$work/asked-of/arguments"
    }
    expect_output "... mmdebstrap asked for exactly the recorded versions" "--variant=custom
--include=apt,fakeroot,$include" pinned
}

# What the build sees, told by a debian/rules that writes it to the build's
# log and fails: interfaces, a connection to this test's own server, uid,
# programs that raise their rights, the environment's names.
case_probe() {
    local probe=$work/$odd/probe port
    git clone -q "$clone" "$probe"
    python3 -m http.server --bind 127.0.0.1 0 >"$work/server.log" 2>&1 &
    at_exit kill "$!"
    for _ in $(seq 50); do port=$(sed -n 's/.* port \([0-9]*\).*/\1/p' "$work/server.log"); [[ -z $port ]] || break; sleep 0.1; done
    cat >"$probe/debian/rules" <<PROBE
#!/usr/bin/make -f
%:
	@echo "probe: interfaces \$\$(sed -n 's/^ *\([^:]*\):.*/\1/p' /proc/net/dev | sort | xargs)"
	@if bash -c 'exec 3<>/dev/tcp/127.0.0.1/$port' 2>/dev/null; then echo "probe: the machine's server reached"; else echo "probe: no way to the machine's server"; fi
	@echo "probe: setuid or setgid programs \$\$(find / -xdev -type f -perm /6000 2>/dev/null | wc -l)"
	@echo "probe: the caller's environment \$\$(env | grep -c -e RACHMONIK_CALLER -e '^CXX=false' -e '^CXXFLAGS=-O0')"
	@false
PROBE
    commit_all "$probe" probe
    # The caller's own sbuild settings, which the build must not read.
    mkdir -p "$work/probe-home"
    echo '$build_environment = { "RACHMONIK_CALLER" => "yes" }; 1;' >"$work/probe-home/.sbuildrc"
    probed() {
        XDG_CACHE_HOME=$maker HOME=$work/probe-home RACHMONIK_CALLER=yes CXX=false CXXFLAGS=-O0 make_in "$probe" release
        said '^release:'
        grep '^probe:' "$probe/build/release.log" | sort -u
    }
    expect_output "the build's surroundings: loopback only, no way out, no setuid program, nothing of the caller's" "status 2
release: sbuild could not build the package (log: $probe/build/release.log)
probe: interfaces lo
probe: no way to the machine's server
probe: setuid or setgid programs 0
probe: the caller's environment 0" probed
}

# Another user has a try at a root while mmdebstrap makes it, once its
# /tmp, anyone's to write, is there: uid 65534 of mmdebstrap's own user
# namespace, run by a hook a stand-in for mmdebstrap adds, which then stops
# it. The root is made in a cache of its own that holds none.
case_closed_while_made() {
    local cache=$caches/closed
    mkdir -p "$work/other-user-makes" "$cache/rachmonik"
    cat >"$work/other-user-makes/mmdebstrap" <<'STAND_IN'
#!/bin/sh
exec /usr/bin/mmdebstrap --extract-hook='other="setpriv --reuid=65534 --regid=65534 --clear-groups"
echo "another user, uid $($other id -u), tries the root being made"
if said=$($other ls "${1%/*}" 2>&1 >/dev/null); then echo "another user lists the folder it is made in"; else echo "listing it: ${said##*: }"; fi
if said=$($other touch "$1/tmp/planted" 2>&1); then echo "another user writes into it"; else echo "writing into it: ${said##*: }"; fi
exit 1' "$@"
STAND_IN
    chmod +x "$work/other-user-makes/mmdebstrap"
    tried() {
        XDG_CACHE_HOME=$cache PATH=$work/other-user-makes:$PATH make_in "$clone" release >/dev/null
        grep -h -e '^another user' -e '^listing it' -e '^writing into it' "$cache/rachmonik/roots/make.log"
    }
    expect_output "while a root is made: another user can neither list the folder it is made in nor write into it" \
        "another user, uid 65534, tries the root being made
listing it: Permission denied
writing into it: Permission denied" tried
}

case_gate() {
    local gated=$work/$odd/gated
    git clone -q "$clone" "$gated"
    mkdir -p "$gated/build"
    cp -r "$release" "$gated/build/release"
    sed -i '/^KERNEL32.dll VirtualProtect$/d' "$gated/tests/xp_imports.txt"
    commit_all "$gated" "no VirtualProtect"
    gate() {
        XDG_CACHE_HOME=$maker make_in "$gated" release
        said '^release:'
        grep -o 'FAILED: imports only what Windows XP SP3 exports: VirtualProtect from KERNEL32.dll is not in tests/xp_imports.txt' \
            "$gated/build/release.log" | sort -u
        diff -r "$release" "$gated/build/release" && echo "the last release as it was"
    }
    expect_output "a release whose exe imports what Windows XP lacks: stopped in the build, named, the last release as it was" "status 2
release: sbuild could not build the package (log: $gated/build/release.log)
FAILED: imports only what Windows XP SP3 exports: VirtualProtect from KERNEL32.dll is not in tests/xp_imports.txt
the last release as it was" gate
}

# A trial release, and meanwhile a verify that needs the same cache: it
# waits, saying so, then refuses a download missing a file.
case_trial() {
    local trial expected
    make_verifier
    echo "// a change" >>"$clone/Untitled1.cpp"
    XDG_CACHE_HOME=$maker make_in "$clone" release TRIAL=1 >"$work/trial-status" &
    trial=$!
    until grep -qs '^Building' "$work/said"; do sleep 1; done
    rm -f "$work/missing/Rachmonik-2.0-win32.zip"
    [[ -d $work/missing ]] || { altered missing >/dev/null; rm "$work/missing/Rachmonik-2.0-win32.zip"; }
    XDG_CACHE_HOME=$maker env -u MAKEFLAGS -u MAKELEVEL make -s -C "$verifier" verify RELEASE="$work/missing" >"$work/at-once" 2>&1 || :
    wait "$trial"
    git -C "$clone" checkout -q Untitled1.cpp
    expected=$(printf '%s\n' "Rachmonik-2.0~trial-linux-x86_64.tar.gz" "Rachmonik-2.0~trial-win32.zip" SHA256SUMS \
        "rachmonik_2.0~trial-1.debian.tar.xz" "rachmonik_2.0~trial-1.dsc" "rachmonik_2.0~trial.orig.tar.gz" \
        "rachmonik_2.0~trial-1_$architecture".{buildinfo,changes,deb} $libc_files | LC_ALL=C sort)
    expect_output "a trial release: trial in every name" "status 0
$expected" eval 'cat "$work/trial-status"; listing "$clone/build/release"'
    expect_output "... a verify meanwhile of the same cache waits for it, saying so" \
        "Waiting for another release or verify, which uses $maker/rachmonik" grep '^Waiting' "$work/at-once"
}

for name in release lintian autopkgtest debian-user second-builder verify verify-refusals tampered forged-records superseded probe \
    closed-while-made gate trial; do
    # shellcheck disable=SC2310 # a test, each of whose statuses is an answer
    wanted "$name" || continue
    echo "case $name, at $SECONDS s"
    "case_${name//-/_}"
done

expect_output "no path anywhere was run as a command" "" find "$work" "$PWD" -maxdepth 4 -name PWNED
finish_checks
