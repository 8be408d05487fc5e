#!/bin/bash
# The icons in resources/ and shipped/ are what their pixel map draws:
# regenerating them gives the same bytes, and the image inside the .ico and
# the desktop's 32x32 icon both show the map's pixels, in the icon's five
# colours, with the map's transparent corners.
set -euo pipefail
resources=$(cd "$(dirname "$0")/../resources" && pwd)
# shellcheck source=scripts/lib.sh
. "$(dirname "$0")/../scripts/lib.sh"
work=$(mktemp -d)
at_exit rm -rf --one-file-system -- "$work"

"$resources/make_icon.sh" "$work" "$work"
for icon in Untitled1.ico Untitled1.png ../shipped/rachmonik.png; do
    cmp "$work/${icon##*/}" "$resources/$icon" || { echo "$icon is stale: run resources/make_icon.sh"; exit 1; }
done

xpmtoppm --alphaout="$work/map-mask.pbm" "$resources/Untitled1.xpm" >"$work/map.ppm"
same_as_map() { # png, what it is
    pngtopnm "$1" >"$work/inside.ppm"
    pngtopnm -alpha "$1" >"$work/inside-alpha.pgm"
    pgmtopbm -threshold "$work/inside-alpha.pgm" >"$work/inside-mask.pbm"
    cmp "$work/inside.ppm" "$work/map.ppm" || { echo "$2: pixels differ from the map"; exit 1; }
    cmp "$work/inside-mask.pbm" "$work/map-mask.pbm" || { echo "$2: transparency differs from the map"; exit 1; }
}
icotool --extract --output="$work/inside.png" "$resources/Untitled1.ico"
same_as_map "$work/inside.png" "the exe's icon"
same_as_map "${1:-$resources/../shipped/rachmonik.png}" "the desktop's icon"

# Transparent pixels read back as black; every other pixel is one of the five.
colours=$(ppmhist -noheader "$work/inside.ppm" | awk '{ printf "%02X%02X%02X\n", $1, $2, $3 }' | sort | xargs)
expected="000000 181818 900000 FF0000 FF9CA0 FFD4D8"
[[ $colours == "$expected" ]] || { echo "colours: expected $expected, found $colours"; exit 1; }
echo "icon matches its pixel map: $colours"
