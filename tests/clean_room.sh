#!/bin/bash
# Releases are built in a clean room and checked by make verify from a
# clone, as a user does it: from checkouts whose paths hold a quote, blanks
# and $(...), with caches of the test's own, from this machine's own apt
# sources and, beside them, two stand-in archives: Debian's, signed by a key
# the test takes for Debian's archive key (RACHMONIK_ARCHIVE_KEYRING),
# serving the C library's source; and a third party's, signed by another
# key, whose Release file says it is Debian's, offering a newer zip.
#
# It prepares one release, which makes the one root this test makes from
# scratch; the cases below use that release, and that root from a cache:
#   first-release   made in a root of Debian's archives alone, the caller's
#                   CXX kept out, stale and needless kept roots passed over
#   release-files   the archives, the package, the C library's source, the
#                   record, SHA256SUMS listing every file
#   record          the commit, version, snapshot time, files and release,
#                   every package of the root, the third party's zip not
#   libc-source     the C library's source: the archive's files, as apt
#                   fetched them
#   trial           a trial release, marked so in every name (made as root
#                   where root can be had, for root-fallback)
#   gate            a kept root whose bytes changed refused and removed; a
#                   release whose exe fails a release check stops, naming
#                   it, the last release left as it was
#   trial-verified  the trial release, verified from a second clone with a
#                   cache of its own: every file identical
#   at-once         that release and that verify at once, sharing a cache:
#                   one waits for the other
#   verify-*        refusals before anything is built, each naming its fault
#   tampered        the zip and the source archive replaced, a file added,
#                   the package left out, the C library's .dsc forged as a
#                   forger would, record and checksums to match: every
#                   other file identical, each difference named and shown
#   verify-changed-while-judged  a file of the download changed while
#                   verify rebuilds: judged as verify checked it
#   pinned          a recorded version older than the archive's newest: the
#                   root asked of mmdebstrap holds exactly the recorded
#                   versions, a kept package whose bytes changed left out
#   probe           what the build sees: no network, no descriptor but its
#                   own, no program that raises its rights, a session of
#                   its own, nothing of the caller's environment; a fact it
#                   hands back out of form refused, named, nothing removed;
#                   and another user finding no way into the room
#   closed-while-made  another user finding no way into a root while
#                   mmdebstrap makes it
#   root-fallback   where user namespaces are refused: the room made and
#                   entered as root, the trial built there identical to its
#                   rebuild in user namespaces
#   root-probe      the probe there, the build as a uid and gid no account
#                   or group has (these two where this user can become root
#                   without a password)
#   reprotest       make release again, varying the environment (CXX,
#                   CXXFLAGS and LDFLAGS set among it), build path, kernel,
#                   ASLR, CPU count, home, locale, PATH, time zone and
#                   umask: the same bytes, the root from the cache
# and, after any of them, that no path was run as a command.
# Skipped (status 77) where user namespaces are refused and this user
# cannot become root without a password. reprotest varies no file order
# (disorderfs needs FUSE), user, host name or clock: apt checks the
# archive's signed indices against it, and one months ahead finds them
# expired.
# Usage: clean_room.sh WORK   (WORK is emptied first and last)
# Settings, as tests/mutate.sh gives them:
#   CLEAN_ROOM_CASES='GLOB...'  only the cases whose names match
#   CLEAN_ROOM_ROOTS=DIR        a cache's kept roots and packages: the
#                               maker's cache starts from them, and keeps the
#                               root it made there
set -euo pipefail
source=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=tests/test-lib.sh
. "$(dirname "$0")/test-lib.sh"
work=$1
runner=$(root_runner --no-prompt)
refusal=$(mmdebstrap --unshare-helper /bin/true 2>&1 && bwrap --unshare-user --bind / / /bin/true 2>&1) ||
    [[ $runner != none ]] ||
    { echo "skipped: user namespaces are refused here (${refusal##*$'\n'}), and root, or sudo without a password, is not to be had"; exit 77; }
# In the build tree rather than a temporary folder, so that what a run
# killed at its time limit left is cleared by the next.
rm -rf "$work"
mkdir -p "$work"
removed_at_exit "$work"


# What several cases use is made once, when the first of them asks.
made=" "
once() { # product: make_PRODUCT, unless it was made
    [[ $made != *" $1 "* ]] || return 0
    "make_$1"
    made+="$1 "
}

