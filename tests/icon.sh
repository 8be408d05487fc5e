#!/bin/sh
# The icon in resources/ is what its pixel map draws: regenerating it gives
# the same bytes, and the image inside the .ico shows the map's pixels, in
# the icon's five colours, with the map's transparent corners.
set -eu
resources=$(cd "$(dirname "$0")/../resources" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$resources/make_icon.sh" "$work"
cmp "$work/Untitled1.ico" "$resources/Untitled1.ico" || { echo "Untitled1.ico is stale: run resources/make_icon.sh"; exit 1; }
cmp "$work/Untitled1.png" "$resources/Untitled1.png" || { echo "Untitled1.png is stale: run resources/make_icon.sh"; exit 1; }

icotool --extract --output="$work/inside.png" "$resources/Untitled1.ico"
xpmtoppm --alphaout="$work/map-mask.pbm" "$resources/Untitled1.xpm" >"$work/map.ppm"
pngtopnm "$work/inside.png" >"$work/inside.ppm"
pngtopnm -alpha "$work/inside.png" | pgmtopbm -threshold >"$work/inside-mask.pbm"
cmp "$work/inside.ppm" "$work/map.ppm" || { echo "the icon's pixels differ from the map"; exit 1; }
cmp "$work/inside-mask.pbm" "$work/map-mask.pbm" || { echo "the icon's transparency differs from the map"; exit 1; }

# Transparent pixels read back as black; every other pixel is one of the five.
colours=$(ppmhist -noheader "$work/inside.ppm" | awk '{ printf "%02X%02X%02X\n", $1, $2, $3 }' | sort | xargs)
expected="000000 181818 900000 FF0000 FF9CA0 FFD4D8"
[ "$colours" = "$expected" ] || { echo "colours: expected $expected, found $colours"; exit 1; }
echo "icon matches its pixel map: $colours"
