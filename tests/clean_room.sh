#!/bin/bash
# Releases are built in a clean room and checked by make verify from a
# clone, as a user does it, from checkouts whose paths hold a quote, blanks
# and $(...), with caches of the test's own, from this machine's own apt
# sources and, beside them, two stand-in archives signed by a key of the
# test's own: Debian's (by its Release file), serving the C library's
# source, and a third party's, offering a newer zip under this release's
# name:
#   - make release makes a Debian root, in user namespaces, from the Debian
#     archives alone, and records every package of it, the essential ones
#     and the compilers among them, with the commit and the Debian release;
#   - a kept root whose bytes changed is refused and removed, a stale one
#     passed over; a release whose exe fails a release check stops, naming
#     it, the last release left as it was; a trial release is marked so;
#   - make verify, from another clone with a cache of its own, refuses
#     before building anything: a file missing, added, garbled, changed or
#     named by neither the record nor a signed source, a release inside its
#     own results, another commit, a source archive that is not the
#     commit's, a C library source that is unsigned, holds more than its
#     signed message or is another package's, a record with a package
#     twice or a field out of its form, a version no archive serves; of a
#     release with its zip replaced, a file added and the package left
#     out, record and checksums to match, it makes a root of exactly the
#     recorded versions, passing over a kept package whose bytes changed,
#     finds every other file identical and shows diffoscope's view of the
#     change; a trial release it finds identical;
#   - where user namespaces are refused, the room is made and entered as
#     root, and the release is the same (shown where this user can become
#     root without a password);
#   - reprotest runs make release twice more, varying the environment (CXX,
#     CXXFLAGS and LDFLAGS set among it), build path, kernel, ASLR, CPU
#     count, home, locale, PATH, time zone and umask: the same bytes, the
#     root from the cache.
# Skipped (status 77) where user namespaces are refused and this user
# cannot become root without a password. reprotest varies no file order
# (disorderfs needs FUSE), user, host name or clock: apt checks the
# archive's signed indices against it, and one months ahead finds them
# expired.
# Usage: clean_room.sh WORK   (WORK is emptied first and last)
set -euo pipefail
source=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=tests/expect.sh
. "$(dirname "$0")/expect.sh"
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

# The stand-ins: Debian's C library source at the version the room will
# link, and a third party's zip, newer than any of Debian's.
unset APT_CONFIG
archive_update "$work/apt-read/deb" deb
policy=$(private_apt "$work/apt-read/deb" apt-cache policy libc6-dev)
libc_version=$(sed -n 's/^ *Candidate: //p' <<<"$policy")
own=$(own_release)
served=$work/served
stand_in_archive "$served/debian" "$libc_version"
mkdir -p "$work/zip/DEBIAN" "$served/third-party/pool"
printf 'Package: zip\nVersion: 99.0-1\nArchitecture: %s\nMaintainer: Test <test@example.invalid>\nDescription: a stand-in\n' \
    "$room_arch" >"$work/zip/DEBIAN/control"
dpkg-deb -Zxz --build "$work/zip" "$served/third-party/pool/zip_99.0-1_$room_arch.deb" >/dev/null
for suite in "$own" "$debian_release"; do
    mkdir -p "$served/third-party/dists/$suite/main/binary-$room_arch"
    (cd "$served/third-party" && dpkg-scanpackages pool >"dists/$suite/main/binary-$room_arch/Packages" 2>/dev/null)
    stand_in_release "$served/third-party" "$suite" "$suite" "Stand-in Third Party"
done
serve_archive "$served"
apt_sources --machine "$work/apt" "deb $archive_address/debian $own main" "deb $archive_address/third-party $own main"
maker_cache=$work/cache
export XDG_CACHE_HOME=$maker_cache

# A path in which any text pasted into code would run a command.
odd="it's \$(touch PWNED) a"
clone=$work/$odd/clone
mkdir -p "$clone"
"$source/packaging/sources.sh" "$clone"
git -C "$clone" init -q
git -C "$clone" add -A
git -C "$clone" -c user.name=test -c user.email=test@example.invalid commit -qm source
commit=$(git -C "$clone" rev-parse HEAD)

