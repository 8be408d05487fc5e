#!/bin/bash
# Draws the program's icon from its pixel map Untitled1.xpm, the file to edit.
# Writes Untitled1.ico (linked into the Windows program), Untitled1-32x32.png
# (the same image, for the Linux desktop's menu) and Untitled1.png (eight
# times larger, for the README) into OUT, by default beside this script.
# Same map in, same bytes out.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=${1:-$here}
# shellcheck source=cmake/common.sh
. "$here/../cmake/common.sh"
work=$(mktemp -d)
removed_at_exit "$work"

xpmtoppm --alphaout="$work/mask.pbm" "$here/Untitled1.xpm" >"$work/icon.ppm"
pnmtopng -compression=9 -alpha="$work/mask.pbm" "$work/icon.ppm" >"$out/Untitled1-32x32.png"
# 8 bits per pixel: a 256-entry palette and the 1-bit transparency mask.
icotool --create --bit-depth=8 --output="$out/Untitled1.ico" "$out/Untitled1-32x32.png"

pamenlarge 8 "$work/icon.ppm" >"$work/large.ppm"
pamenlarge 8 "$work/mask.pbm" >"$work/large-mask.pbm"
pnmtopng -compression=9 -alpha="$work/large-mask.pbm" "$work/large.ppm" >"$out/Untitled1.png"
