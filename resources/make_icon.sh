#!/bin/bash
# Draws the program's icon from its pixel map Untitled1.xpm, the file to
# edit: Untitled1.ico (the exe's) and Untitled1.png (eight times larger, the
# README's) into OUT, rachmonik.png (the desktop's) into SHIPPED; by default
# resources/ and shipped/. Same map in, same bytes out.
# Usage: resources/make_icon.sh [OUT SHIPPED]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=${1:-$here}
shipped=${2:-$here/../shipped}
# shellcheck source=scripts/lib.sh
. "$here/../scripts/lib.sh"
work=$(mktemp -d)
at_exit rm -rf --one-file-system -- "$work"

xpmtoppm --alphaout="$work/mask.pbm" "$here/Untitled1.xpm" >"$work/icon.ppm"
pnmtopng -compression=9 -alpha="$work/mask.pbm" "$work/icon.ppm" >"$shipped/rachmonik.png"
# 8 bits per pixel: a 256-entry palette and the 1-bit transparency mask.
icotool --create --bit-depth=8 --output="$out/Untitled1.ico" "$shipped/rachmonik.png"

pamenlarge 8 "$work/icon.ppm" >"$work/large.ppm"
pamenlarge 8 "$work/mask.pbm" >"$work/large-mask.pbm"
pnmtopng -compression=9 -alpha="$work/large-mask.pbm" "$work/large.ppm" >"$out/Untitled1.png"