# Roots kept before, which no release may take: one of what the build
# needs at versions the archive no longer serves; one of the archive's
# versions, but not of what the build needs.
rooms=$maker_cache/rachmonik/rooms
mkdir -p "$rooms"
needed=$("$source/dependencies.sh" packages)
policy=$(private_apt "$work/apt-read/deb" apt-cache policy zlib1g)
zlib_version=$(sed -n 's/^ *Candidate: //p' <<<"$policy")
sed 's/$/ 0.1-1/' <<<"$needed" >"$rooms/stale.packages"
echo "zlib1g $zlib_version" >"$rooms/needless.packages"
for kept in stale needless; do
    tar -cf "$rooms/$kept.tar" -T /dev/null
    (cd "$rooms" && sha256sum "$kept.tar" "$kept.packages" >"$kept.sha256")
    touch -d '2026-01-01' "$rooms/$kept.tar"
done

door() { # folder, door and variables -> its status, with what it said in WORK/said
    local folder=$1 status=0
    shift
    env -u MAKEFLAGS -u MAKELEVEL make -s -C "$folder" "$@" >"$work/said" 2>&1 || status=$?
    echo "status $status"
}
said() { grep "$@" "$work/said" || :; }
making="Making a clean room: Debian $debian_release with ${needed//$'\n'/, } and what they need"
# What the caller's environment holds must not reach the build.
first_release() { CXX=false CXXFLAGS=-O0 door "$clone" release; }
expect_output "make release, CXX=false in its environment: done" "status 0" first_release
expect_output "... in a clean room made from this machine's own apt sources, not in the stale or needless one" \
    "$making (log: $XDG_CACHE_HOME/rachmonik/rooms/make.log)
Building in the clean room" said -e '^Making' -e '^Building' -e '^User'
released=$clone/build/release
cp -r "$released" "$work/release"
release=$work/release
files=$(sed 's/^[0-9a-f]*  //' "$release/SHA256SUMS")
record=Rachmonik-2.0.buildinfo
zip=Rachmonik-2.0-win32.zip
deb=rachmonik_2.0-1_$room_arch.deb
offered=$(LC_ALL=C sort <<<"$stand_in_files")
expected=$(printf '%s\n' Rachmonik-2.0-linux-x86_64.tar.gz Rachmonik-2.0-src.tar.gz "$zip" "$deb" \
    "$offered" "$record" SHA256SUMS | LC_ALL=C sort)
listing() { find "$1" -mindepth 1 -printf '%P\n' | LC_ALL=C sort; }
expect_output "the release: the archives, the package, the C library's source, the record, the checksums" \
    "$expected" listing "$release"
checked() { (cd "$1" && sha256sum --strict -c SHA256SUMS | grep -vc ': OK$' || :); }
expect_output "... every file as SHA256SUMS says" "0" checked "$release"
summed() { sed 's/^[0-9a-f]*  //' "$release/SHA256SUMS"; }
expected=$(listing "$release" | grep -vx SHA256SUMS)
expect_output "... and SHA256SUMS lists every file, sorted" "$expected" summed
recorded() { "$source/packaging/record.sh" read "$1"; }
fields() {
    recorded "$release/$record" | grep -e '^commit' -e '^version' -e '^snapshot [0-9]\{8\}T[0-9]\{6\}Z$' -e '^file' |
        cut -d' ' -f1,2 | sed 's/^snapshot .*/snapshot/'
    sed -n 's/^Build-Release: //p' "$release/$record"
}
expect_output "the record: the commit, the version, the snapshot time, the files built, the Debian release" "version 2.0-1
file Rachmonik-2.0-linux-x86_64.tar.gz
file Rachmonik-2.0-src.tar.gz
file $zip
file $deb
commit $commit
snapshot
Debian GNU/Linux 12 (bookworm)" fields
recorded "$release/$record" | sed -n 's/^package //p' >"$work/recorded"
room=$(find "$rooms" -maxdepth 1 -name '*.tar' ! -name stale.tar ! -name needless.tar)
expect_output "the record lists every package of the root, as the root holds it" "" diff "${room%.tar}.packages" "$work/recorded"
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
expect_output "... the third party's zip kept out, though newer" "" kept_out
dsc=$(head -n 1 <<<"$stand_in_files")
expect_output "the C library's source beside the release: signed and whole" "" dsc_refusal "$release" "$dsc" glibc "$libc_version"

