#!/bin/sh
# The third-party code linked into a program, read from the link's map:
# every library member and start file the linker took goes back to the
# Debian package that installed it, whose version is the one linked.
# Prints one line per binary package, sorted:
#   SOURCE-PACKAGE SOURCE-VERSION PACKAGE VERSION
# Usage: packaging/linked.sh MAP
set -eu
[ $# -eq 1 ] || { echo "usage: $0 MAP" >&2; exit 2; }
map=$1
[ -s "$map" ] || { echo "$0: no linker map $map" >&2; exit 1; }

# Archive members included, and the files the link loaded by absolute path
# (start files; its own objects are named relative to the build folder).
files=$(awk '/^Archive member included/ { members = 1; next }
     /^(Allocating common symbols|Discarded input sections|Memory Configuration)/ { members = 0 }
     members && /^\// { sub(/\(.*/, ""); print }
     /^LOAD \// { print $2 }' "$map" |
    while read -r file; do readlink -f "$file"; done | LC_ALL=C sort -u)

for file in $files; do
    owner=$(dpkg-query -S "$file" 2>/dev/null | sed -n '1s/:.*//p')
    [ -n "$owner" ] || { echo "$0: no package installed $file" >&2; exit 1; }
    dpkg-query -W -f='${source:Package} ${source:Version} ${Package} ${Version}\n' "$owner"
done | LC_ALL=C sort -u