# keep_copies FOLDER KEPT...: kept roots' files and packages copied into
# FOLDER where it lacks them: the roots and packages linked where they can
# be (roots.sh only ever replaces those whole), their lists and sums copied
# (roots.sh writes them anew, which through a link would change both).
keep_copies() {
    local folder=$1 file
    shift
    for file in "$@"; do
        # An empty DIR gives its glob back as a word.
        [[ -e $file && ! -e $folder/${file##*/} ]] || continue
        case $file in
        *.tar | */debs) cp -al "$file" "$folder/" 2>/dev/null || cp -a "$file" "$folder/" ;;
        *) cp -a "$file" "$folder/" ;;
        esac
    done
}

door() { # folder, door and variables -> its status, with what it said in WORK/said
    local folder=$1 status=0
    shift
    env -u MAKEFLAGS -u MAKELEVEL make -s -C "$folder" "$@" >"$work/said" 2>&1 || status=$?
    echo "status $status"
}
said() { grep "$@" "$work/said" || :; }
listing() { find "$1" -mindepth 1 -printf '%P\n' | LC_ALL=C sort; }
recorded() { "$source/packaging/record.sh" read "$1"; }
commit_all() { # checkout: what it holds, committed
    git -C "$1" add -A
    git -C "$1" -c user.name=test -c user.email=test@example.invalid commit -qm "${2:-source}"
}

# --- Preparing ---

# The stand-ins: a third party's zip, newer than any of Debian's, and
# Debian's C library source at the version the room will link.
unset APT_CONFIG
archive_update "$work/apt-read/deb"
policy=$(private_apt "$work/apt-read/deb" apt-cache policy libc6-dev)
libc_version=$(sed -n 's/^ *Candidate: //p' <<<"$policy")
own=$(own_release)
served=$work/served
stand_in_key "$work/third-party-key"
mkdir -p "$work/zip/DEBIAN" "$served/third-party/pool"
printf 'Package: zip\nVersion: 99.0-1\nArchitecture: %s\nMaintainer: Test <test@example.invalid>\nDescription: a stand-in\n' \
    "$room_arch" >"$work/zip/DEBIAN/control"
dpkg-deb -Zxz --build "$work/zip" "$served/third-party/pool/zip_99.0-1_$room_arch.deb" >/dev/null
for suite in "$own" "$debian_release"; do
    mkdir -p "$served/third-party/dists/$suite/main/binary-$room_arch"
    (cd "$served/third-party" && dpkg-scanpackages pool >"dists/$suite/main/binary-$room_arch/Packages" 2>/dev/null)
    stand_in_release "$served/third-party" "$suite" "$suite" Debian
done
stand_in_archive "$served/debian" "$libc_version"
serve_archive "$served"
apt_sources --machine "$work/apt" "deb $archive_address/debian $own main" "deb $archive_address/third-party $own main"
maker_cache=$work/cache
export XDG_CACHE_HOME=$maker_cache
rooms=$maker_cache/rachmonik/rooms
mkdir -p "$rooms"
[[ -z ${CLEAN_ROOM_ROOTS:-} ]] || keep_copies "$rooms" "$CLEAN_ROOM_ROOTS"/*

# A path in which any text pasted into code would run a command.
odd="it's \$(touch PWNED) a"
clone=$work/$odd/clone
mkdir -p "$clone"
"$source/packaging/sources.sh" "$clone"
git -C "$clone" init -q
commit_all "$clone"
commit=$(git -C "$clone" rev-parse HEAD)

seeded=$(find "$rooms" -maxdepth 1 -name '*.tar' -printf '%f\n')

# Roots kept before, which no release may take: one of what the build
# needs at versions the archive no longer serves; one of the archive's
# versions, but not of what the build needs. Their names come before any
# key, so that they are weighed before a good root the cache starts with.
needed=$("$source/dependencies.sh" packages)
policy=$(private_apt "$work/apt-read/deb" apt-cache policy zlib1g)
zlib_version=$(sed -n 's/^ *Candidate: //p' <<<"$policy")
sed 's/$/ 0.1-1/' <<<"$needed" >"$rooms/0-stale.packages"
echo "zlib1g $zlib_version" >"$rooms/0-needless.packages"
for kept in 0-stale 0-needless; do
    tar -cf "$rooms/$kept.tar" -T /dev/null
    (cd "$rooms" && sha256sum "$kept.tar" "$kept.packages" >"$kept.sha256")
    touch -d '2026-01-01' "$rooms/$kept.tar"
done

# The release, with what the caller's environment holds, which must not
# reach the build.
first_release() { CXX=false CXXFLAGS=-O0 door "$clone" release; }
output first_release
first_status=$output
first_said=$(cat "$work/said")
[[ $first_status == "status 0" ]] || { printf 'FAILED: the release the cases use:\n%s\n' "$first_said"; exit 1; }
release=$work/release
cp -r "$clone/build/release" "$release"
record=Rachmonik-2.0.buildinfo
recorded "$release/$record" | sed -n 's/^package //p' >"$work/recorded"
# The root the release was built in: the one whose packages it records.
for listed in "$rooms"/*.packages; do
    ! cmp -s "$listed" "$work/recorded" || room=${listed%.packages}.tar
done
[[ -z ${CLEAN_ROOM_ROOTS:-} ]] ||
    keep_copies "$CLEAN_ROOM_ROOTS" "${room%.tar}".* "$rooms/debs"
zip=Rachmonik-2.0-win32.zip
deb=rachmonik_2.0-1_$room_arch.deb
source_archive=Rachmonik-2.0-src.tar.gz
offered=$(LC_ALL=C sort <<<"$stand_in_files")
dsc=$(head -n 1 <<<"$stand_in_files")
source_debian=$(tail -n 1 <<<"$stand_in_files")

# --- The cases ---

case_first_release() {
    local making="Making a clean room: Debian $debian_release with ${needed//$'\n'/, } and what they need (log: $rooms/make.log)"
    ! grep -qxF "${room##*/}" <<<"$seeded" || making="Using the clean room $room"
    expect "make release, CXX=false in its environment: done" "status 0" "$first_status"
    expect_output "... in a clean room of this machine's Debian archives, not in the stale or needless one" \
        "$making
Building in the clean room" grep -e '^Making' -e '^Using' -e '^Building' -e '^User' <<<"$first_said"
}

case_release_files() {
    local expected
    expected=$(printf '%s\n' Rachmonik-2.0-linux-x86_64.tar.gz "$source_archive" "$zip" "$deb" \
        "$offered" "$record" SHA256SUMS | LC_ALL=C sort)
    expect_output "the release: the archives, the package, the C library's source, the record, the checksums" \
        "$expected" listing "$release"
    checked() { (cd "$1" && sha256sum --strict -c SHA256SUMS | grep -vc ': OK$' || :); }
    expect_output "... every file as SHA256SUMS says" "0" checked "$release"
    summed() { sed 's/^[0-9a-f]*  //' "$release/SHA256SUMS"; }
    expected=$(listing "$release" | grep -vx SHA256SUMS)
    expect_output "... and SHA256SUMS lists every file, sorted" "$expected" summed
}