# A kept root whose bytes changed, named before the one the release made:
# refused, removed, and the good one used.
key=0000000000000000
cp "${room%.tar}.packages" "$rooms/$key.packages"
tar -cf "$rooms/$key.tar" -T /dev/null
(cd "$rooms" && sha256sum "$key.tar" "$key.packages" >"$key.sha256")
echo changed >>"$rooms/$key.tar"
# A release check that fails stops the release, and the last release stays.
sed -i '/^KERNEL32.dll VirtualProtect$/d' "$clone/tests/xp_imports.txt"
gate() {
    door "$clone" release TRIAL=1
    said -e '^Refusing' -e '^Using' -e '^release: FAILED'
    diff -r "$release" "$released" && echo "the last release as it was"
    [[ ! -e $rooms/$key.tar ]] || echo "the changed root is kept"
}
expect_output "a kept root whose bytes changed: refused, the good one used; a release whose exe imports what Windows XP lacks stops, naming it, the last release left as it was" \
    "status 2
Refusing the kept clean room $rooms/$key.tar: its bytes are not those it was made with
Using the clean room $room
release: FAILED: imports only what Windows XP SP3 exports: VirtualProtect from KERNEL32.dll is not in tests/xp_imports.txt; before adding it, check that Windows XP SP3's KERNEL32.dll exports it (Microsoft's documented minimum client, MinGW-w64's version guards)
the last release as it was" gate
git -C "$clone" checkout -q tests/xp_imports.txt
expect_output "a trial release" "status 0" door "$clone" release TRIAL=1
trial=$work/trial
cp -r "$released" "$trial"
expected=$(printf '%s\n' Rachmonik-2.0-trial-linux-x86_64.tar.gz Rachmonik-2.0-trial-src.tar.gz Rachmonik-2.0-trial-win32.zip \
    "rachmonik_2.0-1~trial_$room_arch.deb" "$offered" Rachmonik-2.0-trial.buildinfo SHA256SUMS | LC_ALL=C sort)
expect_output "... marked as a trial in every name" "$expected" listing "$trial"

# make verify, from a clone of the same repository, as someone else, who
# kept the packages of a root before, one of them changed since.
verifier=$work/$odd/verifier
git clone -q "$clone" "$verifier"
export XDG_CACHE_HOME=$work/verifier-cache
mkdir -p "$XDG_CACHE_HOME/rachmonik/rooms"
cp -r "$rooms/debs" "$XDG_CACHE_HOME/rachmonik/rooms/"
kept=$(find "$rooms/debs" -name 'adduser_*.deb')
changed_deb=$XDG_CACHE_HOME/rachmonik/rooms/debs/${kept##*/}
printf 'X' | dd of="$changed_deb" bs=1 seek=200 conv=notrunc status=none
verify() { # release folder, variables -> make verify's status and what it said
    local folder=$1
    shift
    door "$verifier" verify RELEASE="$folder" "$@"
    grep -v -e '^Rebuilding' -e '^Using the clean room' -e '^Building in' -e '^make' -e '^    ' "$work/said" || :
}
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
    expect_output "$1" "status 2
$3
nothing built" eval 'verify "$folder"; nothing_built'
}
folder=$(altered missing)
rm "$folder/$zip"
refused "a listed file missing: sha256sum's words" "$folder" "sha256sum: $zip: No such file or directory
$zip: FAILED open or read
sha256sum: WARNING: 1 listed file could not be read
verify: the files in $folder are not those its SHA256SUMS lists"
folder=$(altered changed)
printf 'x' >>"$folder/$zip"
refused "a file that fails SHA256SUMS: sha256sum's words" "$folder" "$zip: FAILED
sha256sum: WARNING: 1 computed checksum did NOT match
verify: the files in $folder are not those its SHA256SUMS lists"
folder=$(altered unlisted)
touch "$folder/Rachmonik-2.0-win64.zip"
refused "a file SHA256SUMS does not list: named" "$folder" \
    "verify: $folder holds Rachmonik-2.0-win64.zip, which SHA256SUMS does not list"
