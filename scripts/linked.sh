#!/bin/bash
# The Debian packages whose code a program's link took in, traced from each
# library member and start file its linker map names, "SOURCE VERSION
# PACKAGE VERSION" a line; with --built-using, as Built-Using names them. A
# file no package owns stops it: the notices would leave it out too.
# Usage: scripts/linked.sh [--built-using] MAP
set -euo pipefail
. "$(dirname "$0")/lib.sh"
built_using=""
[[ ${1:-} != --built-using ]] || { built_using=yes; shift; }
[[ $# -eq 1 && -s $1 ]] || { echo "usage: $0 [--built-using] MAP (a linker map)" >&2; exit 2; }

# Archive members included, and the files the link loaded by absolute path
# (start files; its own objects are named relative to the build folder).
files=$(awk '/^Archive member included/ { members = 1; next }
     /^(Allocating common symbols|Discarded input sections|Memory Configuration)/ { members = 0 }
     members && /^\// { sub(/\(.*/, ""); print }
     /^LOAD \// { print $2 }' "$1" | LC_ALL=C sort -u)
[[ -n $files ]] || { echo "$0: no library member or start file in $1" >&2; exit 1; }

lines=""
while read -r named; do
    file=$(readlink -e "$named") || { echo "$0: $1 names $named, which is gone" >&2; exit 1; }
    owners=$(dpkg-query -S "$file" 2>/dev/null) || { echo "$0: no package installed $file" >&2; exit 1; }
    line=$(dpkg-query -W -f='${source:Package} ${source:Version} ${Package} ${Version}' "${owners%%[,:] *}")
    lines+=$line$'\n'
done <<<"$files"
lines=$(printf '%s' "$lines" | LC_ALL=C sort -u)
if [[ -n $built_using ]]; then
    awk '{ print $1 " (= " $2 ")" }' <<<"$lines" | LC_ALL=C sort -u | paste -sd, - | sed 's/,/, /g'
else
    printf '%s\n' "$lines"
fi
