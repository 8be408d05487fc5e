# Sourced by the tests that need Debian's archive, or a third party's, as a
# machine's apt reads them: stand-in archives served on 127.0.0.1, signed by
# keys made for the test, one of them taken for Debian's archive key.
# shellcheck shell=bash
# shellcheck source=scripts/debian.sh
. "$(dirname "${BASH_SOURCE[0]}")/../scripts/debian.sh"
own=$(. /etc/os-release && echo "$VERSION_CODENAME")
debian_release=$(dpkg-parsechangelog -l "$(dirname "${BASH_SOURCE[0]}")/../debian/changelog" -SDistribution)
architecture=$(dpkg --print-architecture)

# apt_sources FOLDER [LINE...]: apt, through APT_CONFIG, knows only the
# source lines given, kept in FOLDER (and, with --machine first, this
# machine's own sources beside them); the user's cache is FOLDER's: what a
# release fetches comes from there and stays there.
apt_sources() {
    local machine="" settings list parts file
    [[ $1 != --machine ]] || { machine=yes; shift; }
    mkdir -p "$1/parts"
    if [[ -n $machine ]]; then
        settings=$(env -u APT_CONFIG apt-config shell list Dir::Etc::sourcelist/f parts Dir::Etc::sourceparts/d)
        eval "$settings"
        [[ ! -f ${list:-} ]] || cp "$list" "$1/parts/machine.list"
        for file in "${parts:-}"*.list "${parts:-}"*.sources; do [[ ! -f $file ]] || cp "$file" "$1/parts/"; done
    fi
    printf '%s\n' "${@:2}" >"$1/sources.list"
    printf 'Dir::Etc::sourcelist "%s";\nDir::Etc::sourceparts "%s";\n' "$1/sources.list" "$1/parts" >"$1/apt.conf"
    export APT_CONFIG="$1/apt.conf" XDG_CACHE_HOME="$1/cache"
}

# stand_in_key FOLDER: a signing key, which gpg signs with from then on
# (GNUPGHOME), its public key in FOLDER/key.gpg. gpg's home is a temporary
# folder of its own, whatever the depth of FOLDER: gpg-agent's sockets
# live there, where /run/user has no folder for this user, and a socket's
# path holds at most 107 bytes.
stand_in_key() {
    scratch GNUPGHOME
    export GNUPGHOME
    mkdir -p "$1"
    gpg --batch --quiet --passphrase '' --quick-gen-key 'Stand-in <stand-in@example.invalid>' default default never 2>/dev/null
    gpg --batch --export >"$1/key.gpg"
}

# trust_as_debian KEY: the keyring the scripts take for Debian's archive
# key (RACHMONIK_ARCHIVE_KEYRING) is Debian's and KEY, in a folder anyone
# may read, as /usr/share/keyrings is: root's user namespace, in which
# mmdebstrap's apt reads it, is not root outside it, and a build tree in
# root's home is closed to it.
trust_as_debian() {
    local keys
    scratch keys
    cat /usr/share/keyrings/debian-archive-keyring.gpg "$1" >"$keys/archive.gpg"
    chmod -R a+rX "$keys"
    export RACHMONIK_ARCHIVE_KEYRING=$keys/archive.gpg
}

# stand_in_release ARCHIVE SUITE CODENAME ORIGIN [LABEL]: the signed Release
# file (InRelease) of SUITE, the release CODENAME, in the archive in the
# folder ARCHIVE, naming its origin and label, and indices of packages and
# of sources with nothing to install where it has none.
stand_in_release() {
    local dists=$1/dists/$2 index sum size date
    mkdir -p "$dists/main/source" "$dists/main/binary-$architecture"
    [[ -f $dists/main/source/Sources ]] || : >"$dists/main/source/Sources"
    # apt keeps no empty index, and names no archive whose index it lacks.
    sum=$(printf '%064d' 0)
    [[ -f $dists/main/binary-$architecture/Packages ]] ||
        printf 'Package: stand-in\nVersion: 1\nArchitecture: all\nFilename: pool/stand-in_1_all.deb\nSize: 1\nSHA256: %s\nDescription: none\n' \
            "$sum" >"$dists/main/binary-$architecture/Packages"
    date=$(LC_ALL=C date -u -R -d @0)
    {
        printf 'Origin: %s\nLabel: %s\nSuite: %s\nCodename: %s\nDate: %s\nComponents: main\nArchitectures: %s\nSHA256:\n' \
            "$4" "${5:-$4}" "$2" "$3" "$date" "$architecture"
        for index in main/source/Sources "main/binary-$architecture/Packages"; do
            sum=$(sha256sum <"$dists/$index")
            size=$(stat -c %s "$dists/$index")
            echo " ${sum%% *} $size $index"
        done
    } >"$dists/Release"
    gpg --batch --yes --clearsign --output "$dists/InRelease" "$dists/Release"
}

