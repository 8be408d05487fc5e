# Sourced by the scripts that reach Debian's archive for the clean room:
# room.sh, which makes the root the release is built in, linked-sources.sh,
# which fetches the source of what is linked in, and verify.sh. Each asks
# the archives this machine's apt uses, and nothing else, for the Debian
# release of the root, through an apt of its own: its own source list,
# index lists and cache in the user's cache folder, so that apt checks every
# index and file against the archive's signed Release file while the
# machine's own apt setup stays as it was.
# shellcheck shell=bash

# The Debian release every release file is built in, named here only.
debian_release=bookworm

# The machine's Debian entries, "TYPE URI SUITE [OPTION...]" a line: those
# of its own release's suites (RELEASE, RELEASE-updates, RELEASE-security),
# read from its source list and parts in either format, as apt-config finds
# them, so that APT_CONFIG counts. Options kept: signed-by and trusted.
machine_entries() {
    local list parts own settings file source_files=()
    settings=$(apt-config shell list Dir::Etc::sourcelist/f parts Dir::Etc::sourceparts/d)
    eval "$settings"
    own=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
    [[ -n $own ]] || { echo "$0: /etc/os-release names no release of this machine" >&2; return 1; }
    [[ ! -f ${list:-} ]] || source_files+=("$list")
    [[ -z ${parts:-} ]] || for file in "$parts"*.list "$parts"*.sources; do
        [[ ! -f $file ]] || source_files+=("$file")
    done
    [[ ${#source_files[@]} -gt 0 ]] || return 0
    awk -v own="$own" '
        function ours(suite) { return suite == own || suite == own "-updates" || suite == own "-security" }
        function emit(type, uri, suite, options) { if (ours(suite)) print type, uri, suite options }
        FILENAME ~ /\.list$/ && $1 ~ /^deb(-src)?$/ {
            type = $1; options = ""; i = 2
            if ($2 ~ /^\[/) {
                for (; i <= NF; ++i) {
                    word = $i; gsub(/[][]/, "", word)
                    if (word ~ /^(signed-by|trusted)=/) options = options " " word
                    if ($i ~ /\]$/) { ++i; break }
                }
            }
            emit(type, $i, $(i + 1), options)
            next
        }
        function flush(    t, u, s, n, m, k, types, uris, suites) {
            if (stanza_types != "" && enabled != "no") {
                n = split(stanza_types, types, " ")
                m = split(stanza_uris, uris, " ")
                k = split(stanza_suites, suites, " ")
                for (t = 1; t <= n; ++t) for (u = 1; u <= m; ++u) for (s = 1; s <= k; ++s)
                    emit(types[t], uris[u], suites[s], stanza_options)
            }
            stanza_types = stanza_uris = stanza_suites = stanza_options = enabled = ""
        }
        FNR == 1 { flush() }
        FILENAME ~ /\.sources$/ && /^[[:space:]]*$/ { flush(); next }
        FILENAME ~ /\.sources$/ && /^[A-Za-z-]+:/ {
            field = tolower($1); sub(/:$/, "", field); value = $0; sub(/^[^:]*:[[:space:]]*/, "", value)
            if (field == "types") stanza_types = value
            else if (field == "uris") stanza_uris = value
            else if (field == "suites") stanza_suites = value
            else if (field == "enabled") enabled = tolower(value)
            else if (field == "signed-by" && value != "") stanza_options = stanza_options " signed-by=" value
            else if (field == "trusted") stanza_options = stanza_options " trusted=" tolower(value)
        }
        END { flush() }' "${source_files[@]}"
}

# room_sources TYPE [SNAPSHOT_TIME]: the source lines of the root's release,
# of TYPE (deb or deb-src), one for each archive and suite among the
# machine's Debian entries of either type: the same archive, options and
# keys, the suite renamed to the root's release. An archive and suite the
# machine names with both types takes the options of its entry of TYPE,
# since apt refuses one source given two sets of keys. With a time
# (YYYYMMDDTHHMMSSZ), Debian's snapshot archive as it was then, in place
# of each archive.
room_sources() {
    local entries own type uri suite options lines=""
    entries=$(machine_entries)
    own=$(. /etc/os-release && echo "$VERSION_CODENAME")
    [[ -n $entries ]] || { echo "$0: this machine's apt names no archive of Debian $own" >&2; return 1; }
    while read -r type uri suite options; do
        suite=$debian_release${suite#"$own"}
        if [[ -n ${2:-} && $suite == *-security ]]; then
            uri=http://snapshot.debian.org/archive/debian-security/$2/
        elif [[ -n ${2:-} ]]; then
            uri=http://snapshot.debian.org/archive/debian/$2/
        fi
        # Snapshots keep the Release files whose validity ran out long ago.
        [[ -z ${2:-} ]] || options="$options check-valid-until=no"
        options=${options# }
        lines+="$type $uri $suite ${options:+[$options]}"$'\n'
    done <<<"$entries"
    awk -v type="$1" '
        { key = $2 " " $3; options = ""; for (i = 4; i <= NF; ++i) options = options $i " " }
        !(key in chosen) { keys[++count] = key }
        !(key in chosen) || ($1 == type && !(key in typed)) { chosen[key] = options; if ($1 == type) typed[key] = 1 }
        END { for (i = 1; i <= count; ++i) { split(keys[i], part, " "); print type " " chosen[keys[i]] part[1] " " part[2] " main" } }' \
        <<<"${lines%$'\n'}"
}

# The private apt: ARCHIVE_HOME names its folder; archive_apt runs apt-get
# or apt-cache with it, for the root's architecture only.
archive_apt() { # apt-get|apt-cache, arguments...
    local tool=$1 arch
    shift
    arch=$(dpkg --print-architecture)
    "$tool" -q -o "Dir::Etc::sourcelist=$ARCHIVE_HOME/sources.list" -o "Dir::Etc::sourceparts=$ARCHIVE_HOME/parts" \
        -o "Dir::State::lists=$ARCHIVE_HOME/lists" -o "Dir::State::status=$ARCHIVE_HOME/status" \
        -o "Dir::Cache=$ARCHIVE_HOME/cache" -o "Dir::Etc::preferencesparts=$ARCHIVE_HOME/parts" \
        -o "Dir::Etc::preferences=$ARCHIVE_HOME/preferences" -o "APT::Architecture=$arch" \
        -o "APT::Architectures=$arch" -o Acquire::Languages=none \
        -o APT::Sandbox::User=root "$@"
}

# archive_update FOLDER TYPE [SNAPSHOT_TIME]: the private apt in FOLDER,
# its index lists of TYPE (deb: packages, deb-src: sources) fetched for the
# root's release; a list that cannot be had stops it, with apt's words.
archive_update() {
    ARCHIVE_HOME=$1
    mkdir -p "$ARCHIVE_HOME/parts" "$ARCHIVE_HOME/lists/partial" "$ARCHIVE_HOME/cache/archives/partial"
    : >"$ARCHIVE_HOME/status"
    : >"$ARCHIVE_HOME/preferences"
    room_sources "$2" "${3:-}" >"$ARCHIVE_HOME/sources.list"
    if ! archive_apt apt-get update >"$ARCHIVE_HOME/update.log" 2>&1 ||
        grep -q -e '^E: ' -e '^W: Failed to fetch' "$ARCHIVE_HOME/update.log"; then
        echo "$0: the archive's indices for Debian $debian_release cannot be had:" >&2
        grep -e '^E: ' -e '^W: ' "$ARCHIVE_HOME/update.log" >&2 || tail -n 5 "$ARCHIVE_HOME/update.log" >&2
        return 1
    fi
}

# The time of the newest index the private apt holds, as Debian's snapshot
# archive names its times: its archive served every version read from
# these indices from then on, until a newer one replaced it.
archive_time() {
    local dates date seconds newest=0
    dates=$(sed -n 's/^Date: //p' "$ARCHIVE_HOME"/lists/*Release)
    while read -r date; do
        seconds=$(date -u -d "$date" +%s)
        [[ $seconds -le $newest ]] || newest=$seconds
    done <<<"$dates"
    date -u -d "@$newest" +%Y%m%dT%H%M%SZ
}

# dsc_refusal FOLDER DSC: nothing when dscverify finds FOLDER/DSC signed by
# a key of Debian's keyrings (and those the user's devscripts
# configuration adds) and every file it lists whole beside it; else why
# not, in one line.
dsc_refusal() {
    local said
    [[ -f $1/$2 ]] || { echo "no $2"; return; }
    said=$(cd "$1" && dscverify "$2" 2>&1) && return
    awk '/failed signature check:$/ { sub(/^dscverify: /, ""); head = $0; next }
        head && /^gpg: .*(BAD|no valid|[Cc]an.t check|[Nn]o public key|not verified)/ {
            sub(/^gpg: /, ""); print head " " $0; done = 1; exit }
        !head && /^dscverify: |invalid|mismatch/ { sub(/^dscverify: /, ""); print; done = 1; exit }
        END { if (!done) print (head != "" ? head : "dscverify failed") }' <<<"$said"
}