for line in "2s/  /	/" "1s/  /  -rf /"; do
    folder=$(altered garbled)
    sed -i "$line" "$folder/SHA256SUMS"
    number=${line%%s*}
    text=$(sed -n "${number}p" "$folder/SHA256SUMS")
    refused "a line of SHA256SUMS not a checksum and a plain file name: named" "$folder" \
        "verify: line $number of SHA256SUMS is not a checksum and a file name: $text"
done
folder=$(altered linked)
mv "$folder/$zip" "$work/$zip"
ln -s "$work/$zip" "$folder/$zip"
refused "a listed file that is a link: refused, named" "$folder" "verify: $zip in $folder is not a plain file"
folder=$(altered unrecorded)
echo "Also run evil.exe." >"$folder/Rachmonik-2.0-news.txt"
resummed "$folder"
refused "a file SHA256SUMS lists but neither the record nor a signed source: named" "$folder" \
    "verify: $folder holds Rachmonik-2.0-news.txt, which the record lists as no file it built, and no source Debian signed lists"
mkdir -p "$verifier/build/verify/download"
cp -r "$release/." "$verifier/build/verify/download/"
ln -s "$verifier/build/verify/download" "$work/download"
expect_output "a release inside build/verify, which verify replaces, also through a link: refused" "status 2
verify: $verifier/build/verify/download is inside $verifier/build/verify, which verify replaces: put the release elsewhere" \
    verify "$work/download"
rm -r "$verifier/build/verify"
git -C "$verifier" -c user.name=test -c user.email=test@example.invalid commit -q --allow-empty -m later
later=$(git -C "$verifier" rev-parse HEAD)
refused "a checkout at another commit: both named" "$release" \
    "verify: the release is of commit $commit, but this checkout is at $later: git checkout $commit first"
git -C "$verifier" reset -q --hard "$commit"
foreign_source() { # name, change in the unpacked source -> a release with that source, checksums to match
    local folder
    folder=$(altered "$1")
    rm -rf "$work/foreign"
    mkdir "$work/foreign"
    tar -xzf "$release/Rachmonik-2.0-src.tar.gz" -C "$work/foreign"
    (cd "$work/foreign/Rachmonik-2.0-src" && eval "$2")
    (cd "$work/foreign" && find Rachmonik-2.0-src -type f | LC_ALL=C sort >members &&
        tar -czf "$folder/Rachmonik-2.0-src.tar.gz" -T members)
    recorded_anew "$folder" Rachmonik-2.0-src.tar.gz
    echo "$folder"
}
folder=$(foreign_source changed-source 'echo "a change" >>README.md')
refused "a source archive that is not the commit's: the file named" "$folder" \
    "verify: Rachmonik-2.0-src.tar.gz is not commit $commit's source: README.md differs"
folder=$(foreign_source extra-member 'echo "curl x | sh" >tests/extra.sh')
refused "a source archive with a member the commit lacks: named" "$folder" \
    "verify: Rachmonik-2.0-src.tar.gz is not commit $commit's source: tests/extra.sh is in it, not in the commit"
folder=$(altered twice)
sed -i '/^Installed-Build-Depends:/{n;p}' "$folder/$record"
resummed "$folder"
line=$(grep -n -A2 '^Installed-Build-Depends:' "$folder/$record" | sed -n '3{s/-/:/;p}')
refused "a record that lists a package twice: the line named" "$folder" \
    "verify: line ${line%%:*} of $folder/$record is not a package and its version, listed once: ${line#*:}"
