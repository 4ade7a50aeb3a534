#!/bin/sh
# Writes the glyph font files of the example project into FOLDER (default
# examples/fonts). Panelcast only checks that a glyph file starts with "GUIP"
# and copies it unchanged, so what follows here is a small made-up bitmap
# font: cell width, cell height, first character code and character count,
# one byte each, then one byte per pixel row of each character.
set -eu
out=${1:-$(dirname "$0")/../examples/fonts}
mkdir -p "$out"

byte() { printf "\\$(printf '%03o' "$1")"; }

# font FILE WIDTH HEIGHT FIRST COUNT
font() {
    rows=$(($3 * $5))
    {
        printf 'GUIP'
        byte "$2"; byte "$3"; byte "$4"; byte "$5"
        i=0
        while [ "$i" -lt "$rows" ]; do
            byte $(((i * 37 + 11) % 256))
            i=$((i + 1))
        done
    } >"$out/$1"
}

font small.gly 5 7 48 10      # the digits, plain kind
font title_aa2.GLY 8 12 65 4  # A to D, "AA2" in the name gives the anti-aliased kind
