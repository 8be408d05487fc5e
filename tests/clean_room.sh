#!/bin/bash
# Releases are built in a clean room and checked by make verify from a
# clone, as a user does it, in a checkout made for the test, with caches of
# the test's own, from this machine's own apt sources and, before them, a
# stand-in archive serving the C library's source, signed by a key of the
# test's own:
#   - make release makes a Debian root from this machine's own apt sources,
#     builds in it, and records every package of it, the essential ones and
#     the compilers among them, with the commit and the Debian release;
#   - reprotest runs make release twice more, varying the environment
#     (CXX, CXXFLAGS and LDFLAGS set among it), build path, kernel, ASLR,
#     CPU count, home, locale, PATH, time zone and umask: the same bytes as
#     the first, the root taken from the cache, none made;
#   - a release whose exe fails a release check stops, naming it, and
#     leaves the last release as it was; a trial release is marked so;
#   - make verify, from another clone with a cache of its own, refuses a
#     release folder with a file missing, added or garbled, a checkout at
#     another commit, a source archive that is not the commit's, and a
#     recorded version no archive serves, each before building anything;
#     of a release whose zip was changed, with checksums to match, it makes
#     a root of exactly the recorded versions, finds every other file
#     identical, and shows diffoscope's view of the change; a trial
#     release it finds identical.
# Needs root, or sudo without a password; anyone else is told it was
# skipped (status 77). reprotest varies no file order (disorderfs needs
# FUSE), no user (it needs users set up for it), no host name (unshare as
# root) and no clock: apt checks the archive's signed indices against it,
# and a clock months ahead finds them expired.
# Usage: clean_room.sh WORK   (WORK is emptied first and last)
set -euo pipefail
source=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=tests/expect.sh
. "$(dirname "$0")/expect.sh"
# shellcheck source=packaging/archive.sh
. "$source/packaging/archive.sh"
work=$1
runner=$(root_runner --no-prompt)
[[ $runner != none ]] || { echo "skipped: making a clean room needs root, or sudo without a password"; exit 77; }
# In the build tree rather than a temporary folder, so that what a run
# killed at its time limit left is cleared by the next.
rm -rf "$work"
mkdir -p "$work"
removed_at_exit "$work"
# The archives this machine's apt uses, with a stand-in before them that
# serves the C library's source (stand_in_archive) at the version the room
# will link.
unset APT_CONFIG
archive_update "$work/apt-read" deb
policy=$(archive_apt apt-cache policy libc6-dev)
libc_version=$(sed -n 's/^ *Candidate: //p' <<<"$policy")
stand_in_archive "$work/archive" "$libc_version"
serve_archive "$work/archive"
own=$(. /etc/os-release && echo "$VERSION_CODENAME")
entries=$(machine_entries)
lines=()
while read -r type uri suite options; do lines+=("$type ${options:+[$options] }$uri $suite main"); done <<<"$entries"
apt_sources "$work/apt" "deb [trusted=yes] $archive_address/ $own main" "${lines[@]}"
maker_cache=$work/cache
export XDG_CACHE_HOME=$maker_cache

clone=$work/clone
mkdir "$clone"
"$source/packaging/sources.sh" "$clone"
git -C "$clone" init -q
git -C "$clone" add -A
git -C "$clone" -c user.name=test -c user.email=test@example.invalid commit -qm source
commit=$(git -C "$clone" rev-parse HEAD)

# A root cached before the archive's versions moved on, which no release
# may take.
rooms=$maker_cache/rachmonik/rooms
mkdir -p "$rooms"
tar -cf "$rooms/stale.tar" -T /dev/null
echo "zlib1g:amd64 9:9.9-9" >"$rooms/stale.packages"
touch -d '2026-01-01' "$rooms/stale.tar"

door() { # folder, door and variables -> its status, with what it said in WORK/said
    local folder=$1 status=0
    shift
    env -u MAKEFLAGS -u MAKELEVEL make -s -C "$folder" "$@" >"$work/said" 2>&1 || status=$?
    echo "status $status"
}
said() { grep "$@" "$work/said" || :; }
expect_output "make release: done" "status 0" door "$clone" release
expect_output "... in a clean room made from this machine's own apt sources, not in the stale one" \
    "Making a clean room: Debian bookworm with binutils-mingw-w64-i686, cmake, dpkg-dev, g++, g++-mingw-w64-i686-posix, g++-mingw-w64-i686-win32, ninja-build, zip and what they need (log: $XDG_CACHE_HOME/rachmonik/rooms/make.log)
