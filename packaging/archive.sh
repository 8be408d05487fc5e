# Sourced by what reaches Debian's archive: room.sh, roots.sh,
# linked-sources.sh, verify.sh and dependencies.sh. apt itself reads the
# machine's sources (APT_CONFIG counts); of the archives they name,
# Debian's are those whose Release file Debian's archive key signs,
# whatever a Release file says of itself. Each private apt keeps lists,
# state and cache in a folder of its own, so the machine's apt stays as it
# was, and trusts no key but the one each of its source lines names.
# shellcheck shell=bash

# What apt and the other tools print is read in their untranslated words.
export LC_ALL=C

# The Debian release every release file is built in, named here only.
debian_release=bookworm
room_arch=$(dpkg --print-architecture)

own_release() {
    local own
    own=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
    [[ -n $own ]] || { echo "$0: /etc/os-release names no release of this machine" >&2; return 1; }
    echo "$own"
}

# The keyring that signs Debian's archives, and the Release files that
# Debian's snapshot archive keeps of them: debian-archive-keyring's, or the
# one RACHMONIK_ARCHIVE_KEYRING names (the tests' stand-in Debian is signed
# by a key of their own). It goes into source lines, so it is a plain path.
archive_keyring() {
    local keyring=${RACHMONIK_ARCHIVE_KEYRING:-/usr/share/keyrings/debian-archive-keyring.gpg}
    if [[ ! $keyring =~ ^/[A-Za-z0-9._/+-]+$ || ! -f $keyring ]]; then
        echo "$0: no keyring of Debian's archive at $keyring" >&2
        return 1
    fi
    echo "$keyring"
}

# private_apt FOLDER apt-get|apt-cache ARGUMENT...: for the room's
# architecture, with the sources of FOLDER/sources.list; whatever the
# machine's apt allows itself, it takes nothing that a key its source line
# names does not sign.
private_apt() {
    local home=$1 tool=$2
    shift 2
    "$tool" -q -o "Dir::Etc::sourcelist=$home/sources.list" -o "Dir::Etc::sourceparts=$home/parts" \
        -o "Dir::Etc::preferences=$home/preferences" -o "Dir::Etc::preferencesparts=$home/parts" \
        -o "Dir::Etc::trusted=$home/trusted.gpg" -o "Dir::Etc::trustedparts=$home/parts" \
        -o Acquire::AllowInsecureRepositories=false -o Acquire::AllowWeakRepositories=false \
        -o Acquire::AllowDowngradeToInsecureRepositories=false -o APT::Get::AllowUnauthenticated=false \
        -o "Dir::State::lists=$home/lists" -o "Dir::State::status=$home/status" -o "Dir::Cache=$home/cache" \
        -o "APT::Architecture=$room_arch" -o "APT::Architectures=$room_arch" \
        -o Acquire::Languages=none -o APT::Sandbox::User=root "$@"
}

# private_home FOLDER: FOLDER made ready for private_apt, its sources
# still to be written.
private_home() {
    mkdir -p "$1/parts" "$1/lists/partial" "$1/cache"
    : >"$1/status"
    : >"$1/preferences"
}

