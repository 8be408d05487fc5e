#!/bin/bash
# A release's build record, Rachmonik-VERSION.buildinfo, a Debian .buildinfo
# (deb-buildinfo(5)) of the files built, and SHA256SUMS: written here for
# release and verify alike, and read here, strictly.
#   record.sh write DIR VERSION COMMIT FACTS SNAPSHOT_TIME [OFFERED]
#       the record of DIR's files, built from COMMIT in the room that left
#       FACTS; SHA256SUMS of them, the record and OFFERED ("SHA256  NAME"
#       lines of the C library's source beside them)
#   record.sh read RECORD
#       "version", "commit", "epoch", "snapshot", "file NAME SHA256" and
#       "package NAME VERSION" lines, each field checked against its form;
#       anything else stops it, naming the line
set -euo pipefail
# shellcheck source=cmake/common.sh
. "$(dirname "$0")/../cmake/common.sh"
export LC_ALL=C

write() { # DIR VERSION COMMIT FACTS SNAPSHOT_TIME [OFFERED]
    local dir=$1 version=$2 facts=$4 offered="" trial="" files names record sums field file sum size
    : "${SOURCE_DATE_EPOCH:?set SOURCE_DATE_EPOCH to the release time}"
    [[ -s $facts/packages && -s $facts/build ]] || { echo "$0: $facts holds no packages or build of a root" >&2; exit 1; }
    [[ -z ${6:-} ]] || offered=$(cat "$6")
    files=$(cd "$dir" && find . -maxdepth 1 -type f -printf '%P\n' | sort)
    names=$(cut -c67- <<<"$offered")
    names=$(sort <<<"$names")
    files=$(comm -23 <(printf '%s\n' "$files") <(printf '%s\n' "$names"))
    [[ $version != *~trial ]] || trial=-trial
    record=Rachmonik-$(project_version "$(dirname "$0")/..")$trial.buildinfo
    {
        printf 'Format: 1.0\nSource: rachmonik\nBinary: rachmonik\n'
        sed -n 's/^Build-Architecture: /Architecture: /p' "$facts/build"
        echo "Version: $version"
        for field in Md5 Sha1 Sha256; do
            echo "Checksums-$field:"
            for file in $files; do
                sum=$("${field,,}sum" <"$dir/$file")
                size=$(stat -c %s "$dir/$file")
                echo " ${sum%% *} $size $file"
            done
        done
        echo "Build-Origin: Debian"
        cat "$facts/build"
        echo "Commit: $3"
        echo "Snapshot-Time: $5"
        echo "Installed-Build-Depends:"
        awk '{ printf "%s %s (= %s)", (NR > 1 ? ",\n" : ""), $1, $2 } END { print "" }' "$facts/packages"
        printf 'Environment:\n SOURCE_DATE_EPOCH="%s"\n' "$SOURCE_DATE_EPOCH"
    } >"$dir/$record"
    # shellcheck disable=SC2086 # one file name a word
    sums=$(cd "$dir" && sha256sum $files "$record")
    printf '%s\n' "$sums" ${offered:+"$offered"} | sort -k2 >"$dir/SHA256SUMS"
}

read_record() { # RECORD
    awk -v record="$1" -v package_form="$debian_package_form" -v version_form="$debian_version_form" '
        function stop(why) { printf "line %d of %s %s: %s\n", NR, record, why, $0 > "/dev/stderr"; failed = 1; exit 1 }
        function fact(text) { facts = facts text "\n" }
        function plain(name) { return name ~ /^[A-Za-z0-9][A-Za-z0-9._+~-]*$/ }
        function hex(text, n) { return length(text) == n && text ~ /^[0-9a-f]+$/ }
        function version(text) { return text ~ version_form }
        /^[A-Za-z0-9-]+: ?/ {
            field = $1; sub(/:$/, "", field); value = $0; sub(/^[^:]*: ?/, "", value)
            if (field in seen) stop("repeats " field)
            seen[field] = 1
            if (field == "Format") ok = value == "1.0"
            else if (field == "Source" || field == "Binary") ok = value == "rachmonik"
            else if (field == "Architecture" || field == "Build-Architecture") ok = value ~ /^[a-z0-9-]+$/
            else if (field == "Version") { ok = version(value); fact("version " value) }
            else if (field == "Build-Origin") ok = value == "Debian"
            else if (field == "Build-Release") ok = value ~ /^[A-Za-z0-9 ./()+_-]+$/
            else if (field == "Commit") { ok = hex(value, 40); fact("commit " value) }
            else if (field == "Snapshot-Time") { ok = value ~ /^[0-9]+T[0-9]+Z$/ && index(value, "T") == 9 && length(value) == 16
                fact("snapshot " value) }
            else if (field ~ /^(Checksums-(Md5|Sha1|Sha256)|Installed-Build-Depends|Environment)$/) ok = value == ""
            else stop("is no field of a build record")
            if (!ok) stop("is not of its form")
            next
        }
        /^ / && field ~ /^Checksums-/ {
            n = field == "Checksums-Md5" ? 32 : field == "Checksums-Sha1" ? 40 : 64
            if (NF != 3 || !hex($1, n) || $2 !~ /^[0-9]+$/ || !plain($3)) stop("is not a checksum, size and file name")
            if (field == "Checksums-Sha256") fact("file " $3 " " $1)
            next
        }
        /^ / && field == "Installed-Build-Depends" {
            if (!($1 ~ package_form && $2 == "(=" && $3 ~ /\),?$/)) stop("is not a package and its version")
            v = $3; sub(/\),?$/, "", v)
            if (NF != 3 || !version(v) || $1 in packages) stop("is not a package and its version, listed once")
            packages[$1] = 1
            fact("package " $1 " " v)
            next
        }
        /^ / && field == "Environment" && $0 ~ /^ SOURCE_DATE_EPOCH="[0-9]+"$/ {
            if (epoch++) stop("repeats SOURCE_DATE_EPOCH")
            v = $0; gsub(/[^0-9]/, "", v); fact("epoch " v); next
        }
        { stop("is no part of a build record") }
        END {
            if (failed) exit 1
            split("Format Source Binary Architecture Version Checksums-Md5 Checksums-Sha1 Checksums-Sha256 Build-Origin Build-Architecture Build-Release Commit Snapshot-Time Installed-Build-Depends Environment", required, " ")
            for (i in required) if (!(required[i] in seen)) { printf "%s has no %s\n", record, required[i] > "/dev/stderr"; exit 1 }
            if (!epoch) { printf "%s has no SOURCE_DATE_EPOCH\n", record > "/dev/stderr"; exit 1 }
            printf "%s", facts
        }' "$1"
}

case ${1:-}:$# in
write:[67] | read:2) "${1/read/read_record}" "${@:2}" ;;
*) echo "usage: $0 write DIR VERSION COMMIT FACTS SNAPSHOT_TIME [OFFERED] | read RECORD" >&2; exit 2 ;;
esac