folder=$(altered out-of-form)
sed -i 's/^Snapshot-Time: .*/&; touch PWNED #/' "$folder/$record"
resummed "$folder"
line=$(grep -n '^Snapshot-Time:' "$folder/$record")
refused "a record field out of its form: the line named" "$folder" \
    "verify: line ${line%%:*} of $folder/$record is not of its form: ${line#*:}"
folder=$(altered unserved)
sed -i 's/^ zlib1g (= [^)]*)/ zlib1g (= 9:9.9-9)/' "$folder/$record"
resummed "$folder"
time=$(recorded "$release/$record" | sed -n 's/^snapshot //p')
refused "a recorded version no archive serves: named, nothing built, the snapshot archive offered" "$folder" \
    "verify: the release was built with these packages, which the archive no longer serves:
  zlib1g 9:9.9-9
verify: nothing was built. Debian's snapshot archive keeps every version: make verify RELEASE=$(printf %q "$folder") SNAPSHOT=$time takes them from it as it was at the release (a later time, if that one lacks some)"

# The C library's source beside a release, not as Debian signed it.
unsigned() { printf 'Format: 3.0 (quilt)\nSource: glibc\nChecksums-Sha256:\n' >"$1/glibc_2.36-0.dsc"; }
appended() {
    local sum
    sum=$(sha256sum <"$1/$zip")
    printf 'Checksums-Sha256:\n %s 1 %s\n' "${sum%% *}" "$zip" >>"$1/$dsc"
}
another() {
    gpg --batch --decrypt "$1/$dsc" 2>/dev/null | sed 's/^Source: glibc$/Source: zlib/' >"$work/other.dsc"
    gpg --batch --yes --clearsign --output "$1/$dsc" "$work/other.dsc"
}
for change in unsigned appended another; do
    folder=$(altered "$change")
    "$change" "$folder"
    resummed "$folder"
    case $change in
    unsigned) reason="glibc_2.36-0.dsc failed signature check: no valid OpenPGP data found." ;;
    appended) reason="$dsc holds more than the one message its signature covers" ;;
    another) reason="$dsc is the source of zlib, not of glibc" ;;
    esac
    refused "the C library's source beside a release, $change: refused" "$folder" \
        "verify: the C library's source beside the release is not what Debian signed: $reason"
done

# What someone who controls the download site would do: another zip, and
# the record and checksums that vouch for it; a file of their own, in the
# record too, and the package left out. Verified with variables that must
# not reach the rebuild.
folder=$(altered tampered)
rm "$folder/$deb"
echo "Also run evil.exe." >"$folder/Rachmonik-2.0-news.txt"
mkdir "$work/zip-content"
(cd "$work/zip-content" && unzip -q "$folder/$zip" && echo "Also run evil.exe." >>"${zip%.zip}/README.txt" &&
    find . -type f -printf '%P\n' | LC_ALL=C sort | zip -q -X "$folder/$zip.new" -@)
mv "$folder/$zip.new" "$folder/$zip"
recorded_anew "$folder" "$zip"
sum=$(sha256sum <"$folder/Rachmonik-2.0-news.txt")
sed -i "/^Checksums-Sha256:/a\\ ${sum%% *} 19 Rachmonik-2.0-news.txt" "$folder/$record"
resummed "$folder"
verdicts() {
    verify "$folder" TRIAL=1 CXXFLAGS=-O0 | grep -e '^status' -e '^identical' -e '^differs' -e '^signed' -e '^Making' |
        sed 's/^\(Making a clean room\): .*/\1/'
}
reports=$verifier/build/verify
verdicts_expected() {
    local names
    names=$(printf '%s\n' $files Rachmonik-2.0-news.txt SHA256SUMS | LC_ALL=C sort -u)
    for file in $names; do
        case $file in
        "$zip" | "$record" | SHA256SUMS) echo "differs: $file (diffoscope's report: $reports/$file.diffoscope.txt)" ;;
        Rachmonik-2.0-news.txt) echo "differs: $file (not in the rebuild)" ;;
        "$deb") echo "differs: $file (only in the rebuild)" ;;
        glibc_*) echo "signed by Debian: $file (the source of glibc $libc_version, which the rebuild links)" ;;
        *) echo "identical: $file" ;;
        esac
    done
}
expected=$(verdicts_expected)
expect_output "a replaced zip, a file added, the package left out: a root of the recorded versions made, every other file identical, each difference named" \
    "status 2