# stand_in_archive FOLDER VERSION: a Debian archive in FOLDER, signed by a
# stand-in key (stand_in_key FOLDER) taken for Debian's, under this
# machine's own release and the build's (debian_release), with no binary package and one source package: a
# small stand-in under the name glibc and VERSION, built by dpkg-source and
# signed. The files of the source package, the .dsc first, in
# stand_in_files.
stand_in_archive() {
    local archive=$1 version=$2 upstream
    upstream=${version%-*}
    upstream=${upstream#*:}
    stand_in_key "$archive"
    trust_as_debian "$archive/key.gpg"
    mkdir -p "$archive/pool/glibc-$upstream/debian/source" "$archive/dists/$debian_release/main/source"
    # shellcheck disable=SC2034 # read by the tests
    stand_in_files="glibc_${version#*:}.dsc
glibc_$upstream.orig.tar.xz
glibc_${version#*:}.debian.tar.xz"
    (
        cd "$archive/pool"
        echo "a stand-in for the GNU C Library's source" >"glibc-$upstream/README"
        tar -cJf "glibc_$upstream.orig.tar.xz" "glibc-$upstream/README"
        echo "3.0 (quilt)" >"glibc-$upstream/debian/source/format"
        printf 'Source: glibc\nMaintainer: Test <test@example.invalid>\n\nPackage: libc6-dev\nArchitecture: any\nDescription: stand-in\n stand-in\n' \
            >"glibc-$upstream/debian/control"
        printf 'glibc (%s) unstable; urgency=medium\n\n  * Stand-in.\n\n -- Test <test@example.invalid>  Thu, 01 Jan 2026 00:00:00 +0000\n' \
            "$version" >"glibc-$upstream/debian/changelog"
        dpkg-source -q -b "glibc-$upstream" >/dev/null 2>&1
        rm -r "glibc-$upstream"
        gpg --batch --yes --clearsign --output "glibc_${version#*:}.dsc.signed" "glibc_${version#*:}.dsc"
        mv "glibc_${version#*:}.dsc.signed" "glibc_${version#*:}.dsc"
        cd "$archive"
        dpkg-scansources pool >"dists/$debian_release/main/source/Sources" 2>/dev/null
    )
    stand_in_release "$archive" "$debian_release" "$debian_release" Debian
    [[ $own == "$debian_release" ]] || stand_in_release "$archive" "$own" "$own" Debian
}

# serve_archive FOLDER: serves FOLDER on 127.0.0.1 until the test ends, or
# stop_serving; its address in archive_address, its log FOLDER.log.
serve_archive() {
    local port=""
    /usr/bin/python3 -u -m http.server --bind 127.0.0.1 --directory "$1" 0 >"$1.log" 2>&1 &
    server=$!
    at_exit kill_quietly "$server"
    for _ in $(seq 50); do
        port=$(sed -n 's/^Serving HTTP on [0-9.]* port \([0-9]*\).*/\1/p' "$1.log")
        [[ -z $port ]] || break
        sleep 0.1
    done
    # shellcheck disable=SC2034 # read by the tests
    archive_address=http://127.0.0.1:$port
}
stop_serving() { kill "$server"; wait "$server" 2>/dev/null || :; }
kill_quietly() { kill "$1" 2>/dev/null; }

