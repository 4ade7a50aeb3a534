#!/bin/sh
# Stores into several controllers at once: for each count of simulators (1, 4
# and 16 by default), that many panelcast-sim paced at BAUD, one
# `panelcast-cli store` into all of them, its wall time, and each port's
# transfer rate (the RATE column of its table) against the one-port figure.
#   sh bench/multi_store.sh [BUILD] [BAUD] [COUNTS] [SIDE]
# SIDE: the side of the square noise image stored (it does not compress;
# 2 bytes a pixel once built).
set -eu
BUILD=${1:-build/release}
BAUD=${2:-460800}
COUNTS=${3:-1 4 16}
SIDE=${4:-300}
cd "$(dirname "$0")/.."
CLI="$BUILD/cli/panelcast-cli"
SIM="$BUILD/sim/panelcast-sim"
work=$(mktemp -d)
sims=""
stop_sims() {
    for pid in $sims; do kill "$pid" 2>/dev/null || true; done
    for pid in $sims; do wait "$pid" 2>/dev/null || true; done
    sims=""
}
trap 'stop_sims; rm -rf "$work"' EXIT

# A 24-bit BMP of noise, SIDE x SIDE.
python3 - "$work/noise.bmp" "$SIDE" <<'EOF'
import random, struct, sys
path, side = sys.argv[1], int(sys.argv[2])
row = (side * 3 + 3) & ~3
rng = random.Random(29)
pixels = b"".join(bytes(rng.getrandbits(8) for _ in range(side * 3)) + b"\0" * (row - side * 3) for _ in range(side))
header = b"BM" + struct.pack("<IHHI", 54 + len(pixels), 0, 0, 54)
header += struct.pack("<IiiHHIIiiII", 40, side, side, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
open(path, "wb").write(header + pixels)
EOF
"$CLI" build "$work/noise.bmp" --out "$work/image.bin" >/dev/null
bytes=$(wc -c < "$work/image.bin")
echo "image: $bytes bytes; simulators paced at $BAUD baud"
echo "ports wall_s rate_min rate_median rate_max (KB/s) median/one-port"
single=""
for n in $COUNTS; do
    ports=""
    i=0
    while [ "$i" -lt "$n" ]; do
        "$SIM" --model MPlus --baud-limit "$BAUD" --link "$work/port$i" > /dev/null &
        sims="$sims $!"
        ports="$ports${ports:+,}$work/port$i"
        i=$((i + 1))
    done
    i=0
    while [ "$i" -lt "$n" ]; do
        while [ ! -e "$work/port$i" ]; do sleep 0.05; done
        i=$((i + 1))
    done
    start=$(date +%s.%N)
    "$CLI" store -q -p "$ports" -b "$BAUD" --controller MPlus --bin "$work/image.bin" > "$work/out.txt" 2>&1 ||
        { echo "store into $n failed:"; cat "$work/out.txt"; exit 1; }
    end=$(date +%s.%N)
    stop_sims
    # One port prints its result line, several a table with a RATE column.
    grep -o '[0-9.]*KB/s' "$work/out.txt" | sed 's|KB/s||' | sort -n > "$work/rates.txt"
    count=$(wc -l < "$work/rates.txt")
    min=$(head -1 "$work/rates.txt")
    max=$(tail -1 "$work/rates.txt")
    median=$(sed -n "$(((count + 1) / 2))p" "$work/rates.txt")
    [ -n "$single" ] || single=$median
    awk -v n="$n" -v s="$start" -v e="$end" -v lo="$min" -v med="$median" -v hi="$max" -v one="$single" \
        'BEGIN { printf "%s %.2f %s %s %s %.2f\n", n, e - s, lo, med, hi, med / one }'
done
