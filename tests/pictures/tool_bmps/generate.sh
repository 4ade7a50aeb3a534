#!/bin/sh
# Writes the BMP files of this folder with everyday image tools, once; the
# files are committed and the tests only read them. Needs imagemagick,
# graphicsmagick, netpbm and python3-pil; none of them is a build or test
# dependency. The three pictures are the ones tool_bmps_test.cpp expects:
#   three: 5x3, red, with blue at (1,1) and lime at (4,2)
#   many:  7x4, white where (x + y) % 3 == 0, else (37x, 60y, 20xy) mod 256
#   bw:    5x3, white where (x + 2y) % 3 == 0, else black
set -eu
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

{
    echo "P3 5 3 255"
    for y in 0 1 2; do
        for x in 0 1 2 3 4; do
            if [ $x = 1 ] && [ $y = 1 ]; then echo "0 0 255"
            elif [ $x = 4 ] && [ $y = 2 ]; then echo "0 255 0"
            else echo "255 0 0"; fi
        done
    done
} > "$tmp/three.ppm"
{
    echo "P3 7 4 255"
    for y in 0 1 2 3; do
        for x in 0 1 2 3 4 5 6; do
            if [ $(((x + y) % 3)) = 0 ]; then echo "255 255 255"
            else echo "$((x * 37 % 256)) $((y * 60 % 256)) $((x * y * 20 % 256))"; fi
        done
    done
} > "$tmp/many.ppm"
{
    echo "P1 5 3"
    for y in 0 1 2; do
        for x in 0 1 2 3 4; do
            if [ $(((x + 2 * y) % 3)) = 0 ]; then echo 0; else echo 1; fi
        done
    done
} > "$tmp/bw.pbm"

# Most pictures reach these tools as PNG files; from a PNG of few colours
# they write palette BMPs without being asked.
convert "$tmp/three.ppm" "$tmp/three.png"
convert "$tmp/many.ppm" "$tmp/many.png"
convert "$tmp/bw.pbm" "$tmp/bw.png"

# ImageMagick: 108- and 124-byte headers; 8-bit palettes as RLE8.
convert "$tmp/three.png" im_v5_pal4.bmp
convert "$tmp/bw.png" im_v4_pal1.bmp
convert "$tmp/many.png" im_v5_rle8.bmp
convert "$tmp/many.ppm" im_v5_rgb24.bmp
convert "$tmp/many.png" -alpha set im_v5_argb32.bmp
convert "$tmp/many.ppm" -define bmp:subtype=RGB565 im_v5_rgb565.bmp
convert "$tmp/many.ppm" -define bmp:subtype=RGB555 im_v5_rgb555.bmp
convert "$tmp/three.png" BMP2:im_os2_pal4.bmp
# GraphicsMagick: 108-byte headers; 8-bit palettes as RLE8.
gm convert "$tmp/three.png" gm_v4_pal4.bmp
gm convert "$tmp/many.png" gm_v4_rle8.bmp
# Pillow: 40-byte headers.
python3 - "$tmp" <<'PY'
import sys
from PIL import Image
tmp = sys.argv[1]
Image.open(tmp + "/bw.png").convert("1").save("pil_pal1.bmp")
Image.open(tmp + "/many.png").convert("RGBA").save("pil_rgba32.bmp")
PY
# netpbm: the 12-byte OS/2 header.
ppmtobmp -os2 "$tmp/bw.pbm" > netpbm_os2_pal1.bmp
ppmtobmp -os2 "$tmp/three.ppm" > netpbm_os2_pal4.bmp
ppmtobmp -os2 "$tmp/many.ppm" > netpbm_os2_pal8.bmp
ppmtobmp -os2 -bpp 24 "$tmp/three.ppm" > netpbm_os2_rgb24.bmp
