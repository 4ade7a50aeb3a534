#!/bin/sh
# The simulator's resident memory over many stores: one panelcast-sim, STORES
# stores of a small image into it, its VmRSS printed every STEP stores. A
# simulator that keeps something per store shows a steady climb here.
#   sh bench/sim_rss.sh [BUILD] [STORES] [STEP]
set -eu
BUILD=${1:-build/release}
STORES=${2:-300}
STEP=${3:-50}
cd "$(dirname "$0")/.."
CLI="$BUILD/cli/panelcast-cli"
SIM="$BUILD/sim/panelcast-sim"
work=$(mktemp -d)
trap 'kill "$sim" 2>/dev/null || true; rm -rf "$work"' EXIT
"$CLI" build examples/images/button.trF800.bmp --out "$work/image.bin" >/dev/null
"$SIM" --model MPlus --link "$work/port" > "$work/sim.out" &
sim=$!
while [ ! -e "$work/port" ]; do sleep 0.05; done
rss() { awk '/^VmRSS/ { print $2 }' "/proc/$sim/status"; }
echo "stores rss_kB"
echo "0 $(rss)"
n=0
while [ "$n" -lt "$STORES" ]; do
    "$CLI" store --port "$work/port" --controller MPlus --bin "$work/image.bin" >/dev/null 2>&1 || echo "store $((n + 1)) failed"
    n=$((n + 1))
    [ $((n % STEP)) -ne 0 ] || echo "$n $(rss)"
done
