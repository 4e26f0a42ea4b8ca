#!/usr/bin/env bash
# `pinwright board` under pressure from both ends: a standard input that
# never runs dry (a flood of lines, or one line that never ends) leaves it
# serving its client, stopping on SIGTERM and keeping a small log; and a
# client's query whose end comes late is waited for, as a real Uno waits.
#   board_input_test.sh PINWRIGHT
set -uo pipefail
pw=$(realpath "$1")
peer="python3 $(dirname "$0")/firmata_peer.py"
# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"

# flood LABEL PATTERN PRODUCER...: a board fed by PRODUCER for as long as
# it runs; its log is to match PATTERN (an extended regular expression).
flood() {
  local label=$1 pattern=$2
  shift 2
  local log=$work/flood-$RANDOM.log
  "$@" 2>/dev/null | "$pw" board uno --tcp 0 --no-bootloader >"$log" 2>&1 &
  # $! is the pipeline's last command: the board.
  local board=$!
  pids+=($board)
  for _ in $(seq 100); do grep -q '^board: emulated' "$log" 2>/dev/null && break; sleep 0.05; done
  local port
  port=$(tcp_port_in "$log")
  if [ -z "$port" ]; then
    fail "$label: the board did not start: $(head -c 2000 "$log")"
    return
  fi
  expect "$label: the client is served" 0 'report after' -- $peer report "127.0.0.1:$port" 15
  kill -TERM "$board"
  local ended=no
  for _ in $(seq 200); do
    kill -0 "$board" 2>/dev/null || { ended=yes; break; }
    sleep 0.05
  done
  if [ $ended = no ]; then
    fail "$label: SIGTERM did not end the board"
    kill -KILL "$board" 2>/dev/null
  fi
  wait "$board" 2>/dev/null
  grep -q '^board: stopped after' "$log" || fail "$label: no stop on the log: $(tail -c 2000 "$log")"
  # Seconds of flooding: the repeats are counted, not written out.
  local size
  size=$(stat -c %s "$log")
  if [ "$size" -ge 20000 ]; then
    fail "$label: the log grew to $size bytes: $(head -c 2000 "$log")"
  elif ! grep -Eq -- "$pattern" "$log"; then
    fail "$label: no /$pattern/ on the log: $(head -c 2000 "$log")"
  else
    echo "ok: $label (log $size bytes)"
  fi
  rm -f "$log"
}

flood "a flood of input lines" '^board: the line above came [0-9]+ more times' yes A0=1V
flood "a flood of lines it cannot read" '^board: input "A99=1V": ' yes A99=1V
flood "an input line that never ends" '^board: input ' cat /dev/zero

# A firmware query whose F7 comes later than the watchdog's time is waited
# for: the firmware answers once it ends, and is not restarted meanwhile.
start_board_as_sold uno --tcp 0 --no-bootloader || exit 1
expect "a query whose end comes late is answered" 0 'answered after the end' -- \
  $peer late-end "127.0.0.1:$board_port" 4
grep -q 'stopped answering' "$board_log" && fail "the watchdog restarted a waiting firmware: $(cat "$board_log")"
kill "$board_pid"; wait "$board_pid" 2>/dev/null

[ "$failures" -eq 0 ] || exit 1
echo "all board input checks passed"
