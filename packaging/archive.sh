# Sourced by what reaches Debian's archive: room.sh, linked-sources.sh,
# verify.sh and dependencies.sh. Apt itself reads the machine's sources
# (APT_CONFIG counts) and says, by their signed Release files, which are
# Debian's. Each private apt keeps lists, state and cache in a folder of its
# own, so the machine's apt stays as it was, and trusts the keys the
# machine's apt trusts (Dir::Etc::Trusted, TrustedParts), as mmdebstrap does.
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

# private_apt FOLDER apt-get|apt-cache ARGUMENT...: for the room's architecture,
# with the sources of FOLDER/sources.list where it holds one, else the machine's.
private_apt() {
    local home=$1 tool=$2 own_sources=()
    shift 2
    [[ ! -f $home/sources.list ]] || own_sources=(-o "Dir::Etc::sourcelist=$home/sources.list"
        -o "Dir::Etc::sourceparts=$home/parts" -o "Dir::Etc::preferences=$home/preferences"
        -o "Dir::Etc::preferencesparts=$home/parts")
    "$tool" -q "${own_sources[@]}" -o "Dir::State::lists=$home/lists" -o "Dir::State::status=$home/status" \
        -o "Dir::Cache=$home/cache" -o "APT::Architecture=$room_arch" -o "APT::Architectures=$room_arch" \
        -o Acquire::Languages=none -o APT::Sandbox::User=root "$@"
}

# debian_archives APT...: "URI CODENAME LABEL" of each Debian archive that APT
# reads, by the Origin of its Release file, whatever suite name the sources
# use, so that no third party's archive passes for one.
debian_archives() {
    local targets
    # shellcheck disable=SC2016 # apt's own fields, not the shell's
    targets=$("$@" indextargets --format '$(REPO_URI) $(CODENAME) $(LABEL)' 'Origin: Debian' 'Identifier: Packages')
    LC_ALL=C sort -u <<<"$targets"
}

# room_sources FOLDER TYPE [SNAPSHOT_TIME]: source lines of TYPE for each of
# the machine's Debian archives of its release and its -updates and
# -security suites (read through a private apt in FOLDER), for that suite of
# the room's release; with a time, Debian's snapshot archive as it was then.
room_sources() {
    local own archives uri codename label lines=""
    own=$(own_release)
    mkdir -p "$1/lists/partial" "$1/cache"
    : >"$1/status"
    # One archive out of reach, a third party's too, fails the update: what
    # counts is whether Debian's own were fetched.
    private_apt "$1" apt-get -o Acquire::IndexTargets::deb-src::Sources::DefaultEnabled=false update \
        >"$1/update.log" 2>&1 || :
    archives=$(debian_archives private_apt "$1" apt-get)
    archives=$(awk -v own="$own" '$2 == own || $2 == own "-updates" || $2 == own "-security"' <<<"$archives")
    [[ -n $archives ]] || {
        echo "$0: this machine's apt names no archive of Debian $own" >&2
        grep -e '^E: ' -e '^W: ' "$1/update.log" >&2 || :
        return 1
    }
    while read -r uri codename label; do
        if [[ -n ${3:-} ]]; then
            uri=debian
            [[ $label != Debian-Security ]] || uri=debian-security
            # Snapshots keep the Release files whose validity ran out long ago.
            uri="[check-valid-until=no] http://snapshot.debian.org/archive/$uri/$3/"
        fi
        lines+="$2 $uri $debian_release${codename#"$own"} main"$'\n'
    done <<<"$archives"
    awk '!seen[$0]++' <<<"${lines%$'\n'}"
}

# archive_update FOLDER TYPE [SNAPSHOT_TIME]: a private apt in FOLDER of the
# room's sources, its indices of TYPE fetched, or a stop with apt's words.
archive_update() {
    archive_sources "$@"
    archive_fetch "$1"
}
archive_sources() {
    mkdir -p "$1/parts" "$1/lists/partial" "$1/cache"
    : >"$1/status"
    : >"$1/preferences"
    room_sources "$(dirname "$1")/machine" "$2" "${3:-}" >"$1/sources.list"
}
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

# signed_text FILE: what the signature of a clearsigned FILE covers, armour
# taken off; nothing where FILE holds more than that one signed message.
signed_text() {
    awk 'NR == 1 && $0 != "-----BEGIN PGP SIGNED MESSAGE-----" { bad = 1; exit }
        /^-----BEGIN PGP SIGNED MESSAGE-----$/ { if (++messages > 1) { bad = 1; exit } next }
        !body { body = ($0 == ""); next }
        /^-----BEGIN PGP SIGNATURE-----$/ { signature = 1 }
        signature { last = $0; next }
        { sub(/^- /, ""); text = text $0 "\n" }
        END { if (!bad && last == "-----END PGP SIGNATURE-----") printf "%s", text }' "$1"
}

# dsc_files TEXT: "SHA256  NAME" of each file the signed text of a .dsc lists.
dsc_files() {
    awk '/^Checksums-Sha256:/ { on = 1; next } on && /^ / { print $1 "  " $3; next } { on = 0 }' <<<"$1"
}

# dsc_refusal FOLDER DSC SOURCE [VERSION]: nothing when FOLDER/DSC is the
# source package SOURCE (at VERSION) as Debian signed it, whole (dscverify),
# and nothing but that signed message; else why not, in one line.
dsc_refusal() {
    local said text field
    [[ -f $1/$2 ]] || { echo "no $2"; return; }
    if ! said=$(cd "$1" && dscverify "$2" 2>&1); then
        awk '/failed signature check:$/ { sub(/^dscverify: /, ""); head = $0; next }
            head && /^gpg: .*(BAD|no valid|[Cc]an.t check|[Nn]o public key|not verified)/ {
                sub(/^gpg: /, ""); print head " " $0; done = 1; exit }
            !head && /^dscverify: |invalid|mismatch/ { sub(/^dscverify: /, ""); print; done = 1; exit }
            END { if (!done) print (head != "" ? head : "dscverify failed") }' <<<"$said"
        return
    fi
    text=$(signed_text "$1/$2")
    [[ -n $text ]] || { echo "$2 holds more than the one message its signature covers"; return; }
    field=$(sed -n 's/^Source: //p' <<<"$text")
    [[ $field == "$3" ]] || { echo "$2 is the source of ${field:-no package}, not of $3"; return; }
    field=$(sed -n 's/^Version: //p' <<<"$text")
    [[ -z ${4:-} || $field == "$4" ]] || echo "$2 is version $field of $3, not $4"
}
