#!/usr/bin/env bash
# pinwright's resident memory stays bounded over a long run: `run --for 30`
# against a board that sends its firmware report every 20 ms (1,500 reports)
# must stay under 50 MB. A host that logs every byte or output change grows
# with the run; this reads the peak resident set (VmHWM) through /proc while
# the program runs, so the figure is memory, not time.
#   memory_test.sh PINWRIGHT [SECONDS] [LIMIT_KB]
set -uo pipefail
pw=$1
seconds=${2:-30}
limit_kb=${3:-51200}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
board_pid=
cleanup() {
  [ -n "$board_pid" ] && kill "$board_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

cat >"$work/spec.txt" <<'SPEC'
PIN 2 "in" DIGITAL INPUT
PIN 3 "out" DIGITAL OUTPUT 0 1
PIN 4 "button" PULLUP INPUT
PIN 5 "lamp" DIGITAL OUTPUT 0 1
PIN 14 "knob" ANALOG INPUT 0 1023
PIN 15 "slider" ANALOG INPUT 0 1023
SPEC

python3 "$here/announcing_board.py" "$work/port" &
board_pid=$!
for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.05; done
[ -s "$work/port" ] || { echo "FAIL: the scripted board did not start" >&2; exit 1; }

"$pw" run "$work/spec.txt" --port "tcp:127.0.0.1:$(cat "$work/port")" --for "$seconds" \
  >"$work/run.log" 2>&1 &
pid=$!
peak_kb=0
early_kb=
start=$SECONDS
while kill -0 "$pid" 2>/dev/null; do
  kb=$(awk '/^VmHWM:/ {print $2}' "/proc/$pid/status" 2>/dev/null)
  [ -n "$kb" ] && [ "$kb" -gt "$peak_kb" ] && peak_kb=$kb
  [ -z "$early_kb" ] && [ $((SECONDS - start)) -ge 5 ] && early_kb=$peak_kb
  sleep 0.2
done
wait "$pid"
rc=$?
echo "pinwright run --for $seconds: peak resident $peak_kb kB (${early_kb:-?} kB after 5 s), exit $rc"
if [ "$rc" -ne 0 ]; then
  echo "FAIL: run exited $rc:" >&2
  tail -20 "$work/run.log" >&2
  exit 1
fi
if [ "$peak_kb" -ge "$limit_kb" ]; then
  echo "FAIL: peak resident $peak_kb kB, the limit is $limit_kb kB" >&2
  exit 1
fi
echo "ok: resident memory stays under $((limit_kb / 1024)) MB"