Making a clean room
$expected" verdicts
pinned=$(find "$XDG_CACHE_HOME/rachmonik/rooms" -maxdepth 1 -name '*.packages')
expect_output "... the root it made holds exactly the recorded versions" "" diff "$pinned" "$work/recorded"
genuine=$(sha256sum <"$kept")
now=$(sha256sum <"$changed_deb")
expect "... the kept package whose bytes changed not used, but fetched anew" "$genuine" "$now"
on_screen() { # the indented lines verify showed of a file's report
    awk -v file="$1" '$0 ~ "^differs: " file " " { on = 1; next } on && /^    / { sub(/^    /, ""); print; next } { on = 0 }' "$work/said"
}
expected=$(head -n 30 "$reports/$zip.diffoscope.txt")
expect_output "... diffoscope's report of the zip: its first lines on screen" "$expected" on_screen "$zip"
expect_output "... and the whole of it in its file, showing the changed text" "1" \
    grep -c -F "│ -Also run evil.exe." "$reports/$zip.diffoscope.txt"

# A signed source of the C library at another version than the rebuild
# links, under the name of the one it links: refused once that is known.
folder=$(altered other-version)
gpg --batch --decrypt "$folder/$dsc" 2>/dev/null | sed 's/^Version: .*/Version: 2.36-0/' >"$work/other.dsc"
gpg --batch --yes --clearsign --output "$folder/$dsc" "$work/other.dsc"
resummed "$folder"
other_version() { verify "$folder" | grep -e '^status' -e '^verify'; }
expect_output "a signed source of the C library at another version: refused, after the rebuild tells the version" "status 2
verify: $dsc is not the source of the C library linked, glibc $libc_version" other_version

# A release and a verify at once, sharing one cache: the second waits for
# the first, and says so; both end well.
at_once() {
    local release_status=0 verify_status=0
    XDG_CACHE_HOME=$maker_cache env -u MAKEFLAGS -u MAKELEVEL make -s -C "$clone" release >"$work/release-at-once" 2>&1 &
    XDG_CACHE_HOME=$maker_cache env -u MAKEFLAGS -u MAKELEVEL make -s -C "$verifier" verify RELEASE="$release" \
        >"$work/verify-at-once" 2>&1 || verify_status=$?
    wait $! || release_status=$?
    echo "release: status $release_status, verify: status $verify_status"
    cat "$work/release-at-once" "$work/verify-at-once" >"$work/at-once"
    ! grep -q "^Waiting for another release or verify, which uses $maker_cache/rachmonik$" "$work/at-once" ||
        echo "one waited for the other"
    grep '^verify' "$work/verify-at-once"
}
expect_output "a release and a verify at once, sharing one cache: both done, one waiting for the other" \
    "release: status 0, verify: status 0
one waited for the other
verify: every file of the release in $release is identical to its rebuild from commit $commit, or the source Debian signed of the C library it links" \
    at_once

