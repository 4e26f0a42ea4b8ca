# What the cli suites share: a work folder and the background processes,
# both cleaned up on exit; fail, which counts; expect, which runs a command
# and checks its status and output; and start_board_as_sold, which starts
# `pinwright board` as given and waits for its port. Sourced after $pw is set.
work=$(mktemp -d)
# The boards a suite starts register in a runtime folder of its own, so
# that suites running side by side (and the user's own boards) never see
# each other's.
export XDG_RUNTIME_DIR=$work/run
mkdir -m 700 "$XDG_RUNTIME_DIR"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT
failures=0

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# expect LABEL STATUS PATTERNS -- COMMAND...: runs COMMAND, wants exit STATUS
# and every line of PATTERNS (extended regular expressions; empty lines are
# skipped) to match a line of its stdout+stderr, which stays in $last_out.
expect() {
  local label=$1 status=$2 pattern=$3
  shift 4
  local out rc
  out=$("$@" 2>&1)
  rc=$?
  last_out=$out
  if [ "$rc" -ne "$status" ]; then
    fail "$label: exit $rc, wanted $status; output:"$'\n'"$out"
    return
  fi
  local p
  while IFS= read -r p; do
    [ -z "$p" ] && continue
    if ! grep -Eq -- "$p" <<<"$out"; then
      fail "$label: no /$p/ in:"$'\n'"$out"
      return
    fi
  done <<<"$pattern"
  echo "ok: $label"
}

# How long a call that must reach a `pinwright board` waits for it (--timeout).
# The board is paced to the wall clock and every open restarts it: its boot,
# and the bootloader's wait before it (about 3 s of board time on the Mega
# once a byte came in), take a few seconds on an idle machine and more on a
# loaded one (a sanitized build's board, or one beside the conformance
# suite's boards), past pinwright's default of 5 s.
board_timeout=20

# Starts `pinwright board ARGS` in the background and waits until its port is
# up; the board's pid and log are in $board_pid and $board_log, and with
# --tcp (0 takes a free port) the port it listens on in $board_port.
start_board_as_sold() {
  # Unique: a board still running writes on in its own log.
  local log
  log=$(mktemp "$work/board-XXXXXX.log")
  "$pw" board "$@" >"$log" 2>&1 &
  pids+=($!)
  board_pid=$!
  board_log=$log
  # Up, or ended (a refused port, a bad option): no use waiting on.
  wait_for "$board_timeout" eval 'grep -q "^board: emulated" "$log" || ! kill -0 "$board_pid"'
  if grep -q "^board: emulated" "$log"; then
    board_port=$(tcp_port_in "$log")
    return 0
  fi
  fail "pinwright board $* did not start: $(cat "$log")"
  return 1
}

# wait_for SECONDS COMMAND...: runs COMMAND until it succeeds, for up to
# SECONDS of wall time; fails if it never did. For what a process says it
# did, which may come a moment after a client has seen it done (the board
# logs a refusal after the refused client saw its port close).
wait_for() {
  local end=$((SECONDS + $1))
  shift
  until "$@" 2>/dev/null; do
    [ "$SECONDS" -lt "$end" ] || return 1
    sleep 0.05
  done
}

# The port the board's "emulated" line names (on tcp:127.0.0.1:PORT), if any.
tcp_port_in() {  # LOG
  sed -En '/^board: emulated/s/.* on tcp:127\.0\.0\.1:([0-9]+),.*/\1/p' "$1"
}