case_record() {
    fields() {
        recorded "$release/$record" | grep -e '^commit' -e '^version' -e '^snapshot [0-9]\{8\}T[0-9]\{6\}Z$' -e '^file' |
            cut -d' ' -f1,2 | sed 's/^snapshot .*/snapshot/'
        sed -n 's/^Build-Release: //p' "$release/$record"
    }
    expect_output "the record: the commit, the version, the snapshot time, the files built, the Debian release" "version 2.0-1
file Rachmonik-2.0-linux-x86_64.tar.gz
file $source_archive
file $zip
file $deb
commit $commit
snapshot
Debian GNU/Linux 12 (bookworm)" fields
    expect_output "the record lists every package of the root, as the root holds it" "" \
        diff "${room%.tar}.packages" "$work/recorded"
    # The root's own dpkg database says which packages are essential.
    essential=$(tar -xOf "$room" ./var/lib/dpkg/status | awk '/^Package:/ { name = $2 } /^Essential: yes/ { print name }')
    missing_from_record() {
        local names
        names=$(cut -d' ' -f1 "$work/recorded")
        for name in $essential $needed; do grep -qx "$name" <<<"$names" || echo "$name"; done
    }
    count=$(wc -w <<<"$essential")
    expect_output "... the essential packages ($count) and what the build needs, compilers included, among them" \
        "" missing_from_record
    kept_out() { grep -x 'zip 99.0-1' "$work/recorded" || :; }
    expect_output "... the third party's zip, signed by a key not Debian's though its Release file says Debian, kept out" \
        "" kept_out
}

case_libc_source() {
    same_as_served() { for file in $offered; do cmp "$release/$file" "$served/debian/pool/$file" 2>&1; done; }
    expect_output "the C library's source beside the release: the archive's files, byte for byte" "" same_as_served
}

# The trial release, made from the clone's work tree; where this user can
# become root without a password, as where user namespaces are refused.
make_trial() {
    if [[ $runner == none ]]; then
        output door "$clone" release TRIAL=1
    else
        refusing
        output as_root_instead door "$clone" release TRIAL=1
    fi
    trial_status=$output
    trial_said=$(cat "$work/said")
    trial=$work/trial
    cp -r "$clone/build/release" "$trial"
}
case_trial() {
    once trial
    expect "a trial release" "status 0" "$trial_status"
    expected=$(printf '%s\n' Rachmonik-2.0-trial-linux-x86_64.tar.gz Rachmonik-2.0-trial-src.tar.gz \
        Rachmonik-2.0-trial-win32.zip "rachmonik_2.0-1~trial_$room_arch.deb" "$offered" Rachmonik-2.0-trial.buildinfo \
        SHA256SUMS | LC_ALL=C sort)
    expect_output "... marked as a trial in every name" "$expected" listing "$trial"
}

# make verify, from a clone of the same repository, by someone else with a
# cache of their own: the maker's root and packages copied, one package
# changed since.
make_verifier() {
    local kept
    verifier=$work/$odd/verifier
    git clone -q "$clone" "$verifier"
    verifier_cache=$work/verifier-cache
    mkdir -p "$verifier_cache/rachmonik/rooms"
    keep_copies "$verifier_cache/rachmonik/rooms" "${room%.tar}".* "$rooms/debs"
    kept=$(find "$rooms/debs" -name 'adduser_*.deb')
    changed_deb=$verifier_cache/rachmonik/rooms/debs/${kept##*/}
    rm "$changed_deb"
    cp "$kept" "$changed_deb"
    printf 'X' | dd of="$changed_deb" bs=1 seek=200 conv=notrunc status=none
}
verify() { # release folder, variables -> make verify's status and what it said
    local folder=$1
    shift
    XDG_CACHE_HOME=$verifier_cache door "$verifier" verify RELEASE="$folder" "$@"
    grep -v -e '^Rebuilding' -e '^Using the clean room' -e '^Building in' -e '^make' -e '^    ' "$work/said" || :
}

# A release check made to fail, a release made with it, and a verify of the
# trial release, run at once on the maker's cache (each only where a case
# chosen asks for it), which holds a root whose bytes changed since it was
# kept, named before the good one: apt would take it for the release, not
# for the verify.
wanted() { matches "$1" "${CLEAN_ROOM_CASES:-*}"; }
make_at_once() {
    local key=0000000000000000 gate="" verify=""
    # shellcheck disable=SC2310 # a test, each of whose statuses is an answer
    if wanted trial-verified || wanted at-once || wanted root-fallback; then
        once trial
        once verifier
        verify=yes
    fi
    # shellcheck disable=SC2310 # a test, each of whose statuses is an answer
    if wanted gate || wanted at-once; then
        grep -v '^zlib1g ' "${room%.tar}.packages" >"$rooms/$key.packages"
        tar -cf "$rooms/$key.tar" -T /dev/null
        (cd "$rooms" && sha256sum "$key.tar" "$key.packages" >"$key.sha256")
        echo changed >>"$rooms/$key.tar"
        sed -i '/^KERNEL32.dll VirtualProtect$/d' "$clone/tests/xp_imports.txt"
        cp -r "$clone/build/release" "$work/before-gate"
        env -u MAKEFLAGS -u MAKELEVEL make -s -C "$clone" release TRIAL=1 >"$work/gate-said" 2>&1 &
        gate=$!
    fi
    if [[ -n $verify ]]; then
        trial_verified_status=0
        env -u MAKEFLAGS -u MAKELEVEL make -s -C "$verifier" verify RELEASE="$trial" >"$work/verify-said" 2>&1 ||
            trial_verified_status=$?
    fi
    if [[ -n $gate ]]; then
        gate_status=0
        wait "$gate" || gate_status=$?
        git -C "$clone" checkout -q tests/xp_imports.txt
        [[ ! -e $rooms/$key.tar ]] || changed_root_kept=yes
    fi
}
case_gate() {
    once at_once
    gate() {
        echo "status $gate_status"
        grep -e '^Refusing' -e '^Using' -e '^release: FAILED' "$work/gate-said" || cat "$work/gate-said"
        diff -r "$work/before-gate" "$clone/build/release" && echo "the last release as it was"
        [[ -z ${changed_root_kept:-} ]] || echo "the changed root is kept"
    }
    expect_output "a kept root whose bytes changed: refused, the good one used; a release whose exe imports what Windows XP lacks stops, naming it, the last release left as it was" \
        "status 2
Refusing the kept clean room $rooms/0000000000000000.tar: its bytes are not those it was made with
Using the clean room $room
release: FAILED: imports only what Windows XP SP3 exports: VirtualProtect from KERNEL32.dll is not in tests/xp_imports.txt; before adding it, check that Windows XP SP3's KERNEL32.dll exports it (Microsoft's documented minimum client, MinGW-w64's version guards)
the last release as it was" gate
}
case_trial_verified() {
    once at_once
    trial_verified() {
        echo "status $trial_verified_status"
        grep -e '^identical' -e '^differs' -e '^verify' "$work/verify-said" || :
    }
    local files file expected
    files=$(listing "$trial")
    expected=$(for file in $files; do
        case $file in glibc_*) echo "identical: $file (Debian's source of glibc $libc_version, as the archive serves it)" ;;
        *) echo "identical: $file" ;; esac
    done)
    expect_output "a trial release, verified from another clone: every file identical" "status 0
