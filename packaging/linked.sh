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
# Each step's status counts on its own, outside any pipe: a file no package
# owns stops it, since what it leaves out the notices would leave out too.
files=$(awk '/^Archive member included/ { members = 1; next }
     /^(Allocating common symbols|Discarded input sections|Memory Configuration)/ { members = 0 }
     members && /^\// { sub(/\(.*/, ""); print }
     /^LOAD \// { print $2 }' "$map")
[ -n "$files" ] || { echo "$0: no library member or start file in $map" >&2; exit 1; }

packages=""
for named in $(printf '%s\n' "$files" | LC_ALL=C sort -u); do
    file=$(readlink -e "$named") || { echo "$0: $map names $named, which is gone" >&2; exit 1; }
    owner=$(dpkg-query -S "$file" 2>/dev/null | sed -n '1s/:.*//p')
    [ -n "$owner" ] || { echo "$0: no package installed $file" >&2; exit 1; }
    packages="$packages$(dpkg-query -W -f='${source:Package} ${source:Version} ${Package} ${Version}' "$owner")
"
done
printf '%s' "$packages" | LC_ALL=C sort -u