Building in the clean room" said -e '^Making' -e '^Building'
released=$clone/build/release
cp -r "$released" "$work/release"
release=$work/release
files=$(sed 's/^[0-9a-f]*  //' "$release/SHA256SUMS")
record=Rachmonik-2.0.buildinfo
zip=Rachmonik-2.0-win32.zip
offered=$(LC_ALL=C sort <<<"$stand_in_files")
expected=$(printf '%s\n' Rachmonik-2.0-linux-x86_64.tar.gz Rachmonik-2.0-src.tar.gz "$zip" rachmonik_2.0-1_amd64.deb \
    $offered "$record" SHA256SUMS | LC_ALL=C sort)
listing() { find "$1" -mindepth 1 -printf '%P\n' | LC_ALL=C sort; }
expect_output "the release: the archives, the package, the C library's source, the record, the checksums" \
    "$expected" listing "$release"
checked() { (cd "$1" && sha256sum --strict -c SHA256SUMS | grep -vc ': OK$' || :); }
expect_output "... every file as SHA256SUMS says" "0" checked "$release"
field() { sed -n "s/^$1: //p" "$release/$record"; }
fields() {
    field Commit
    field Build-Release
    field Snapshot-Time | grep -Ex '[0-9]{8}T[0-9]{6}Z'
}
time=$(field Snapshot-Time)
expect_output "the record names the commit, the Debian release and the snapshot time" "$commit
Debian GNU/Linux 12 (bookworm)
$time" fields
recorded() { # the record's packages, "PACKAGE:ARCH VERSION" a line
    sed -n '/^Installed-Build-Depends:/,/^[^ ]/s/^ \([^ ]*\) (= \([^)]*\)),*$/\1 \2/p' "$1" | LC_ALL=C sort
}
recorded "$release/$record" >"$work/recorded"
room=$(find "$rooms" -maxdepth 1 -name '*.tar' ! -name stale.tar)
expect_output "the record lists every package of the root, as the root holds it" "" diff "${room%.tar}.packages" "$work/recorded"
# The root's own dpkg database says which packages are essential.
essential=$(tar -xOf "$room" ./var/lib/dpkg/status | awk '/^Package:/ { name = $2 } /^Essential: yes/ { print name }')
needed=$("$source/dependencies.sh" packages)
missing_from_record() {
    local names
    names=$(sed 's/:.*//' "$work/recorded")
    for name in $essential $needed; do grep -qx "$name" <<<"$names" || echo "$name"; done
}
count=$(wc -w <<<"$essential")
expect_output "... the essential packages ($count) and what the build needs, compilers included, among them" \
    "" missing_from_record
dsc=$(head -n 1 <<<"$stand_in_files")
expect_output "the C library's source beside the release: signed and whole" "" dsc_refusal "$release" "$dsc"

# A release check that fails stops the release, and the last release stays.
sed -i '/^KERNEL32.dll VirtualProtect$/d' "$clone/tests/xp_imports.txt"
gate() {
    door "$clone" release TRIAL=1
    said '^release: FAILED'
    diff -r "$release" "$released" && echo "the last release as it was"
}
expect_output "a release whose exe imports what Windows XP lacks stops, naming it, the last release left as it was" "status 2
release: FAILED: imports only what Windows XP SP3 exports: VirtualProtect from KERNEL32.dll is not in tests/xp_imports.txt; before adding it, check that Windows XP SP3's KERNEL32.dll exports it (Microsoft's documented minimum client, MinGW-w64's version guards)
the last release as it was" gate
git -C "$clone" checkout -q tests/xp_imports.txt
expect_output "a trial release" "status 0" door "$clone" release TRIAL=1
trial=$work/trial
cp -r "$released" "$trial"
expected=$(printf '%s\n' Rachmonik-2.0-trial-linux-x86_64.tar.gz Rachmonik-2.0-trial-src.tar.gz Rachmonik-2.0-trial-win32.zip \
    rachmonik_2.0-1~trial_amd64.deb $offered Rachmonik-2.0-trial.buildinfo SHA256SUMS | LC_ALL=C sort)
expect_output "... marked as a trial in every name" "$expected" listing "$trial"