$expected
verify: every file of the release in $trial is identical to its rebuild from commit $commit, or to Debian's source of glibc $libc_version, as the archive serves it" \
        trial_verified
}
case_at_once() {
    once at_once
    waited() {
        cat "$work/gate-said" "$work/verify-said" >"$work/at-once"
        ! grep -q "^Waiting for another release or verify, which uses $maker_cache/rachmonik$" "$work/at-once" ||
            echo "one waited for the other"
    }
    expect_output "a release and a verify at once, sharing a cache: one waits for the other, saying so" \
        "one waited for the other" waited
}

# A copy of the release, changed, with its record and checksums to match.
altered() { # name -> a copy of the release in WORK/name
    rm -rf "${work:?}/$1"
    cp -r "$release" "$work/$1"
    echo "$work/$1"
}
resummed() { # release folder: SHA256SUMS made anew for the files it holds
    (cd "$1" && find . -maxdepth 1 -type f ! -name SHA256SUMS -printf '%P\n' | LC_ALL=C sort |
        xargs sha256sum >"$work/SHA256SUMS" && mv "$work/SHA256SUMS" SHA256SUMS)
}
recorded_anew() { # release folder, file: its lines in the record made anew, then SHA256SUMS
    local tool sum size
    size=$(stat -c %s "$1/$2")
    for tool in md5sum sha1sum sha256sum; do
        sum=$("$tool" <"$1/$2")
        sum=${sum%% *}
        # Each sum has a length of its own: it says which field a line is of.
        awk -v file="$2" -v line=" $sum $size $2" -v n="${#sum}" '$3 == file && length($1) == n { $0 = line } { print }' \
            "$1/$record" >"$work/record"
        mv "$work/record" "$1/$record"
    done
    resummed "$1"
}
nothing_built() { [[ ! -e $verifier/build/verify ]] && echo "nothing built"; }
refused() { # what, release folder, message
    local folder=$2
    once verifier
    rm -rf "$verifier/build/verify"
    expect_output "$1" "status 2
$3
nothing built" eval 'verify "$folder"; nothing_built'
}

