# A blank emulated board behind a pseudo-terminal for the flash benchmarks,
# and avrdude's options for it,
# sourced after they set `pw` (the pinwright to run), `work` (a scratch
# folder) and `bench` (their name, for messages). The caller's EXIT trap
# stops a board still running.
board_pid=

start_board() {  # MODEL
  "$pw" board "$1" --blank --pty "$work/tty" --for 120 >"$work/board.log" 2>&1 &
  board_pid=$!
  for _ in $(seq 100); do grep -q '^board: emulated' "$work/board.log" 2>/dev/null && return; sleep 0.05; done
  echo "$bench: the board did not start" >&2
  exit 1
}
stop_board() { kill "$board_pid" 2>/dev/null || true; wait "$board_pid" 2>/dev/null || true; board_pid=; }
now() { date +%s.%N; }
# Sets `dude` to avrdude's programmer, part and speed for MODEL's bootloader.
avrdude_for() {  # MODEL
  case $1 in
    uno) dude=(-c arduino -p m328p -b 115200) ;;
    mega) dude=(-c wiring -p m2560 -b 115200 -D) ;;
  esac
}