# debian_archives FOLDER: "URI CODENAME LABEL" of each archive whose
# packages the machine's apt reads, whatever suite name its sources use,
# that Debian's archive key signs, as a private apt in FOLDER finds it
# when it trusts that key alone. One out of reach, or signed by another
# key, is left out: what counts is whether Debian's own were fetched.
debian_archives() {
    local keyring keyring_sum home named uri suite
    keyring=$(archive_keyring)
    # Its lists are kept only while the key is the same: apt keeps the
    # last good index of an archive whose new one it refuses.
    keyring_sum=$(sha256sum <"$keyring")
    home=$1/${keyring_sum:0:16}
    private_home "$home"
    # The machine's sources, read without its lists or caches, which apt
    # would otherwise load.
    mkdir -p "$1/none/partial"
    # shellcheck disable=SC2016 # apt's own fields, not the shell's
    named=$(apt-get -o "Dir::State::lists=$1/none" -o Dir::Cache::pkgcache= -o Dir::Cache::srcpkgcache= \
        indextargets --no-release-info --format '$(REPO_URI) $(RELEASE)' 'Identifier: Packages')
    named=$(LC_ALL=C sort -u <<<"$named")
    while read -r uri suite; do
        # The machine's words reach a source line only as a URI and a suite.
        [[ $uri =~ ^[a-z][a-z0-9+.-]*://[^][:space:]]+$ && $suite =~ ^[A-Za-z0-9][A-Za-z0-9._-]*$ ]] || continue
        echo "deb [signed-by=$keyring] $uri $suite main"
    done <<<"$named" >"$home/sources.list"
    private_apt "$home" apt-get update >"$1/update.log" 2>&1 || :
    # shellcheck disable=SC2016 # apt's own fields, not the shell's
    named=$(private_apt "$home" apt-get indextargets --format '$(REPO_URI) $(CODENAME) $(LABEL)' 'Origin: Debian' 'Identifier: Packages')
    LC_ALL=C sort -u <<<"$named"
}

# room_sources FOLDER [SNAPSHOT_TIME]: source lines for each of Debian's
# archives of the machine's release and its -updates and -security suites
# (debian_archives FOLDER), for that suite of the room's release, signed by
# Debian's archive key; with a time, Debian's snapshot archive as it was
# then.
room_sources() {
    local own keyring archives uri codename label options lines=""
    own=$(own_release)
    keyring=$(archive_keyring)
    [[ -z ${2:-} || $2 =~ ^[0-9]{8}T[0-9]{6}Z$ ]] || { echo "$0: $2 is no time of Debian's snapshot archive" >&2; return 1; }
    archives=$(debian_archives "$1")
    archives=$(awk -v own="$own" '$2 == own || $2 == own "-updates" || $2 == own "-security"' <<<"$archives")
    [[ -n $archives ]] || {
        echo "$0: this machine's apt names no archive of Debian $own that Debian's archive key ($keyring) signs" >&2
        grep -e '^E: ' -e '^W: ' "$1/update.log" >&2 || :
        return 1
    }
    while read -r uri codename label; do
        options="signed-by=$keyring"
        if [[ -n ${2:-} ]]; then
            uri=debian
            [[ $label != Debian-Security ]] || uri=debian-security
            uri=http://snapshot.debian.org/archive/$uri/$2/
            # Snapshots keep the Release files whose validity ran out long ago.
            options="check-valid-until=no $options"
        fi
        lines+="deb [$options] $uri $debian_release${codename#"$own"} main"$'\n'
    done <<<"$archives"
    awk '!seen[$0]++' <<<"${lines%$'\n'}"
}

# archive_update FOLDER [SNAPSHOT_TIME]: a private apt in FOLDER of the
# room's sources, its indices fetched, or a stop with apt's words.
archive_update() {
    private_home "$1"
    room_sources "$(dirname "$1")/machine" "${2:-}" >"$1/sources.list"
    archive_fetch "$1"
}
# Its status is apt's alone, so it may be called as a condition.
archive_fetch() {
    # shellcheck disable=SC2310 # one command, whose status is apt's
    if private_apt "$1" apt-get update >"$1/update.log" 2>&1 && ! grep -q -e '^E: ' -e '^W: Failed' "$1/update.log"; then
        return 0
    fi
    echo "$0: the archive's indices for Debian $debian_release cannot be had:" >&2
    grep -e '^E: ' -e '^W: ' "$1/update.log" >&2 || tail -n 5 "$1/update.log" >&2
    return 1
}

# archive_time FOLDER: the newest index's time, as Debian's snapshot archive
# names its times: it serves every version read from them from then on.
archive_time() {
    local dates date seconds newest=0
    dates=$(sed -n 's/^Date: //p' "$1"/lists/*Release)
    while read -r date; do
        seconds=$(date -u -d "$date" +%s)
        [[ $seconds -le $newest ]] || newest=$seconds
    done <<<"$dates"
    date -u -d "@$newest" +%Y%m%dT%H%M%SZ
}