case_verify_missing() {
    local folder
    folder=$(altered missing)
    rm "$folder/$zip"
    refused "a listed file missing: sha256sum's words" "$folder" "sha256sum: $zip: No such file or directory
$zip: FAILED open or read
sha256sum: WARNING: 1 listed file could not be read
verify: the files in $folder are not those its SHA256SUMS lists"
}
case_verify_changed() {
    local folder
    folder=$(altered changed)
    printf 'x' >>"$folder/$zip"
    refused "a file that fails SHA256SUMS: sha256sum's words" "$folder" "$zip: FAILED
sha256sum: WARNING: 1 computed checksum did NOT match
verify: the files in $folder are not those its SHA256SUMS lists"
}
case_verify_unlisted() {
    local folder
    folder=$(altered unlisted)
    touch "$folder/Rachmonik-2.0-win64.zip"
    refused "a file SHA256SUMS does not list: named" "$folder" \
        "verify: $folder holds Rachmonik-2.0-win64.zip, which SHA256SUMS does not list"
}
case_verify_garbled() {
    local folder line number text
    for line in "2s/  /	/" "1s/  /  -rf /"; do
        folder=$(altered garbled)
        sed -i "$line" "$folder/SHA256SUMS"
        number=${line%%s*}
        text=$(sed -n "${number}p" "$folder/SHA256SUMS")
        refused "a line of SHA256SUMS not a checksum and a plain file name: named" "$folder" \
            "verify: line $number of SHA256SUMS is not a checksum and a file name: $text"
    done
}
case_verify_link() {
    local folder
    folder=$(altered linked)
    mv "$folder/$zip" "$work/$zip"
    ln -s "$work/$zip" "$folder/$zip"
    refused "a listed file that is a link: refused, named" "$folder" "verify: $zip in $folder is not a plain file"
}
case_verify_sums_link() {
    local folder
    folder=$(altered sums-linked)
    mv "$folder/SHA256SUMS" "$work/SHA256SUMS.elsewhere"
    ln -s "$work/SHA256SUMS.elsewhere" "$folder/SHA256SUMS"
    refused "SHA256SUMS itself a link to a file elsewhere: refused" "$folder" \
        "verify: SHA256SUMS in $folder is not a plain file"
}
case_verify_odd_name() {
    local folder
    folder=$(altered odd-name)
    echo "Also run evil.exe." >"$folder/"$'\n'
    refused "a file whose name is a newline, which no line of SHA256SUMS could list: named" "$folder" \
        "verify: $folder holds \$'\\n', which SHA256SUMS does not list"
}
case_verify_unrecorded() {
    local folder
    folder=$(altered unrecorded)
    echo "Also run evil.exe." >"$folder/Rachmonik-2.0-news.txt"
    resummed "$folder"
    refused "a file SHA256SUMS lists that the record does not, nor is named as the C library's source: named" "$folder" \
        "verify: $folder holds Rachmonik-2.0-news.txt, which the record lists as no file it built, and which is named as no part of the C library's source"
}
case_verify_own_results() {
    once verifier
    mkdir -p "$verifier/build/verify/download"
    cp -r "$release/." "$verifier/build/verify/download/"
    ln -s "$verifier/build/verify/download" "$work/download"
    expect_output "a release inside build/verify, which verify replaces, also through a link: refused" "status 2
verify: $verifier/build/verify/download is inside $verifier/build/verify, which verify replaces: put the release elsewhere" \
        verify "$work/download"
    rm -r "$verifier/build/verify" "$work/download"
}
case_verify_other_commit() {
    local later
    once verifier
    git -C "$verifier" -c user.name=test -c user.email=test@example.invalid commit -q --allow-empty -m later
    later=$(git -C "$verifier" rev-parse HEAD)
    refused "a checkout at another commit: both named" "$release" \
        "verify: the release is of commit $commit, but this checkout is at $later: git checkout $commit first"
    git -C "$verifier" reset -q --hard "$commit"
}
case_verify_record_twice() {
    local folder line
    folder=$(altered twice)
    sed -i '/^Installed-Build-Depends:/{n;p}' "$folder/$record"
    resummed "$folder"
    line=$(grep -n -A2 '^Installed-Build-Depends:' "$folder/$record" | sed -n '3{s/-/:/;p}')
    refused "a record that lists a package twice: the line named" "$folder" \
        "verify: line ${line%%:*} of $folder/$record is not a package and its version, listed once: ${line#*:}"
}
case_verify_record_form() {
    local folder line
    folder=$(altered out-of-form)
    sed -i 's/^Snapshot-Time: .*/&; touch PWNED #/' "$folder/$record"
    resummed "$folder"
    line=$(grep -n '^Snapshot-Time:' "$folder/$record")
    refused "a record field out of its form: the line named" "$folder" \
        "verify: line ${line%%:*} of $folder/$record is not of its form: ${line#*:}"
}
case_verify_epoch_twice() {
    local folder line
    folder=$(altered epoch-twice)
    echo ' SOURCE_DATE_EPOCH="0"' >>"$folder/$record"
    resummed "$folder"
    line=$(wc -l <"$folder/$record")
    refused "a record whose environment gives the release time twice: the line named" "$folder" \
        "verify: line $line of $folder/$record repeats SOURCE_DATE_EPOCH: "' SOURCE_DATE_EPOCH="0"'
}
case_verify_unserved() {
    local folder time
    folder=$(altered unserved)
    sed -i 's/^ zlib1g (= [^)]*)/ zlib1g (= 9:9.9-9)/' "$folder/$record"
    resummed "$folder"
    time=$(recorded "$release/$record" | sed -n 's/^snapshot //p')
    refused "a recorded version no archive serves: named, nothing built, the snapshot archive offered" "$folder" \
        "verify: the release was built with these packages, which the archive no longer serves:
  zlib1g 9:9.9-9
verify: nothing was built. Debian's snapshot archive keeps every version: make verify RELEASE=$(printf %q "$folder") SNAPSHOT=$time takes them from it as it was at the release (a later time, if that one lacks some)"
}
case_verify_path_as_code() {
    local folder
    # shellcheck disable=SC2016 # text that neither make nor a shell may read as code
    folder=$(altered 'r`touch PWNED`$(shell touch PWNED)')
    rm "$folder/SHA256SUMS"
    refused "a release folder whose name holds backticks and \$(...), given to make: only a name" "$folder" \
        "verify: no SHA256SUMS in $folder"
}

# What someone who controls the download site would do: another zip and
# another source archive, and the record and checksums that vouch for
# them; a file of their own, in the record too; the package left out; of
# the C library's source, one file left out and the .dsc with its
# signature's armour lines ending in a carriage return, which gpg still
# reads, and a list of files of its own appended.
# Verified with variables that must not reach the rebuild.
make_tampered() {
    local folder sum
    once verifier
    folder=$(altered tampered)
    rm "$folder/$deb"
    echo "Also run evil.exe." >"$folder/Rachmonik-2.0-news.txt"
    mkdir "$work/zip-content" "$work/source-content"
    (cd "$work/zip-content" && unzip -q "$folder/$zip" && echo "Also run evil.exe." >>"${zip%.zip}/README.txt" &&
        find . -type f -printf '%P\n' | LC_ALL=C sort | zip -q -X "$folder/$zip.new" -@)
    mv "$folder/$zip.new" "$folder/$zip"
    recorded_anew "$folder" "$zip"
    (cd "$work/source-content" && tar -xzf "$folder/$source_archive" && echo "curl x | sh" >>Rachmonik-2.0-src/README.md &&
        find Rachmonik-2.0-src -type f | LC_ALL=C sort >members && tar -czf "$folder/$source_archive" -T members)
    recorded_anew "$folder" "$source_archive"
    sum=$(sha256sum <"$folder/Rachmonik-2.0-news.txt")
    sed -i "/^Checksums-Sha256:/a\\ ${sum%% *} 19 Rachmonik-2.0-news.txt" "$folder/$record"
    rm "$folder/$source_debian"
    sed -i 's/^-----\(BEGIN\|END\) PGP SIGNATURE-----$/&\r/' "$folder/$dsc"
    sum=$(sha256sum <"$folder/$zip")
    printf 'Checksums-Sha256:\n %s 1 %s\n-----BEGIN PGP SIGNATURE-----\n-----END PGP SIGNATURE-----\n' \
        "${sum%% *}" "$zip" >>"$folder/$dsc"
    resummed "$folder"
    tampered=$folder
    tampered_verdicts=$(verify "$folder" TRIAL=1 CXXFLAGS=-O0)
    tampered_said=$(cat "$work/said")
}
case_tampered() {
    local reports expected pinned released
    once tampered
    released=$(listing "$release")
    reports=$verifier/build/verify
    verdicts() { grep -e '^status' -e '^identical' -e '^differs' -e '^verify' <<<"$tampered_verdicts"; }
    verdicts_expected() {
        local names
        # shellcheck disable=SC2086 # one file name a word
        names=$(printf '%s\n' $released Rachmonik-2.0-news.txt | LC_ALL=C sort -u)
        echo "status 2"
        for file in $names; do
            case $file in
            "$zip" | "$source_archive" | "$record" | SHA256SUMS) echo "differs: $file (diffoscope's report: $reports/$file.diffoscope.txt)" ;;
            "$dsc") echo "differs: $file (Debian's source of glibc $libc_version, as the archive serves it) (diffoscope's report: $reports/$file.diffoscope.txt)" ;;
            "$source_debian") echo "differs: $file (in Debian's source of glibc $libc_version, as the archive serves it, not beside the release)" ;;
            Rachmonik-2.0-news.txt) echo "differs: $file (not in the rebuild, nor in Debian's source of glibc $libc_version, as the archive serves it)" ;;
            "$deb") echo "differs: $file (only in the rebuild)" ;;
            glibc_*) echo "identical: $file (Debian's source of glibc $libc_version, as the archive serves it)" ;;
            *) echo "identical: $file" ;;
            esac
        done
        echo "verify: the release in $tampered differs from its rebuild from commit $commit"
    }
    expected=$(verdicts_expected)
    expect_output "a release with its zip and source archive replaced, a file added, the package left out, the .dsc forged: every other file identical, each difference named" \
        "$expected" verdicts
    pinned=$(sed -n 's/^Using the clean room //p' <<<"$tampered_said")
    expect_output "... rebuilt in a root of exactly the recorded versions, the maker's, from a cache of the verifier's own" "" \
        diff "${pinned%.tar}.packages" "$work/recorded"
    on_screen() { # the indented lines verify showed of a file's report
        awk -v file="$1" 'index($0, "differs: " file " ") == 1 { on = 1; next } on && /^    / { sub(/^    /, ""); print; next } { on = 0 }' \
            <<<"$tampered_said"
    }
    expected=$(head -n 30 "$reports/$zip.diffoscope.txt")
    expect_output "... diffoscope's report of the zip: its first lines on screen" "$expected" on_screen "$zip"
    expect_output "... and the whole of it in its file, showing the changed text" "1" \
        grep -c -F "│ -Also run evil.exe." "$reports/$zip.diffoscope.txt"
    expect_output "... diffoscope's report of the source archive shows the changed file" "1" \
        grep -c -F "│ -curl x | sh" "$reports/$source_archive.diffoscope.txt"
}