# make verify, from a clone of the same repository, as someone else.
verifier=$work/verifier
git clone -q "$clone" "$verifier"
export XDG_CACHE_HOME=$work/verifier-cache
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
nothing_built() { [[ ! -e $verifier/build/verify ]] && echo "nothing built"; }
refused() { # what, release folder, message
    local folder=$2
    expect_output "$1" "status 2
verify: $3
nothing built" eval 'verify "$folder"; nothing_built'
}
folder=$(altered missing)
rm "$folder/$zip"
refused "a listed file missing: named as missing" "$folder" "$zip, which SHA256SUMS lists, is missing from $folder"
folder=$(altered unlisted)
touch "$folder/Rachmonik-2.0-win64.zip"
refused "a file SHA256SUMS does not list: named" "$folder" "$folder holds Rachmonik-2.0-win64.zip, which SHA256SUMS does not list"
folder=$(altered garbled)
sed -i '2s/  /	/' "$folder/SHA256SUMS"
line=$(sed -n 2p "$folder/SHA256SUMS")
refused "a garbled line of SHA256SUMS: named" "$folder" "line 2 of SHA256SUMS is not a checksum and a file name: $line"
folder=$(altered changed)
printf 'x' >>"$folder/$zip"
refused "a file that fails SHA256SUMS: named" "$folder" "$zip does not match its line in SHA256SUMS"
mkdir -p "$verifier/build/verify"
cp -r "$release" "$verifier/build/verify/download"
expect_output "a release inside build/verify, which verify replaces: refused" "status 2
verify: $verifier/build/verify/download is inside $verifier/build/verify, which verify replaces: put the release elsewhere" \
    verify "$verifier/build/verify/download"
rm -r "$verifier/build/verify"
git -C "$verifier" -c user.name=test -c user.email=test@example.invalid commit -q --allow-empty -m later
later=$(git -C "$verifier" rev-parse HEAD)
refused "a checkout at another commit: both named" "$release" \
    "the release is of commit $commit, but this checkout is at $later: git checkout $commit first"
git -C "$verifier" reset -q --hard "$commit"
folder=$(altered foreign-source)
mkdir "$work/foreign"
tar -xzf "$release/Rachmonik-2.0-src.tar.gz" -C "$work/foreign"
echo "a change" >>"$work/foreign/Rachmonik-2.0-src/README.md"
(cd "$work/foreign" && find Rachmonik-2.0-src -type f | LC_ALL=C sort >members &&
    tar -czf "$folder/Rachmonik-2.0-src.tar.gz" -T members)
resummed "$folder"
refused "a source archive that is not the commit's: the file named" "$folder" \
    "Rachmonik-2.0-src.tar.gz is not commit $commit's source: README.md differs"
folder=$(altered unserved)
sed -i 's/^ zlib1g:amd64 (= [^)]*)/ zlib1g:amd64 (= 9:9.9-9)/' "$folder/$record"
resummed "$folder"
time=$(field Snapshot-Time)
refused "a recorded version no archive serves: named, nothing built, the snapshot archive offered" "$folder" \
    "the release was built with these packages, which the archive no longer serves:
  zlib1g:amd64 9:9.9-9
verify: nothing was built. Debian's snapshot archive keeps every version: make verify RELEASE=$folder SNAPSHOT=$time takes them from it as it was at the release (a later time, if that one lacks some)"

folder=$(altered unsigned-source)
printf 'Format: 3.0 (quilt)\nSource: glibc\nChecksums-Sha256:\n' >"$folder/glibc_2.36-0.dsc"
resummed "$folder"
refused "the C library's source beside a release, signed by no one: refused" "$folder" \
    "the C library's source beside the release is not what Debian signed: glibc_2.36-0.dsc failed signature check: no valid OpenPGP data found."

# What someone who controls the download site would do: another zip, and
# the record and checksums that vouch for it; a file of their own, and the
# package left out. Verified with variables that must not reach the
# rebuild.
deb=rachmonik_2.0-1_amd64.deb
folder=$(altered tampered)
rm "$folder/$deb"
echo "Also run evil.exe." >"$folder/Rachmonik-2.0-news.txt"
mkdir "$work/zip"
(cd "$work/zip" && unzip -q "$folder/$zip" && echo "Also run evil.exe." >>"${zip%.zip}/README.txt" &&
    find . -type f -printf '%P\n' | LC_ALL=C sort | zip -q -X "$folder/$zip.new" -@)
