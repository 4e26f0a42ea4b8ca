#!/usr/bin/env bash
# pinwright flash's whole run side by side with avrdude: on a blank emulated
# Uno and Mega behind a pseudo-terminal (`pinwright board MODEL --blank`,
# paced to the wall clock), the wall time from start to exit of
#   - `pinwright flash MODEL` (the pages, then the sketch heard on the open port),
#   - `pinwright flash MODEL --no-check` (the pages only),
#   - avrdude 7 writing and verifying the same image (-c arduino / -c wiring),
#     where it is installed (Debian's `avrdude`); skipped when it is not,
#   - and, when PINWRIGHT_BEFORE names another pinwright (an older build),
#     that one's `flash MODEL`, for a before-and-after figure.
# Every run gets a fresh blank board; medians of ROUNDS runs. Run by hand:
#
#   bash bench/flash-run.sh [ROUNDS]      (default 5)
#
# Uses the ci build (PINWRIGHT_PRESET) and the images in PINWRIGHT_CACHE.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cache=${PINWRIGHT_CACHE:-$here/.cache}
rounds=${1:-5}
pw=$here/build/${PINWRIGHT_PRESET:-ci}/tools/pinwright
before=${PINWRIGHT_BEFORE:-}
[ -x "$pw" ] || { echo "flash-run: build pinwright first ($pw)" >&2; exit 1; }
[ -z "$before" ] || [ -x "$before" ] || { echo "flash-run: PINWRIGHT_BEFORE=$before is no program" >&2; exit 1; }
have_avrdude=0
if command -v avrdude >/dev/null; then
  have_avrdude=1
else
  echo "flash-run: no avrdude here: its column is left out (Debian: apt-get install avrdude)" >&2
fi
work=$(mktemp -d)
bench=flash-run
# shellcheck source=bench/blank_board.sh
. "$here/bench/blank_board.sh"
trap '[ -n "$board_pid" ] && kill $board_pid 2>/dev/null; rm -rf "$work"' EXIT

# timed MODEL NAME COMMAND...: one run of COMMAND on a fresh board, its
# seconds appended to $work/MODEL.NAME; a failed run ends the benchmark.
timed() {
  local model=$1 name=$2 t0 t1 out
  shift 2
  start_board "$model"
  t0=$(now)
  out=$("$@" 2>&1) || { echo "flash-run: $name on the $model failed: $out" >&2; exit 1; }
  t1=$(now)
  stop_board
  python3 -c "print(float('$t1') - float('$t0'))" >>"$work/$model.$name"
}

for model in uno mega; do
  image=$cache/firmware/$model-StandardFirmata.hex
  avrdude_for "$model"
  for _ in $(seq "$rounds"); do
    timed "$model" check "$pw" flash "$model" --port "$work/tty" --image "$image"
    timed "$model" nocheck "$pw" flash "$model" --port "$work/tty" --image "$image" --no-check
    if [ "$have_avrdude" -eq 1 ]; then
      timed "$model" avrdude avrdude "${dude[@]}" -P "$work/tty" -U "flash:w:$image:i"
    fi
    if [ -n "$before" ]; then
      timed "$model" before "$before" flash "$model" --port "$work/tty" --image "$image" --timeout 20
    fi
  done
done

python3 - "$work" "$rounds" <<'PY'
import os, statistics, sys
work, rounds = sys.argv[1], sys.argv[2]
columns = [("check", "flash"), ("nocheck", "flash --no-check"), ("avrdude", "avrdude"),
           ("before", "before: flash")]
shown = [c for c in columns if os.path.exists(os.path.join(work, "uno." + c[0]))]
print("median of %s runs, seconds (min-max)" % rounds)
print("%-5s" % "board" + "".join("  %-22s" % title for _, title in shown))
for model in ("uno", "mega"):
    cells = []
    for name, _ in shown:
        with open(os.path.join(work, "%s.%s" % (model, name))) as f:
            runs = [float(line) for line in f]
        cells.append("%.2f (%.2f-%.2f)" % (statistics.median(runs), min(runs), max(runs)))
    print("%-5s" % model + "".join("  %-22s" % cell for cell in cells))
PY
echo "flash: the bootloader's answer, the pages, then StandardFirmata's own start heard on the"
echo "open port; --no-check: the pages only; avrdude: its write and verify, reset and waits included."