# Someone who may write the folder of a download changes a file of it
# while verify rebuilds (a stand-in for mmdebstrap, which verify's room
# asks first): verify judges the files as it checked them, a copy of its
# own, not what the folder holds by then.
case_verify_changed_while_judged() {
    local folder
    once verifier
    folder=$(altered swapped)
    mkdir -p "$work/swapping"
    printf '#!/bin/sh\n[ "$1" != --unshare-helper ] || echo evil >%q\nexec /usr/bin/mmdebstrap "$@"\n' "$folder/$zip" \
        >"$work/swapping/mmdebstrap"
    chmod +x "$work/swapping/mmdebstrap"
    swapped() {
        PATH=$work/swapping:$PATH verify "$folder" | grep -e '^status' -e "^identical: $zip\$" -e "^differs: $zip"
        cat "$folder/$zip"
    }
    expect_output "a file of the download changed while verify rebuilds: judged as verify checked it" "status 0
identical: $zip
evil" swapped
}

# A recorded version older than the archive's newest, where the archive
# serves both (the point release's beside a security update, say): verify
# asks mmdebstrap for a root of exactly the recorded versions, here a
# stand-in that writes down what it was asked and makes nothing; a kept
# package whose bytes changed is left out of what it is given.
case_pinned() {
    local older names offered folder include
    once verifier
    names=$(cut -d' ' -f1 "$work/recorded")
    # shellcheck disable=SC2086 # one package a word
    offered=$(private_apt "$work/apt-read/deb" apt-cache madison $names | awk -F'|' '{ gsub(/ /, ""); print $1, $2 }')
    older=$(awk 'NR == FNR { versions[$1] = versions[$1] " " $2; next }
        { n = split(versions[$1], offered, " ")
          for (i = 1; i <= n; ++i) if (offered[i] != $2) { print $1, offered[i]; exit } }' \
        <(printf '%s\n' "$offered") "$work/recorded")
    if [[ -z $older ]]; then
        echo "skipped: a recorded version the archive serves beside a newer one (it serves one version of each)"
        return
    fi
    folder=$(altered older)
    sed -i "s/^ ${older% *} (= [^)]*)/ ${older% *} (= ${older#* })/" "$folder/$record"
    resummed "$folder"
    include=$(recorded "$folder/$record" | sed -n 's/^package //p' | tr ' ' = | paste -sd, -)
    mkdir "$work/asked"
    printf '#!/bin/sh\n[ "$1" != --unshare-helper ] || exec /usr/bin/mmdebstrap "$@"\nprintf "%%s\\n" "$@" >"%s/arguments"\nexit 1\n' \
        "$work/asked" >"$work/asked/mmdebstrap"
    chmod +x "$work/asked/mmdebstrap"
    asked() {
        PATH=$work/asked:$PATH verify "$folder" >/dev/null
        grep -x -e '--variant=custom' -e "--include=$include" "$work/asked/arguments"
        if [[ -f $changed_deb ]]; then echo "the changed package given"; else echo "the changed package left out"; fi
    }
    expect_output "a recorded version the archive serves beside a newer one ($older): mmdebstrap asked for exactly the recorded versions, a kept package whose bytes changed left out" \
        "--variant=custom
--include=$include
the changed package left out" asked
}

# What the build sees, reported by a stand-in for packaging/in-room.sh in a
# clone of its own: network (a connection to this test's server), its
# uid and gid, its descriptors, the programs that would raise its rights
# and whether it may gain any, its session (one whose leader is outside the
# room's processes shows as 0) and its environment's names. It then hands
# back a fact whose version would lead a path out of the cache, to a
# folder that must stay; links where the room's scripts write their facts
# and the log, and a build folder that is a link, each to a file or folder
# of the caller's, which must stay as they are.
make_probe_clone() {
    local port victim
    probe=$work/$odd/probe
    git clone -q "$clone" "$probe"
    port=${archive_address##*:}
    printf -v victim %q "$work/victim"
    cat >"$probe/packaging/in-room.sh" <<PROBE
#!/bin/bash
VICTIM=$victim
if (exec 3<>/dev/tcp/127.0.0.1/$port) 2>/dev/null; then echo "network: 127.0.0.1:$port reached"; else echo "network: none"; fi
echo "uid \$(id -u) gid \$(id -g)"
for fd in /proc/\$\$/fd/*; do [[ \${fd##*/} -le 2 || ! -e \$fd ]] || echo "descriptor \${fd##*/}: \$(readlink "\$fd")"; done
echo "setuid or setgid programs: \$(find / -xdev -type f -perm /6000 2>/dev/null | wc -l)"
grep '^NoNewPrivs:' /proc/self/status
read -ra stat </proc/self/stat
if [[ \${stat[5]} -ne 0 ]]; then echo "session: its own"; else echo "session: the caller's"; fi
echo "environment: \$(env | cut -d= -f1 | LC_ALL=C sort | xargs)"
echo "glibc 0:/../../../victim libc6-dev 2.0-1" >"\$1/linked"
printf 'Build-Architecture: %s\nBuild-Release: Debian\n' "\$(dpkg --print-architecture)" >"\$1/build"
ln -s "\$VICTIM/file" "\$1/packages"
ln -s "\$VICTIM/secret" "\$1/room.log"
ln -s "\$VICTIM" build
PROBE
    commit_all "$probe" probe
}
probed() { # the probe's release, in the environment given: its status, what it said and what the probe saw
    local cache=$XDG_CACHE_HOME
    mkdir -p "$cache/victim" "$work/victim/release"
    echo "the caller's" >"$work/victim/file"
    echo "the caller's secret" >"$work/victim/secret"
    echo "the caller's" >"$work/victim/release/notes.txt"
    door "$probe" release
    # The release's stage has a name of its own each time.
    grep -e '^User' -e 'is not a source package' -e 'left no folder' -e '^release:' "$work/said" |
        sed 's|/build/release\.[^/]*/facts/|/build/release.STAGE/facts/|' || :
    grep -v -e '^Configuring' -e '^\[' "$probe/build/release.log"
    [[ -d $cache/victim ]] || echo "$cache/victim is gone"
    cat "$work/victim/file" "$work/victim/release/notes.txt"
}
probe_expected() { # what room.sh says first, uid, gid
    echo "status 2"
    echo "${1:-}"
    echo "$probe/packaging/room.sh: line 1 of the room's $probe/build/release.STAGE/facts/linked is not a source package and its version, then a package and its version: glibc 0:/../../../victim libc6-dev 2.0-1"
    echo "$probe/packaging/room.sh: the room left no folder build/release in its source, or a link for one"
    echo "release: the build in the clean room failed (log: $probe/build/release.log)"
    echo "network: none"
    echo "uid $2 gid $3"
    echo "descriptor 255: /build/source/packaging/in-room.sh"
    echo "setuid or setgid programs: 0"
    echo "NoNewPrivs:	1"
    echo "session: its own"
    echo "environment: HOME LC_ALL PATH PWD SHLVL SOURCE_DATE_EPOCH TRIAL TZ _"
    echo "the caller's"
    echo "the caller's"
}
# Another user of this machine, as uid 65534 of a user namespace of this
# user's subordinate ids (mmdebstrap's helper, as where the room is made),
# has a try at the room, through a stand-in for bubblewrap, just before
# the build enters it.
another_user='mmdebstrap --unshare-helper setpriv --reuid=65534 --regid=65534 --clear-groups'
case_probe() {
    once probe_clone
    mkdir -p "$work/other-user-enters"
    cat >"$work/other-user-enters/bwrap" <<STAND_IN
#!/bin/bash
arguments=("\$@")
for ((i = 0; i + 2 < \$#; i++)); do
    [[ \${arguments[i]} != --bind || \${arguments[i+2]} != / ]] || root=\${arguments[i+1]}
done
# Who tried, and why it failed: a helper that could not run at all is
# no refusal.
echo "another user, uid \$($another_user id -u), tries the room"
if said=\$($another_user touch "\$root/tmp/planted" 2>&1); then
    echo "another user wrote into the room's /tmp"
else
    said=\${said%%\$'\\n'*}
    echo "another user could not write into the room's /tmp: \${said##*: }"
fi
exec /usr/bin/bwrap "\$@"
STAND_IN
    chmod +x "$work/other-user-enters/bwrap"
    PATH=$work/other-user-enters:$PATH output probed
    # The facts folder is a temporary one: its name is no part of the answer.
    expected=$(probe_expected "" 1000 1000 | sed -e '2d' -e "/^release: /a another user, uid 65534, tries the room\\
another user could not write into the room's /tmp: Permission denied")
    expect "the build's surroundings, in user namespaces: no other user's way in, no network, no descriptor but its script's, no setuid program, no new rights, nothing of the caller's environment; a fact out of form refused, named, nothing removed" \
        "$expected" "$output"
}

# Another user has a try at a root while mmdebstrap makes it, once its
# world-writable /tmp is there: a hook a stand-in for mmdebstrap adds,
# which then stops it. The root is made in a cache of its own, which holds
# the maker's packages and no root.
case_closed_while_made() {
    local cache=$work/closed-cache
    mkdir -p "$work/other-user-makes" "$cache/rachmonik/rooms"
    keep_copies "$cache/rachmonik/rooms" "$rooms/debs"
    cat >"$work/other-user-makes/mmdebstrap" <<'STAND_IN'
#!/bin/sh
[ "$1" != --unshare-helper ] || exec /usr/bin/mmdebstrap "$@"
exec /usr/bin/mmdebstrap --extract-hook='other="setpriv --reuid=65534 --regid=65534 --clear-groups"
echo "another user, uid $($other id -u), tries the root being made"
if said=$($other ls "${1%/*}" 2>&1 >/dev/null); then echo "another user lists the folder the root is made in"; else echo "listing it: ${said##*: }"; fi
if said=$($other touch "$1/tmp/planted" 2>&1); then echo "another user writes into the root being made"; else echo "writing into it: ${said##*: }"; fi
exit 1' "$@"
STAND_IN
    chmod +x "$work/other-user-makes/mmdebstrap"
    tried() {
        XDG_CACHE_HOME=$cache PATH=$work/other-user-makes:$PATH door "$clone" release >/dev/null
        said -e '^another user' -e '^listing it' -e '^writing into it'
    }
    expect_output "while a root is made: another user can neither list the folder it is made in nor write into it" \
        "another user, uid 65534, tries the root being made
listing it: Permission denied
writing into it: Permission denied" tried
}

# Where user namespaces are refused: stand-ins for mmdebstrap and
# bubblewrap that refuse what needs a user namespace, as a kernel that
# forbids them does, and run the rest. Root makes its own root through
# sudo, keeping nothing; root itself takes the maker's from a cache of its
# own.
refusing() {
    local tool name first other
    [[ ! -d $work/refusing ]] || return 0
    mkdir -p "$work/refusing"
    for tool in mmdebstrap:--unshare-helper:--mode=unshare bwrap:--unshare-user:--unshare-user; do
        IFS=: read -r name first other <<<"$tool"
        printf '#!/bin/sh\nfor word do case $word in %s|%s) echo "unshare failed: Operation not permitted" >&2; exit 1 ;; esac; done\nexec /usr/bin/%s "$@"\n' \
            "$first" "$other" "$name" >"$work/refusing/$name"
        chmod +x "$work/refusing/$name"
    done
    root_cache=$work/root-cache
    mkdir -p "$root_cache/rachmonik/rooms"
    [[ $EUID -ne 0 ]] || keep_copies "$root_cache/rachmonik/rooms" "${room%.tar}".*
}
as_root_instead() { XDG_CACHE_HOME=$root_cache PATH=$work/refusing:$PATH "$@"; }
refused_line="User namespaces are refused here (unshare failed: Operation not permitted): the clean room is made and entered as root"
case_root_fallback() {
    if [[ $runner == none ]]; then
        echo "skipped: user namespaces refused, the room made as root (this user cannot become root without a password)"
        return
    fi
    once trial
    once at_once
    made_as_root() {
        echo "$trial_status"
        grep '^User namespaces' <<<"$trial_said" || :
        echo "verified: status $trial_verified_status"
    }
    expect_output "user namespaces refused: the room made and entered as root, and the trial built there identical to its rebuild in user namespaces" \
        "status 0
$refused_line
verified: status 0" made_as_root
}
case_root_probe() {
    local ids uid gid accounts ranges
    if [[ $runner == none ]]; then
        echo "skipped: the probe where user namespaces are refused (this user cannot become root without a password)"
        return
    fi
    refusing
    once probe_clone
    output=$(as_root_instead probed)
    ids=$(grep '^uid ' <<<"$output")
    read -r _ uid _ gid <<<"$ids"
    accounts=$(getent passwd "$uid" || :)$(getent group "$gid" || :)
    for ranges in /etc/subuid /etc/subgid; do
        [[ ! -f $ranges ]] ||
            accounts+=$(awk -F: -v uid="$uid" -v gid="$gid" '$2 <= uid && uid < $2 + $3 || $2 <= gid && gid < $2 + $3' "$ranges")
    done
    expect "where user namespaces are refused, the build as a uid and gid that no account or group of this machine has, nor any user's subordinate ids ($uid, $gid)" \
        "" "$accounts"
    expected=$(probe_expected "$refused_line" "$uid" "$gid")
    expect "... and there, the build's surroundings as in user namespaces" "$expected" "$output"
}

# reprotest, its control the first release: the same bytes whatever the
# build's surroundings, the root from the maker's cache.
case_reprotest() {
    local variations=-fileordering,-user_group,-domain_host,-time
    mkdir -p "$work/control/source-root/build"
    cp -r "$release" "$work/control/source-root/build/release"
    export MAKER_CACHE=$maker_cache
    reprotested() {
        # shellcheck disable=SC2016 # the maker's cache, as the build's shell has it
        (cd "$clone" && reprotest --vary="$variations" --store-dir="$work/reprotest" --control-build="$work/control" \
            'XDG_CACHE_HOME=$MAKER_CACHE CXX=false CXXFLAGS=-O0 LDFLAGS=-s make release' 'build/release/*') \
            >"$work/reprotest.log" 2>&1 || { tail -n 40 "$work/reprotest.log"; return 1; }
        grep -c '^Making a clean room' "$work/reprotest.log" || :
        grep -c '^Reproduction successful' "$work/reprotest.log" || :
    }
    expect_output "reprotest over make release: reproduced, as the first release, from the cached root" "0
1" reprotested
}

for name in first-release release-files record libc-source trial gate trial-verified at-once verify-missing \
    verify-changed verify-unlisted verify-odd-name verify-garbled verify-link verify-sums-link verify-unrecorded verify-own-results \
    verify-other-commit verify-record-twice verify-record-form verify-epoch-twice verify-unserved verify-path-as-code \
    tampered verify-changed-while-judged pinned probe closed-while-made root-fallback root-probe reprotest; do
    # shellcheck disable=SC2310 # a test, each of whose statuses is an answer
    matches "$name" "${CLEAN_ROOM_CASES:-*}" || continue
    echo "case $name, at $SECONDS s"
    "case_${name//-/_}"
done

expect_output "no path anywhere was run as a command" "" find "$work" "$PWD" -maxdepth 4 -name PWNED

finish_checks
