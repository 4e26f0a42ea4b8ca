#!/usr/bin/env bash
# What a paced emulated board costs the machine: the share of one core that
# `pinwright run FILE --port sim:MODEL` (no --for: until Ctrl-C) and
# `pinwright board MODEL --pty` take while idle, read from /proc (utime and
# stime) over a window, then again over the same window after the process
# was held by SIGSTOP for 2 s and let go (as Ctrl-Z then fg do). A board
# that raced to catch up, or ran unpaced, takes a whole core. Run by hand:
#
#   bash bench/paced-cpu.sh [SECONDS]      (default 20, each window)
#
# Uses the ci build (PINWRIGHT_PRESET). Linux only (/proc).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
export PINWRIGHT_CACHE=${PINWRIGHT_CACHE:-$here/.cache}
seconds=${1:-20}
pw=$here/build/${PINWRIGHT_PRESET:-ci}/tools/pinwright
[ -x "$pw" ] || { echo "paced-cpu: build pinwright first ($pw)" >&2; exit 1; }
work=$(mktemp -d)
pid=
trap '[ -n "$pid" ] && kill $pid 2>/dev/null; rm -rf "$work"' EXIT
printf '%s\n' 'PIN 3 "lamp" DIGITAL OUTPUT 0 1' 'PIN 4 "button" DIGITAL INPUT 0 1' >"$work/spec.txt"
ticks_per_s=$(getconf CLK_TCK)

ticks() { awk '{ print $14 + $15 }' "/proc/$pid/stat"; }
# The share of a core the process took over the next $seconds, in per cent.
share() {
  local a b t0 t1
  a=$(ticks); t0=$(date +%s%N)
  sleep "$seconds"
  b=$(ticks); t1=$(date +%s%N)
  awk -v d=$((b - a)) -v hz="$ticks_per_s" -v ns=$((t1 - t0)) 'BEGIN { printf "%.1f", 100 * d / hz / (ns / 1e9) }'
}

printf '%-28s %12s %12s\n' "" "idle %" "after hold %"
for model in uno mega; do
  for what in run board; do
    if [ "$what" = run ]; then
      "$pw" run "$work/spec.txt" --port "sim:$model" --json >"$work/out" 2>&1 &
      pid=$!
      ready='"output"'
    else
      "$pw" board "$model" --pty "$work/tty" >"$work/out" 2>&1 &
      pid=$!
      ready='emulation runs at'
    fi
    for _ in $(seq 600); do grep -q "$ready" "$work/out" 2>/dev/null && break; sleep 0.05; done
    idle=$(share)
    kill -STOP "$pid"; sleep 2; kill -CONT "$pid"
    after=$(share)
    kill -INT "$pid"; wait "$pid" 2>/dev/null || true; pid=
    label="$what sim:$model"
    [ "$what" = board ] && label="board $model --pty"
    printf '%-28s %12s %12s\n' "$label" "$idle" "$after"
  done
done