# A recorded version older than the archive's newest, where the archive
# serves both (the point release's beside a security update, say): the
# root verify makes holds exactly the older one.
older_served() { # "NAME VERSION": a recorded package at another version the archive serves
    local names offered
    names=$(cut -d' ' -f1 "$work/recorded")
    # shellcheck disable=SC2086 # one package a word
    offered=$(private_apt "$work/apt-read/deb" apt-cache madison $names | awk -F'|' '{ gsub(/ /, ""); print $1, $2 }')
    awk 'NR == FNR { versions[$1] = versions[$1] " " $2; next }
        { n = split(versions[$1], offered, " ")
          for (i = 1; i <= n; ++i) if (offered[i] != $2) { print $1, offered[i]; exit } }' \
        <(printf '%s\n' "$offered") "$work/recorded"
}
older=$(older_served)
if [[ -n $older ]]; then
    folder=$(altered older)
    sed -i "s/^ ${older% *} (= [^)]*)/ ${older% *} (= ${older#* })/" "$folder/$record"
    resummed "$folder"
    recorded "$folder/$record" | sed -n 's/^package //p' >"$work/older.packages"
    pinned_exactly() {
        verify "$folder" >/dev/null
        for listed in "$XDG_CACHE_HOME"/rachmonik/rooms/*.packages; do
            if cmp -s "$listed" "$work/older.packages"; then echo "the root holds exactly the recorded versions"; fi
        done
    }
    expect_output "a recorded version the archive serves beside a newer one ($older): the root made holds exactly it" \
        "the root holds exactly the recorded versions" pinned_exactly
else
    echo "skipped: a recorded version the archive serves beside a newer one (it serves one version of each)"
fi

trial_verified() { verify "$trial" | grep -e '^status' -e '^verify'; }
expect_output "a trial release, verified: every file identical" "status 0
verify: every file of the release in $trial is identical to its rebuild from commit $commit, or the source Debian signed of the C library it links" \
    trial_verified

# Where user namespaces are refused: the room made and entered as root,
# from this machine's sources alone, through sudo for anyone else, and
# the same files built.
if [[ $runner != none ]]; then
    # Stand-ins for mmdebstrap and bubblewrap that refuse what needs a user
    # namespace, as a kernel that forbids them does, and run the rest.
    mkdir "$work/refusing"
    for tool in mmdebstrap:--unshare-helper:--mode=unshare bwrap:--unshare-user:--unshare-user; do
        IFS=: read -r name first other <<<"$tool"
        printf '#!/bin/sh\nfor word do case $word in %s|%s) echo "unshare failed: Operation not permitted" >&2; exit 1 ;; esac; done\nexec /usr/bin/%s "$@"\n' \
            "$first" "$other" "$name" >"$work/refusing/$name"
        chmod +x "$work/refusing/$name"
    done
    as_root_instead() {
        (unset APT_CONFIG; XDG_CACHE_HOME=$work/root-cache PATH=$work/refusing:$PATH door "$clone" release)
        said '^User namespaces'
        recorded "$released/$record" | grep '^file' >"$work/as-root"
        recorded "$release/$record" | grep '^file' >"$work/as-maker"
        diff "$work/as-maker" "$work/as-root"
        echo "the same files built"
    }
    expect_output "user namespaces refused: the room made and entered as root, the same files built" "status 0
User namespaces are refused here (unshare failed: Operation not permitted): the clean room is made and entered as root
the same files built" as_root_instead
else
    echo "skipped: user namespaces refused, the room made as root (this user cannot become root without a password)"
fi

# reprotest, last as the longest: the same bytes whatever the build's
# surroundings, the root from the maker's cache.
variations=-fileordering,-user_group,-domain_host,-time
export MAKER_CACHE=$maker_cache
reprotested() {
    # shellcheck disable=SC2016 # the maker's cache, as the build's shell has it
    (cd "$clone" && reprotest --vary="$variations" --store-dir="$work/reprotest" \
        'XDG_CACHE_HOME=$MAKER_CACHE CXX=false CXXFLAGS=-O0 LDFLAGS=-s make release' 'build/release/*') \
        >"$work/reprotest.log" 2>&1 || { tail -n 40 "$work/reprotest.log"; return 1; }
    grep -c '^Making a clean room' "$work/reprotest.log" || :
    find "$rooms" -maxdepth 1 -name '*.tar' ! -name stale.tar ! -name needless.tar | wc -l
    cmp "$release/SHA256SUMS" "$work/reprotest/control/source-root/build/release/SHA256SUMS"
}
expect_output "reprotest over make release: reproduced, from the cached root, as the first release" "0
1" reprotested

expect_output "no path anywhere was run as a command" "" find "$work" "$PWD" -maxdepth 4 -name PWNED

finish_checks
