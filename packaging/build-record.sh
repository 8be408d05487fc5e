#!/bin/bash
# A release's build record, in the deb822 form of Debian's .buildinfo: what
# was built (version, commit, release time), where (the build architecture
# and the Debian release of the clean room), from when Debian's snapshot
# archive serves the root's packages, the SHA-256 and size of every other
# release file, and every package of the root with its architecture and
# exact version, as FACTS holds them, read from the root by
# packaging/in-room.sh. The same commit built in a root of the same
# packages gives the same record, byte for byte.
# Usage: packaging/build-record.sh VERSION COMMIT FACTS SNAPSHOT_TIME FILE...
#   (in the release folder; prints the record)
set -euo pipefail
[[ $# -ge 5 ]] || { echo "usage: $0 VERSION COMMIT FACTS SNAPSHOT_TIME FILE..." >&2; exit 2; }
version=$1
commit=$2
facts=$3
snapshot=$4
shift 4
: "${SOURCE_DATE_EPOCH:?set SOURCE_DATE_EPOCH to the release time}"
[[ -s $facts/packages && -s $facts/build ]] || { echo "$0: $facts holds no packages or build of a root" >&2; exit 1; }

echo "Format: 1.0"
echo "Source: rachmonik"
echo "Version: $version"
echo "Commit: $commit"
echo "Build-Origin: Debian"
cat "$facts/build"
echo "Snapshot-Time: $snapshot"
echo "Environment:"
echo " SOURCE_DATE_EPOCH=\"$SOURCE_DATE_EPOCH\""
echo "Checksums-Sha256:"
for file in "$@"; do
    sum=$(sha256sum <"$file")
    size=$(stat -c %s "$file")
    echo " ${sum%% *} $size $file"
done
echo "Installed-Build-Depends:"
awk '{ printf "%s %s (= %s)", (NR > 1 ? ",\n" : ""), $1, $2 } END { print "" }' "$facts/packages"
