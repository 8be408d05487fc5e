# Sourced by the shell checks. Each check prints "ok: WHAT" or "FAILED: WHAT"
# with what it found; finish_checks exits 1 if any failed. A command that
# fails outside a check stops the test, as in every script here.
# shellcheck shell=bash
# shellcheck source=cmake/common.sh
. "$(dirname "${BASH_SOURCE[0]}")/../cmake/common.sh"
# archive.sh reads what tools print in the C locale; the checks keep the
# test's own.
test_locale=${LC_ALL-}
# shellcheck source=packaging/archive.sh
. "$(dirname "${BASH_SOURCE[0]}")/../packaging/archive.sh"
if [[ -n $test_locale ]]; then LC_ALL=$test_locale; else unset LC_ALL; fi
failures=0

# A command that stops the test outside a check says where it did.
set -E
trap 'stopped_at="line $LINENO: $BASH_COMMAND"' ERR
where_it_stopped() {
    [[ $exit_status -eq 0 || -z ${stopped_at:-} ]] || echo "FAILED: the test stopped at $stopped_at (status $exit_status)"
}
at_exit where_it_stopped

# With CHECKS_STOP_AT_FIRST_FAILURE set (tests/mutate.sh sets it), the
# first failed check ends the test.
expect() { # what, expected, actual
    if [[ $2 == "$3" ]]; then
        echo "ok: $1"
    else
        printf 'FAILED: %s\n--- expected\n%s\n--- actual\n%s\n' "$1" "$2" "$3"
        failed
    fi
}
failed() {
    failures=$((failures + 1))
    [[ -z ${CHECKS_STOP_AT_FIRST_FAILURE:-} ]] || finish_checks
}

# output COMMAND...: what COMMAND prints, followed by a line "status N"
# where it fails, in the variable output, and its status in output_status.
# The command runs with errexit, so a failing step inside a function shows
# as the function's status.
output() {
    set +e
    output=$(set -e; "$@")
    output_status=$?
    set -e
    # A status the check expects is no place the test stopped.
    unset stopped_at
    [[ $output_status -eq 0 ]] || output+="${output:+$'\n'}status $output_status"
}

# expect_output WHAT EXPECTED COMMAND...: EXPECTED against what COMMAND
# prints, as output gives it.
expect_output() {
    local what=$1 expected=$2
    shift 2
    output "$@"
    expect "$what" "$expected" "$output"
}

holds() { # what, command...: passes when the command succeeds
    local what=$1
    shift
    output "$@"
    if [[ $output_status -eq 0 ]]; then
        echo "ok: $what"
    else
        echo "FAILED: $what"
        failed
    fi
}

# pe_imports EXE OBJDUMP: what a PE file imports, "DLL function" a line,
# sorted: the last column of each line under a DLL's name (an import by
# ordinal shows a number there).
pe_imports() {
    local headers
    headers=$("$2" -p "$1")
    awk '
        /^[[:space:]]*DLL Name:/ { dll = $3; next }
        NF == 0 { dll = "" }
        dll && $1 ~ /^[0-9a-f]+$/ { print dll, $NF }' <<<"$headers" | LC_ALL=C sort -u
}

# What make install puts under a prefix, sorted: the Debian package holds
# the same under /usr.
installed_files() { # prefix
    printf '%s\n' "$1/bin/rachmonik" "$1/share/applications/rachmonik.desktop" \
        "$1/share/icons/hicolor/32x32/apps/rachmonik.png" "$1/share/man/man1/rachmonik.1" \
        "$1/share/man/pl/man1/rachmonik.1"
}

# The prompt's example, typed and answered as in the session table.
expect_session() { # what, calculator_tests, its options..., -- program...
    local what=$1 tests_bin=$2 log
    shift 2
    if log=$("$tests_bin" --gtest_filter=Sessions/Calculator.ShowsTheResultAndEndsAsTyped/ExampleOnThreeLines "$@" 2>&1); then
        echo "ok: $what"
    else
        printf '%s\n' "$log"
        echo "FAILED: $what"
        failed
    fi
}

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
    GNUPGHOME=$(mktemp -d)
    export GNUPGHOME
    removed_at_exit "$GNUPGHOME"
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
    keys=$(mktemp -d)
    removed_at_exit "$keys"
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
    mkdir -p "$dists/main/source" "$dists/main/binary-$room_arch"
    [[ -f $dists/main/source/Sources ]] || : >"$dists/main/source/Sources"
    # apt keeps no empty index, and names no archive whose index it lacks.
    sum=$(printf '%064d' 0)
    [[ -f $dists/main/binary-$room_arch/Packages ]] ||
        printf 'Package: stand-in\nVersion: 1\nArchitecture: all\nFilename: pool/stand-in_1_all.deb\nSize: 1\nSHA256: %s\nDescription: none\n' \
            "$sum" >"$dists/main/binary-$room_arch/Packages"
    date=$(LC_ALL=C date -u -R -d @0)
    {
        printf 'Origin: %s\nLabel: %s\nSuite: %s\nCodename: %s\nDate: %s\nComponents: main\nArchitectures: %s\nSHA256:\n' \
            "$4" "${5:-$4}" "$2" "$3" "$date" "$room_arch"
        for index in main/source/Sources "main/binary-$room_arch/Packages"; do
            sum=$(sha256sum <"$dists/$index")
            size=$(stat -c %s "$dists/$index")
            echo " ${sum%% *} $size $index"
        done
    } >"$dists/Release"
    gpg --batch --yes --clearsign --output "$dists/InRelease" "$dists/Release"
}

# stand_in_archive FOLDER VERSION: a Debian archive in FOLDER, signed by a
# stand-in key (stand_in_key FOLDER) taken for Debian's, under this
# machine's own release and the clean room's (debian_release, of
# packaging/archive.sh), with no binary package and one source package: a
# small stand-in under the name glibc and VERSION, built by dpkg-source and
# signed. The files of the source package, the .dsc first, in
# stand_in_files.
stand_in_archive() {
    local archive=$1 version=$2 upstream own
    upstream=${version%-*}
    upstream=${upstream#*:}
    own=$(own_release)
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

finish_checks() {
    [[ $failures -eq 0 ]] || { echo "$failures check(s) failed"; exit 1; }
}
