#!/bin/bash
# The third-party code linked into a program, from the link's map: each
# library member and start file taken, traced to the Debian package that
# installed it, "SOURCE SOURCE-VERSION PACKAGE VERSION" a line, sorted. A
# file no package owns stops it: the notices would leave it out too.
# Usage: packaging/linked.sh MAP
set -euo pipefail
# shellcheck source=cmake/common.sh
. "$(dirname "$0")/../cmake/common.sh"
[[ $# -eq 1 ]] || { echo "usage: $0 MAP" >&2; exit 2; }
map=$1
[[ -s $map ]] || { echo "$0: no linker map $map" >&2; exit 1; }

# Archive members included, and the files the link loaded by absolute path
# (start files; its own objects are named relative to the build folder).
files=$(awk '/^Archive member included/ { members = 1; next }
     /^(Allocating common symbols|Discarded input sections|Memory Configuration)/ { members = 0 }
     members && /^\// { sub(/\(.*/, ""); print }
     /^LOAD \// { print $2 }' "$map" | LC_ALL=C sort -u)
[[ -n $files ]] || { echo "$0: no library member or start file in $map" >&2; exit 1; }

packages=""
while read -r named; do
    file=$(readlink -e "$named") || { echo "$0: $map names $named, which is gone" >&2; exit 1; }
    owners=$(dpkg-query -S "$file" 2>/dev/null) || { echo "$0: no package installed $file" >&2; exit 1; }
    owner=$(sed -n '1s/[,:] .*//p' <<<"$owners")
    line=$(dpkg-query -W -f='${source:Package} ${source:Version} ${Package} ${Version}' "$owner")
    packages+=$line$'\n'
done <<<"$files"
printf '%s' "$packages" | LC_ALL=C sort -u