mv "$folder/$zip.new" "$folder/$zip"
sum=$(sha256sum <"$folder/$zip")
size=$(stat -c %s "$folder/$zip")
sed -i "s/^ [0-9a-f]\{64\} [0-9]* $zip\$/ ${sum%% *} $size $zip/" "$folder/$record"
resummed "$folder"
verdicts() { verify "$folder" TRIAL=1 CXXFLAGS=-O0 | grep -e '^status' -e '^identical' -e '^differs' -e '^Making' | sed 's/ (log: .*//'; }
reports=$verifier/build/verify
verdicts_expected() {
    local names
    names=$(printf '%s\n' $files Rachmonik-2.0-news.txt SHA256SUMS | grep -vx "$deb" | LC_ALL=C sort)
    for file in $names "$deb"; do
        case $file in
        "$zip" | "$record" | SHA256SUMS) echo "differs: $file (diffoscope's report: $reports/$file.diffoscope.txt)" ;;
        Rachmonik-2.0-news.txt) echo "differs: $file (not in the rebuild)" ;;
        "$deb") echo "differs: $file (only in the rebuild)" ;;
        *) echo "identical: $file" ;;
        esac
    done
}
expected=$(verdicts_expected)
expect_output "a replaced zip, a file added, the package left out: a root of the recorded versions made, every other file identical, each difference named" \
    "status 2
Making a clean room: Debian bookworm with binutils-mingw-w64-i686, cmake, dpkg-dev, g++, g++-mingw-w64-i686-posix, g++-mingw-w64-i686-win32, ninja-build, zip and what they need
$expected" verdicts
pinned=$(find "$XDG_CACHE_HOME/rachmonik/rooms" -maxdepth 1 -name '*.packages')
expect_output "... the root it made holds exactly the recorded versions" "" diff "$pinned" "$work/recorded"
on_screen() { # the indented lines verify showed of a file's report
    awk -v file="$1" '$0 ~ "^differs: " file " " { on = 1; next } on && /^    / { sub(/^    /, ""); print; next } { on = 0 }' "$work/said"
}
expected=$(head -n 30 "$reports/$zip.diffoscope.txt")
expect_output "... diffoscope's report of the zip: its first lines on screen" "$expected" on_screen "$zip"
expect_output "... and the whole of it in its file, showing the changed text" "1" \
    grep -c -F "│ -Also run evil.exe." "$reports/$zip.diffoscope.txt"

# A recorded version older than the archive's newest, where the archive
# serves both (the point release's beside a security update, say): the
# root verify makes holds exactly the older one.
older_served() { # "PACKAGE:ARCH VERSION": a recorded package at another version the archive serves
    local names offered
    names=$(sed 's/:.*//' "$work/recorded")
    # shellcheck disable=SC2086 # one package a word
    offered=$(archive_apt apt-cache madison $names | awk -F'|' '{ gsub(/ /, "", $1); gsub(/ /, "", $2); print $1, $2 }')
    awk 'NR == FNR { versions[$1] = versions[$1] " " $2; next }
        { name = $1; sub(/:.*/, "", name); n = split(versions[name], offered, " ")
          for (i = 1; i <= n; ++i) if (offered[i] != $2) { print $1, offered[i]; exit } }' \
        <(printf '%s\n' "$offered") "$work/recorded"
}
older=$(older_served)
if [[ -n $older ]]; then
    folder=$(altered older)
    awk -v package="${older% *}" -v version="${older#* }" '$1 == package && $2 == "(=" { sub(/\(= [^)]*\)/, "(= " version ")") } { print }' \
        "$release/$record" >"$folder/$record"
    resummed "$folder"
    recorded "$folder/$record" >"$work/older.packages"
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
verify: every file of the release in $trial is identical to its rebuild from commit $commit" trial_verified

# reprotest, last as the longest: the same bytes whatever the build's
# surroundings, the root from the maker's cache.
variations=-fileordering,-user_group,-domain_host,-time
reprotested() {
    (cd "$clone" && reprotest --vary="$variations" --store-dir="$work/reprotest" \
        "XDG_CACHE_HOME=$maker_cache CXX=false CXXFLAGS=-O0 LDFLAGS=-s make release" 'build/release/*') \
        >"$work/reprotest.log" 2>&1 || { tail -n 40 "$work/reprotest.log"; return 1; }
    grep -c '^Making a clean room' "$work/reprotest.log" || :
    find "$rooms" -maxdepth 1 -name '*.tar' ! -name stale.tar | wc -l
    cmp "$release/SHA256SUMS" "$work/reprotest/control/source-root/build/release/SHA256SUMS"
}
expect_output "reprotest over make release: reproduced, from the cached root, as the first release" "0
1" reprotested


finish_checks
