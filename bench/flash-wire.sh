#!/usr/bin/env bash
# pinwright flash against the wire: on a blank emulated Uno and Mega behind a
# pseudo-terminal (`pinwright board MODEL --blank`, paced to the wall clock),
# the time flash takes for its pages against the wire time of the bytes it
# exchanged for them at the bootloader's 115200 baud (10 bits a byte; goal:
# at most 1.10x), and in the same run avrdude (-c arduino / -c wiring) on the
# same emulated board writing and verifying the same image. Run by hand:
#
#   bash bench/flash-wire.sh [ROUNDS]      (default 3)
#
# Uses the ci build (PINWRIGHT_PRESET) and Debian's avrdude
# (scripts/install-deps.sh avr). Every run gets a fresh blank board.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cache=${PINWRIGHT_CACHE:-$here/.cache}
rounds=${1:-3}
pw=$here/build/${PINWRIGHT_PRESET:-ci}/tools/pinwright
[ -x "$pw" ] || { echo "flash-wire: build pinwright first ($pw)" >&2; exit 1; }
command -v avrdude >/dev/null || { echo "flash-wire: no avrdude; scripts/install-deps.sh avr" >&2; exit 1; }
work=$(mktemp -d)
bench=flash-wire
# shellcheck source=bench/blank_board.sh
. "$here/bench/blank_board.sh"
trap '[ -n "$board_pid" ] && kill $board_pid 2>/dev/null; rm -rf "$work"' EXIT

printf '%-5s %5s  %9s %9s %7s  %9s %9s  %12s\n' board round "pages s" "wire s" ratio "flash s" "answer s" "avrdude s"
for model in uno mega; do
  image=$cache/firmware/$model-StandardFirmata.hex
  avrdude_for "$model"
  for round in $(seq "$rounds"); do
    start_board "$model"
    t0=$(now)
    out=$("$pw" flash "$model" --port "$work/tty" 2>&1)
    t1=$(now)
    stop_board
    line=$(grep 'wrote and verified' <<<"$out") || { echo "flash-wire: $out" >&2; exit 1; }
    answer=$(sed -E 's/.*answered in ([0-9.]+) s.*/\1/' <<<"$line")
    pages=$(sed -E 's/.*pages took ([0-9.]+) s.*/\1/' <<<"$line")
    bytes=$(sed -E 's/.*, ([0-9]+) of them for the pages.*/\1/' <<<"$line")
    start_board "$model"
    t2=$(now)
    avrdude "${dude[@]}" -P "$work/tty" -U "flash:w:$image:i" >"$work/avrdude.log" 2>&1 ||
      { echo "flash-wire: avrdude failed: $(tail -5 "$work/avrdude.log")" >&2; exit 1; }
    t3=$(now)
    stop_board
    python3 - "$model" "$round" "$pages" "$bytes" "$t0" "$t1" "$answer" "$t2" "$t3" <<'PY'
import sys
model, rnd, pages, wire_bytes, t0, t1, answer, t2, t3 = sys.argv[1:]
wire = int(wire_bytes) * 10 / 115200
print("%-5s %5s  %9.2f %9.2f %6.3fx  %9.2f %9s  %12.2f" % (
    model, rnd, float(pages), wire, float(pages) / wire, float(t1) - float(t0), answer,
    float(t3) - float(t2)))
PY
  done
done
echo "pages s: flash's page writes and read-back; wire s: their bytes at 115200 baud;"
echo "flash s: the whole command (bootloader wait, pages, then the sketch heard on the open port);"
echo "avrdude s: avrdude writing and verifying the same image on a fresh blank board."
