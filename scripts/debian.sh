# Sourced by release.sh and verify.sh: a release built as Debian's build
# daemons build a package, from Debian's archive as the machine's apt reads
# it, where Debian's archive key signs it, whatever a Release file says.
# shellcheck shell=bash
set -euo pipefail
# Tools' words are read untranslated; the usual modes, whatever the umask,
# as a cache its group may write is refused.
export LC_ALL=C
umask 022
me=${0##*/}
me=${me%.sh}
architecture=$(dpkg --print-architecture)
# stop MESSAGE: the script stops, saying why, the message escaped.
stop() { printf '%s: ' "$me" >&2 && escaped "$*" >&2 && echo >&2 && exit 1; }
# shellcheck disable=SC2034 # verify.sh reads it
package_form='^[a-z0-9][a-z0-9.+-]+(:[a-z0-9-]+)?$'
version_form='^([0-9]+:)?[A-Za-z0-9][A-Za-z0-9.+~-]*$'
file_form='^[A-Za-z0-9][A-Za-z0-9._+~-]*$'

# target_release COMMIT: the Debian release COMMIT is built in, in
# $debian_release: the one its debian/changelog names, as Debian's
# packages name theirs. (Of the checkout in $top, as the functions below.)
target_release() {
    # shellcheck disable=SC2154 # the caller's checkout
    debian_release=$(git -C "$top" show "$1:debian/changelog" | dpkg-parsechangelog -l- -SDistribution)
    [[ $debian_release =~ ^[a-z]+$ ]] || stop "the changelog of $1 names no release of Debian, but $debian_release"
}

# sbuild maps a build's users to this user's subordinate ids, in user
# namespaces, which Debian allows by default.
can_build() {
    local said user
    user=$(id -un)
    said=$(unshare --user --map-root-user true 2>&1) ||
        stop "user namespaces are refused here (${said##*: }): enable them (sysctl kernel.unprivileged_userns_clone=1 user.max_user_namespaces=15000)"
    ! getsubids "$user" >/dev/null 2>&1 || ! getsubids -g "$user" >/dev/null 2>&1 || return 0
    stop "$user has no subordinate ids, which sbuild maps the build to: have an administrator give them some (usermod --add-subuids 100000-165535 --add-subgids 100000-165535 $user)"
}

# open_cache: ~/.cache/rachmonik in $cache, by its real path, locked: one
# release or verify at a time uses it. It is taken on its word, so one
# holding a link, or anything another user owns or its group or others may
# write, is refused; and so is one in a folder others could swap it in: each
# above it must be root's or this user's, and others may write it only where
# it is sticky.
open_cache() {
    local open="" lock folder
    cache=${XDG_CACHE_HOME:-$HOME/.cache}/rachmonik
    # A link on the way leads where its owner likes: it too must be root's
    # or this user's, before anything is made through it.
    folder=$cache
    while [[ -z $open && $folder == /?* ]]; do
        [[ ! -L $folder ]] || open=$(find "$folder" -maxdepth 0 ! -user 0 ! -user "$EUID" -printf "%p, %u's, mode %m\n")
        folder=$(dirname "$folder")
    done
    [[ -z $open ]] || stop "refusing the cache $cache: $open: it must be this user's alone, in folders no one else may change"
    mkdir -p "$cache/roots"
    cache=$(realpath -e "$cache")
    # A link's own mode, 777, refuses it too.
    open=$(find "$cache" \( ! -user "$EUID" -o -perm /022 \) -printf "%p, %u's, mode %m\n" -quit)
    folder=$cache
    while [[ -z $open && $folder != / ]]; do
        folder=$(dirname "$folder")
        open=$(find "$folder" -maxdepth 0 \( \( ! -user 0 ! -user "$EUID" \) -o \( -perm /022 ! -perm -1000 \) \) -printf "%p, %u's, mode %m\n")
    done
    [[ -z $open ]] || stop "refusing the cache $cache: $open: it must be this user's alone, in folders no one else may change"
    exec {lock}>>"$cache/lock"
    flock -n "$lock" && return
    echo "Waiting for another release or verify, which uses $cache"
    flock "$lock"
}

# private_apt HOME apt-get|apt-cache ARGUMENT...: apt of HOME's sources,
# lists and cache alone, taking nothing that the key a source line names
# does not sign, whatever the machine's apt allows.
private_apt() {
    local home=$1
    mkdir -p "$home/parts" "$home/lists/partial"
    touch "$home/status"
    "$2" -q -o "Dir::Etc::sourcelist=$home/sources.list" -o "Dir::Etc::sourceparts=$home/parts" \
        -o "Dir::Etc::preferences=$home/parts/none" -o "Dir::Etc::preferencesparts=$home/parts" \
        -o "Dir::Etc::trusted=$home/parts/none" -o "Dir::Etc::trustedparts=$home/parts" \
        -o Acquire::AllowInsecureRepositories=false -o Acquire::AllowWeakRepositories=false \
        -o Acquire::AllowDowngradeToInsecureRepositories=false -o APT::Get::AllowUnauthenticated=false \
        -o "Dir::State::lists=$home/lists" -o "Dir::State::status=$home/status" -o "Dir::Cache=$home/cache" \
        -o Acquire::Languages=none -o APT::Sandbox::User=root -o "APT::Architectures=$architecture" "${@:3}"
}
apt_words() { # SAID: what apt said of its failures, on one line
    local words
    words=$(grep -E '^(E|W|Err):' <<<"$1" || :)
    echo "${words//$'\n'/; }"
}

# archive_lines [SNAPSHOT]: a "deb" line for each of Debian's archives of
# debian_release, -updates and -security, from those suites of the machine's
# release its apt reads that Debian's key (or RACHMONIK_ARCHIVE_KEYRING, the
# tests' stand-in) signs, bound to it; with a time, Debian's snapshot archive.
archive_lines() {
    local home=$cache/apt/machine own named uri suite label keyring
    keyring=${RACHMONIK_ARCHIVE_KEYRING:-/usr/share/keyrings/debian-archive-keyring.gpg}
    [[ $keyring =~ ^/[A-Za-z0-9._/+-]+$ && -f $keyring ]] || stop "no keyring of Debian's archive at $keyring"
    [[ -z ${1:-} || $1 =~ ^[0-9]{8}T[0-9]{6}Z$ ]] || stop "SNAPSHOT=$1 is no time of Debian's snapshot archive, such as 20261217T000000Z"
    own=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
    mkdir -p "$home/none/partial"
    # shellcheck disable=SC2016 # apt's own fields, not the shell's
    named=$(apt-get -o "Dir::State::lists=$home/none" -o Dir::Cache::pkgcache= -o Dir::Cache::srcpkgcache= \
        indextargets --no-release-info --format '$(REPO_URI) $(RELEASE)' 'Identifier: Packages' | sort -u)
    # The machine's words reach a source line only as a URI and a suite.
    while read -r uri suite; do
        [[ ! $uri =~ ^[a-z][a-z0-9+.-]*://[^][:space:]]+$ || ! $suite =~ ^[A-Za-z0-9][A-Za-z0-9._-]*$ ]] ||
            echo "deb [signed-by=$keyring] $uri $suite main"
    done <<<"$named" >"$home/sources.list"
    rm -rf "$home/lists"
    # shellcheck disable=SC2310 # what apt fetched is what counts
    private_apt "$home" apt-get update >"$home/update.log" 2>&1 || :
    # shellcheck disable=SC2016 # apt's own fields, not the shell's
    named=$(private_apt "$home" apt-get indextargets --format '$(REPO_URI) $(CODENAME) $(LABEL)' 'Identifier: Packages')
    named=$(awk -v own="$own" '$2 == own || $2 == own "-updates" || $2 == own "-security"' <<<"$named" | sort -u)
    [[ -n $own && -n $named ]] || stop "this machine's apt reads no archive of Debian $own that Debian's key ($keyring) signs"
    while read -r uri suite label; do
        suite=$debian_release${suite#"$own"}
        [[ -z ${1:-} ]] && echo "deb [signed-by=$keyring] $uri $suite main" && continue
        [[ $label == Debian-Security ]] && uri=debian-security || uri=debian
        # A snapshot's Release files ran out of validity long ago.
        echo "deb [check-valid-until=no signed-by=$keyring] http://snapshot.debian.org/archive/$uri/$1/ $suite main"
    done <<<"$named"
}

# archive_of LINES: in $archive, the private apt of those archives and their
# sources, its indices fetched anew, as apt keeps an index it fails to fetch
# again. A source index the archive lacks is no failure: it serves no source.
archive_of() {
    local key odd
    key=$(sha256sum <<<"$1")
    archive=$cache/apt/${key:0:16}
    mkdir -p "$archive"
    printf '%s\n' "$1" "${1//deb /deb-src }" >"$archive/sources.list"
    rm -rf "$archive/lists"
    # shellcheck disable=SC2310 # its failures are read below
    private_apt "$archive" apt-get update >"$archive/update.log" 2>&1 || :
    odd=$(grep -E '^(E|W): ' "$archive/update.log" | grep -v -e '/source/Sources[^ ]*  404 ' -e '^E: Some index files' || :)
    odd=$(apt_words "$odd")
    [[ -z $odd ]] || stop "the archive's indices cannot be had: $odd"
}

build_depends() { # DSC: the packages its Build-Depends names, comma separated
    perl -MDpkg::Control -MDpkg::Deps -e '$dsc = Dpkg::Control->new(type => CTRL_PKG_SRC); $dsc->load($ARGV[0]);
        print join(",", map { $_->{package} } deps_parse($dsc->{"Build-Depends"}, build_dep => 1, reduce_restrictions => 1)->get_deps)' "$1"
}

# source_package COMMIT OUT [trial]: rachmonik's source package of COMMIT in
# OUT, each file as git stores it, whatever the builder's git settings: the
# .orig.tar.gz by git archive, naming the commit, without debian/, which
# dpkg-source packs as the .debian.tar.xz.
source_package() {
    local version upstream tree git=(git -C "$top" -c core.attributesFile=/dev/null -c core.autocrlf=false
        -c core.eol=lf -c tar.umask=0022 archive)
    version=$(git -C "$top" show "$1:debian/changelog" | dpkg-parsechangelog -l- -SVersion)
    [[ -z ${3:-} ]] || version=${version%-*}~trial-${version##*-}
    upstream=${version%-*}
    scratch tree
    "${git[@]}" --prefix="rachmonik-$upstream/" "$1" | gzip -9n >"$tree/rachmonik_$upstream.orig.tar.gz"
    tar -C "$tree" -xzf "$tree/rachmonik_$upstream.orig.tar.gz"
    "${git[@]}" --prefix="rachmonik-$upstream/debian/" "$1:debian" | tar -C "$tree" -xf -
    [[ -z ${3:-} ]] || sed -i "1s/([^)]*)/($version)/" "$tree/rachmonik-$upstream/debian/changelog"
    (cd "$tree/rachmonik-$upstream" && dpkg-source --threads-max=1 -b .) >/dev/null
    mv "$tree"/rachmonik_* "$2/"
}

# root VARIANT INCLUDE: the path of a root of mmdebstrap's VARIANT of
# $archive holding INCLUDE ("NAME" or "NAME=VERSION", comma separated) and
# what they need, no program setuid or setgid, kept in the cache, named by
# how it is made and from which index, and used again while its bytes are
# as made. The newest two stay.
root() {
    local key kept making subgid status=0 options
    # shellcheck disable=SC2016 # $1 is the root, as mmdebstrap's hooks get it
    options=(--mode=unshare --format=tar --variant="$1" --include="$2" --aptopt='Acquire::Languages "none"'
        --aptopt='APT::Sandbox::User "root"' --customize-hook='find "$1" -xdev -type f -perm /6000 -exec chmod ug-s {} +')
    key=$(printf '%s\n' "${options[@]}" | cat - "$archive/sources.list" "$archive"/lists/*_Packages* | sha256sum)
    kept=$cache/roots/${key:0:16}
    if [[ -f $kept.sha256 ]] && (cd "$cache/roots" && sha256sum --quiet --strict -c "${kept##*/}.sha256") >/dev/null 2>&1; then
        touch "$kept.tar" && echo "$kept.tar" && return
    fi
    [[ ! -f $kept.sha256 ]] || echo "Refusing the cached root $kept.tar: its bytes are not those it was made with" >&2
    rm -f "$kept".*
    # Made in a folder only mmdebstrap's namespace root (its group) may pass
    # besides this user, as the root's /tmp is anyone's to write.
    scratch making
    subgid=$(id -un)
    subgid=$(getsubids -g "$subgid")
    read -r _ _ subgid _ <<<"$subgid"
    unshare --map-root-user --map-groups="$subgid,1,1" chgrp 1 "$making"
    chmod 710 "$making"
    echo "Making a root of Debian $debian_release for the build (log: $cache/roots/make.log)" >&2
    TMPDIR=$making mmdebstrap "${options[@]}" "$debian_release" "$kept.new" - <"$archive/sources.list" \
        >"$cache/roots/make.log" 2>&1 || status=$?
    [[ $status -eq 0 ]] || { tail -n 20 "$cache/roots/make.log" >&2; rm -f "$kept.new"; stop "mmdebstrap could not make the root"; }
    mv "$kept.new" "$kept.tar"
    (cd "$cache/roots" && sha256sum "${kept##*/}.tar" >"${kept##*/}.sha256")
    find "$cache/roots" -name '*.tar' -printf '%T@ %f\n' | sort -rn | tail -n +3 |
        while read -r _ old; do rm -f "$cache/roots/${old%.tar}".*; done
    echo "$kept.tar"
}

# sbuild_build DSC ROOT OUT LOG: DSC built by sbuild in a copy of ROOT, into
# OUT: without network, nothing of the caller's environment or settings.
sbuild_build() {
    local home
    scratch home
    echo '1;' >"$home/config.pl"
    echo "Building ${1##*/} with sbuild (log: $4)"
    (cd "$3" && env -i PATH="$PATH" HOME="$home" SBUILD_CONFIG="$home/config.pl" sbuild --chroot-mode=unshare \
        --chroot="$2" --dist="$debian_release" --nolog --build-path=/build/rachmonik --no-apt-update \
        --no-apt-upgrade --no-apt-distupgrade --no-run-lintian --no-run-piuparts --no-run-autopkgtest "$1") >"$4" 2>&1 ||
        { tail -n 20 "$4" >&2; stop "sbuild could not build the package (log: $4)"; }
}

linked_libc() { # DEB: the version of glibc its Built-Using names
    local fields
    fields=$(dpkg-deb -f "$1" Built-Using)
    sed -n 's/.*glibc (= \([^)]*\)).*/\1/p' <<<"$fields"
}

# libc_source VERSION OUT: glibc's source package at VERSION into OUT, as apt
# fetches it against the signed index, its files named. Where the archive
# does not have it, it says so on standard error; any other failure of apt
# stops the script, in apt's words.
libc_source() {
    local said fetched file status=0
    [[ $1 =~ $version_form ]] || stop "$1 is no version of glibc"
    scratch fetched
    # shellcheck disable=SC2310 # one command, whose status is apt's
    said=$(cd "$fetched" && private_apt "$archive" apt-get source --download-only "glibc=$1" 2>&1) || status=$?
    if [[ $status -ne 0 && $said =~ (Can not find version|Unable to find a source package|put some .deb-src. URIs) ]]; then
        echo "$me: the archive does not serve the source of glibc $1, which the program links" >&2
        return
    fi
    [[ $status -eq 0 ]] || { said=$(apt_words "$said"); stop "apt could not fetch glibc's source: $said"; }
    for file in "$fetched"/*; do
        [[ -f $file && ${file##*/} =~ $file_form ]] || stop "apt left ${file##*/}"
        cp "$file" "$2/"
        echo "${file##*/}"
    done
}

# sums FOLDER: SHA256SUMS of what every builder makes byte for byte: all but
# the .buildinfo and .changes, which carry the builder's date.
sums() {
    (cd "$1" && find . -maxdepth 1 -type f ! -name '*.buildinfo' ! -name '*.changes' ! -name 'SHA256SUMS*' -printf '%P\0' |
        sort -z | xargs -0 sha256sum) >"$1/SHA256SUMS.new"
    mv "$1/SHA256SUMS.new" "$1/SHA256SUMS"
}
