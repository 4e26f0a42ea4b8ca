#!/usr/bin/env bash
# pinwright end to end: the built program loading the built plug-in, on the
# emulated board in process, and through a real pseudo-terminal and a real
# loopback socket to `pinwright board` running in the background.
#   cli_test.sh PINWRIGHT GROUP      GROUP: sim, pty, tcp, faults, usage, board, ports
set -uo pipefail
pw=$1
group=$2
work=$(mktemp -d)
peer="python3 $(dirname "$0")/firmata_peer.py"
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
# and every line of PATTERNS (extended regular expressions) to match a line
# of its stdout+stderr.
expect() {
  local label=$1 status=$2 pattern=$3
  shift 4
  local out rc
  out=$("$@" 2>&1)
  rc=$?
  if [ "$rc" -ne "$status" ]; then
    fail "$label: exit $rc, wanted $status; output:"$'\n'"$out"
    return
  fi
  local p
  while IFS= read -r p; do
    if ! grep -Eq -- "$p" <<<"$out"; then
      fail "$label: no /$p/ in:"$'\n'"$out"
      return
    fi
  done <<<"$pattern"
  echo "ok: $label"
}

# Starts `pinwright board` in the background and waits until its port is up.
start_board() {
  local log=$work/board-$RANDOM.log
  "$pw" board "$@" >"$log" 2>&1 &
  pids+=($!)
  board_pid=$!
  board_log=$log
  for _ in $(seq 100); do
    grep -q "^board: emulated" "$log" 2>/dev/null && return 0
    sleep 0.05
  done
  fail "pinwright board $* did not start: $(cat "$log")"
  return 1
}

good_spec=$work/good.txt
cat >"$good_spec" <<'SPEC'
// one of each direction on an Uno
PIN 14 "knob" ANALOG INPUT 0 1023 "A0"
PIN 3 "lamp" DIGITAL OUTPUT 0 1 "a LED on pin 3"
PIN 5 "dimmer" PWM OUTPUT 0 255 "PWM on pin 5"
SPEC
bad_spec=$work/bad.txt
printf 'PIN 3 DIGITAL OUTPUT 0 1 "x"\r\n// fine\r\nPIN 4 BOGUS INPUT\r\n' >"$bad_spec"

# The commands every port must carry: info, gen-spec, run.
commands_on() {
  local port=$1 where=$2
  expect "$where info: firmware and pin table" 0 \
    'firmware +StandardFirmata\.ino v2\.[34].*'$'\n''.*14 +A0 +0 +INPUT\(1\) OUTPUT\(1\) ANALOG\(10\)' -- \
    "$pw" info --port "$port"
  expect "$where gen-spec to stdout" 0 'PIN 14 "pin 14: analog input" +ANALOG INPUT +0 +1023' -- \
    "$pw" gen-spec --port "$port" --analog-in 1 --digital-in 0 --digital-out 1 --pwm-out 1
  "$pw" gen-spec --port "$port" --analog-in 1 --digital-out 1 -o "$work/gen.txt" 2>"$work/gen.err"
  local rc=$?
  if [ "$rc" -ne 0 ] || ! grep -q '^status: ready$' "$work/gen.err" ||
     ! grep -q '^PIN 2  "pin 2: digital input"' "$work/gen.txt"; then
    fail "$where gen-spec -o: exit $rc, $(cat "$work/gen.err")"
  else
    echo "ok: $where gen-spec -o FILE, status on stderr"
    expect "$where the generated text passes check" 0 'gen.txt: ok' -- "$pw" check "$work/gen.txt"
  fi
  expect "$where gen-spec short of pins" 1 'status: error: not enough pins' -- \
    "$pw" gen-spec --port "$port" --encoder-in 1 --digital-in 0 --analog-in 0 --digital-out 0
  expect "$where run --set writes, reads A0 and ends after --for" 0 'set "lamp" = 1'$'\n''[0-9.]+ s  knob = 511' -- \
    "$pw" run "$good_spec" --port "$port" --set lamp=on --set dimmer=128 --for 1
}

case $group in
  sim)
    commands_on sim:uno "sim:uno"
    # Only the emulated board can be watched: the writes show on its pins
    # and its fixed 2.5 V on A0 shows as a reading.
    expect "sim run shows a written output" 0 'board pin 3: HIGH' -- \
      "$pw" run "$good_spec" --set lamp=1 --for 0.5
    expect "sim run shows the PWM it wrote" 0 'board pin 5: pulsing, duty 50 %' -- \
      "$pw" run "$good_spec" --set dimmer=128 --for 0.5
    expect "sim run shows a reading" 0 '[0-9.]+ s  knob = 511' -- "$pw" run "$good_spec" --for 0.5
    # A steady input is one change, however often the actor sets its output.
    steady=$("$pw" run "$good_spec" --for 0.5 2>&1 | grep -c 'knob = ')
    if [ "$steady" -eq 1 ]; then
      echo "ok: a steady reading is shown once"
    else
      fail "a steady reading was shown $steady times"
    fi
    expect "run --json is one object per line" 0 '^\{"t":[0-9.]+,"output":4,"name":"knob","value":511\}$' -- \
      "$pw" run "$good_spec" --json --for 0.5
    # Without --for, run goes on until Ctrl-C, which ends it cleanly.
    "$pw" run "$good_spec" --set lamp=1 >"$work/ctrl-c.log" 2>&1 &
    run_pid=$!
    # Ctrl-C once the run is under way (its first reading shown); a fixed
    # wait is too short for a sanitized build on a busy machine.
    for _ in $(seq 600); do grep -q 'knob = 511' "$work/ctrl-c.log" && break; sleep 0.1; done
    kill -INT "$run_pid"
    wait "$run_pid"
    rc=$?
    if [ "$rc" -eq 0 ] && grep -q 'knob = 511' "$work/ctrl-c.log"; then
      echo "ok: Ctrl-C ends run cleanly"
    else
      fail "Ctrl-C during run: exit $rc, $(tail -5 "$work/ctrl-c.log")"
    fi
    expect "sim:mega info" 0 ' 69  A15   15 ' -- "$pw" info --port sim:mega
    expect "check: a good file" 0 'good.txt: ok' -- "$pw" check "$good_spec"
    expect "check: FILE:LINE: message, first error only" 1 "^$bad_spec:3: The pin type must be" -- \
      "$pw" check "$good_spec" "$bad_spec"
    expect "run refuses a specification with errors" 1 "^$bad_spec:3: " -- "$pw" run "$bad_spec" --for 1
    ;;
  pty)
    start_board uno --pty "$work/ttyPW" --reset-on-open || exit 1
    [ -L "$work/ttyPW" ] || fail "no symbolic link at $work/ttyPW"
    commands_on "$work/ttyPW" "pty"
    grep -q 'a client opened the port; board reset' "$board_log" || fail "no reset on open: $(cat "$board_log")"
    grep -Eq 'emulation runs at [0-9.]+x real time' "$board_log" || fail "no speed report: $(cat "$board_log")"
    kill "$board_pid"; wait "$board_pid" 2>/dev/null
    [ -e "$work/ttyPW" ] && fail "the link outlived the board"
    ;;
  tcp)
    port=$((20000 + RANDOM % 20000))
    start_board uno --tcp "$port" || exit 1
    commands_on "tcp:127.0.0.1:$port" "tcp"
    ;;
  faults)
    expect "missing device" 4 'no such device: /dev/ttyPINWRIGHT-NONE' -- \
      "$pw" info --port /dev/ttyPINWRIGHT-NONE
    expect "missing TCP board" 4 'cannot connect to tcp:127.0.0.1:9: ' -- \
      "$pw" info --port tcp:127.0.0.1:9
    # A pseudo-terminal held open by a program that never writes.
    python3 -c 'import os,sys,time; m,s=os.openpty(); os.symlink(os.ttyname(s), sys.argv[1]); time.sleep(60)' \
      "$work/silent" & pids+=($!)
    python3 -c 'import os,sys,time
m,s=os.openpty(); os.symlink(os.ttyname(s), sys.argv[1])
while True: os.write(m, b"hello from another sketch\r\n"); time.sleep(0.02)' "$work/garbage" & pids+=($!)
    for _ in $(seq 100); do [ -L "$work/silent" ] && [ -L "$work/garbage" ] && break; sleep 0.05; done
    expect "silent pty: timeout with the byte count" 7 'nothing answered on .*silent within 1 s \(0 bytes arrived\).*baud' -- \
      "$pw" info --port "$work/silent" --timeout 1
    expect "garbage on the pty" 8 'answers, but not in Firmata: [0-9]+ bytes arrived' -- \
      "$pw" gen-spec --port "$work/garbage" --timeout 1
    # A device only a group may open, opened by a user outside it. Needs root
    # to make the user; skipped otherwise.
    if [ "$(id -u)" = 0 ] && getent group dialout >/dev/null && command -v setpriv >/dev/null &&
       id nobody >/dev/null 2>&1 && chmod 711 "$work" && chmod 644 "$good_spec" &&
       setpriv --reuid=nobody --regid=nogroup --clear-groups "$pw" check "$good_spec" >/dev/null 2>&1; then
      python3 -c 'import grp, os, sys, time
m, s = os.openpty(); n = os.ttyname(s)
os.chown(n, 0, grp.getgrnam("dialout").gr_gid); os.chmod(n, 0o660)
os.symlink(n, sys.argv[1]); time.sleep(60)' "$work/grouped" & pids+=($!)
      for _ in $(seq 100); do [ -L "$work/grouped" ] && break; sleep 0.05; done
      expect "permission denied names the group" 5 'permission denied: .*grouped \(members of group "dialout" may open it' -- \
        setpriv --reuid=nobody --regid=nogroup --clear-groups "$pw" info --port "$work/grouped"
    else
      echo "skip: permission denied (needs root, setpriv, a dialout group and a build that nobody can read)"
    fi
    # Ctrl-C while waiting for an answer: a status of its own, at once.
    "$pw" info --port "$work/silent" --timeout 30 >"$work/int.log" 2>&1 &
    int_pid=$!
    sleep 1
    kill -INT "$int_pid"
    wait "$int_pid"
    rc=$?
    if [ "$rc" -eq 130 ] && grep -q 'stopped before .*silent had answered' "$work/int.log"; then
      echo "ok: Ctrl-C while waiting"
    else
      fail "Ctrl-C while waiting: exit $rc, $(cat "$work/int.log")"
    fi
    expect "unreadable specification" 3 'cannot read .*/none.txt' -- "$pw" check "$work/none.txt"
    expect "unreadable specification for run" 3 'cannot read .*/none.txt' -- "$pw" run "$work/none.txt"
    expect "plug-in that will not load" 10 'cannot load the plug-in' -- \
      "$pw" info --plugin "$work/none.so"
    # A port another pinwright holds is busy.
    start_board uno --pty "$work/ttyHeld" || exit 1
    "$pw" run "$good_spec" --port "$work/ttyHeld" --for 20 >/dev/null 2>&1 &
    pids+=($!)
    for _ in $(seq 100); do grep -q 'client opened' "$board_log" && break; sleep 0.05; done
    expect "device busy" 6 'device busy: .*ttyHeld' -- "$pw" info --port "$work/ttyHeld"
    # The board ends mid-run: on the pty the device hangs up, on TCP the peer closes.
    start_board uno --pty "$work/ttyGone" || exit 1
    (sleep 3; kill "$board_pid") &
    expect "board ended mid-run on the pty" 9 'lost the board on .*ttyGone' -- \
      "$pw" run "$good_spec" --port "$work/ttyGone" --for 30
    port=$((20000 + RANDOM % 20000))
    start_board uno --tcp "$port" || exit 1
    (sleep 3; kill "$board_pid") &
    expect "board ended mid-run on TCP" 9 'lost the board on tcp:.*the peer closed' -- \
      "$pw" run "$good_spec" --port "tcp:127.0.0.1:$port" --for 30
    ;;
  usage)
    expect "no command" 2 'no command given' -- "$pw"
    expect "unknown command" 2 'unknown command "flash"' -- "$pw" flash
    expect "unknown option" 2 'unknown option "--colour" for info' -- "$pw" info --colour
    expect "unknown board for --port" 2 'unknown board "leonardo"' -- "$pw" info --port sim:leonardo
    expect "unknown board to serve" 2 'unknown board "due"' -- "$pw" board due --tcp 5000
    expect "board needs one port" 2 'one of --pty PATH or --tcp PORT' -- "$pw" board uno
    expect "board takes one port, not both" 2 'board takes one of --pty PATH or --tcp PORT, not both' -- \
      "$pw" board uno --pty "$work/both" --tcp 5000
    [ -e "$work/both" ] && fail "a refused board made its link"
    # The board's inputs are checked against the model before any port is made.
    while IFS='|' read -r label option value message; do
      expect "board input: $label" 2 "$message" -- "$pw" board uno --tcp 5000 "$option" "$value"
    done <<'CASES'
analog input the Uno lacks|--analog|A6=1V|"A6=1V": the uno has analog inputs A0 to A5
more than the reference|--analog|A0=5.5V|"A0=5.5V": an analog input takes 0 to 5 V
a negative voltage|--analog|A0=-1V|"A0=-1V": an analog input takes 0 to 5 V
a serial-link pin|--pin|1=high|"1=high": the uno has digital pins 2 to 19 \(0 and 1 carry the serial link\)
a level that is none|--pin|2=7|"2=7": a digital pin takes high or low
reset is no start-up input|--pin|reset|"reset": reset is for the board's input while it runs
CASES
    expect "count out of range" 2 '--pwm-out needs a count from 0 to 16' -- "$pw" gen-spec --pwm-out 17
    expect "baud this system cannot set" 2 'baud rate 12345 is not one of' -- \
      "$pw" info --port /dev/null --baud 12345
    expect "--set without a pin of that name" 2 'has no output pin of that name \(it has "lamp", "dimmer"\)' -- \
      "$pw" run "$good_spec" --set fan=1
    expect "--set with a bad value" 2 'the value is not a number' -- "$pw" run "$good_spec" --set lamp=bright
    expect "bad TCP address" 2 'bad TCP address' -- "$pw" info --port tcp:nowhere
    expect "help" 0 'Exit status: 0 done' -- "$pw" --help
    ;;
  board)
    # Like an Uno, the board restarts when a client opens the port and
    # reports by itself: a client that only listens hears it at once.
    port=$((20000 + RANDOM % 20000))
    start_board uno --tcp "$port" || exit 1
    expect "a client that opens the port hears a report" 0 'report after' -- \
      $peer report "127.0.0.1:$port" 3
    grep -q 'a client opened the port; board reset' "$board_log" || fail "no reset on open: $(cat "$board_log")"
    # One client at a time: a second is refused, said on the board's log,
    # and pinwright calls that busy; the first is served on.
    $peer hold "127.0.0.1:$port" 30 >"$work/hold.log" 2>&1 &
    hold_pid=$!
    pids+=($hold_pid)
    for _ in $(seq 100); do grep -q holding "$work/hold.log" && break; sleep 0.05; done
    expect "a second client is busy" 6 "tcp:127.0.0.1:$port closed the connection before sending anything \(busy" -- \
      "$pw" info --port "tcp:127.0.0.1:$port"
    grep -q 'refused a second client' "$board_log" || fail "no refusal on the board's log: $(cat "$board_log")"
    kill "$hold_pid"; wait "$hold_pid" 2>/dev/null
    # A client that closes and reconnects at once is let in at once, every time.
    expect "reconnecting clients are let in at once" 0 'slowest connect 0\.[0-4][0-9] s, 0 without an answer' -- \
      $peer reconnect "127.0.0.1:$port" 20
    # The images store a sysex without a bound; a wrecked firmware is
    # restarted as a watchdog would, said with what came in, and serves on.
    expect "a crashed firmware restarts and answers" 0 'restarted and answers' -- \
      $peer attack "127.0.0.1:$port" crash
    grep -Eq 'the firmware crashed \([0-9]+ bytes came in since it started, the last 7F 7F .*\); restarted it, as a watchdog would' \
      "$board_log" || fail "no crash on the board's log: $(cat "$board_log")"
    kill -0 "$board_pid" 2>/dev/null || fail "the board exited after its firmware crashed"
    kill "$board_pid"; wait "$board_pid" 2>/dev/null

    # Without reset on open the board says nothing until asked.
    start_board uno --tcp "$port" --no-reset-on-open || exit 1
    expect "--no-reset-on-open: no report by itself" 1 'no report' -- $peer report "127.0.0.1:$port" 1.5
    grep -q 'board reset' "$board_log" && fail "--no-reset-on-open reset the board: $(cat "$board_log")"
    kill "$board_pid"; wait "$board_pid" 2>/dev/null

    # Its inputs driven: at start by options, then by lines on its input.
    mkfifo "$work/board-in"
    exec 7<>"$work/board-in"
    input_spec=$work/inputs.txt
    printf '%s\n' 'PIN 14 "knob" ANALOG INPUT 0 1023' 'PIN 2 "button" DIGITAL INPUT 0 1' >"$input_spec"
    "$pw" board uno --tcp "$port" --analog A0=1.2V --pin 2=high <"$work/board-in" >"$work/inputs.log" 2>&1 &
    board_pid=$!
    pids+=($board_pid)
    for _ in $(seq 100); do grep -q '^board: emulated' "$work/inputs.log" && break; sleep 0.05; done
    expect "--analog and --pin at start" 0 'knob = 24[56]'$'\n''button = 1' -- \
      "$pw" run "$input_spec" --port "tcp:127.0.0.1:$port" --for 1
    printf 'A0=4V\n2=low\nA9=1V\nreset\n' >&7
    for _ in $(seq 100); do grep -q 'board: reset' "$work/inputs.log" && break; sleep 0.05; done
    grep -q 'board: A0 = 4 V' "$work/inputs.log" && grep -q 'board: pin 2 low' "$work/inputs.log" &&
      grep -q 'board: input "A9=1V": the uno has analog inputs A0 to A5' "$work/inputs.log" ||
      fail "input lines not taken as they should be: $(cat "$work/inputs.log")"
    expect "lines on the board's input" 0 'knob = 818'$'\n''button = 0' -- \
      "$pw" run "$input_spec" --port "tcp:127.0.0.1:$port" --for 1
    # The end of its input does not end the board.
    exec 7>&-
    sleep 0.3
    kill -0 "$board_pid" 2>/dev/null || fail "the board ended with its input"
    kill "$board_pid"; wait "$board_pid" 2>/dev/null

    # The --pty path: a running board's link and someone's file are refused
    # and left as they are; a killed board's stale link is taken over; on
    # exit a board removes its own link only.
    start_board uno --pty "$work/ttyOne" || exit 1
    first_pid=$board_pid
    first_target=$(readlink "$work/ttyOne")
    expect "a running board's link is busy" 6 'ttyOne is the link of a board that is running' -- \
      "$pw" board uno --pty "$work/ttyOne" --for 1
    [ "$(readlink "$work/ttyOne")" = "$first_target" ] || fail "a second board took the link over"
    echo keep >"$work/notes.txt"
    expect "someone's file is refused" 2 "notes.txt exists and is not a board's link" -- \
      "$pw" board uno --pty "$work/notes.txt" --for 1
    [ "$(cat "$work/notes.txt")" = keep ] || fail "a refused board touched the file"
    kill -KILL "$first_pid"; wait "$first_pid" 2>/dev/null
    [ -L "$work/ttyOne" ] || fail "no stale link to test with"
    start_board uno --pty "$work/ttyOne" || exit 1
    expect "a board on a stale link serves" 0 'report after' -- $peer report "$work/ttyOne" 3
    rm "$work/ttyOne"; echo mine >"$work/ttyOne"
    kill "$board_pid"; wait "$board_pid" 2>/dev/null
    [ "$(cat "$work/ttyOne" 2>/dev/null)" = mine ] || fail "the board removed a file it did not make"
    ;;
  ports)
    # A serial device is left as it was found: settings and exclusive mode.
    start_board uno --pty "$work/ttyFound" || exit 1
    $peer termios "$work/ttyFound" set "$work/found.txt" || fail "cannot set the terminal up"
    "$pw" info --port "$work/ttyFound" >/dev/null 2>&1 || fail "info on the pty failed"
    expect "the device is left as found" 0 'as found' -- $peer termios "$work/ttyFound" check "$work/found.txt"
    # Only a terminal is opened for writing; anything else is refused at once.
    mkfifo "$work/fifo"
    echo keep >"$work/plain"
    expect "a FIFO is no port" 4 'fifo is not a serial device \(a FIFO\)' -- \
      timeout 10 "$pw" info --port "$work/fifo"
    expect "a plain file is no port" 4 'plain is not a serial device \(a plain file\)' -- \
      "$pw" info --port "$work/plain"
    expect "a character device that is no terminal" 4 '/dev/null is not a serial device' -- \
      "$pw" info --port /dev/null
    # Ctrl-C and SIGTERM end every wait: the open of a FIFO nobody writes,
    # and a TCP connect that does not complete (a listener whose backlog is
    # full drops the request).
    for signal in INT TERM; do
      "$pw" check "$work/fifo" >"$work/fifo-$signal.log" 2>&1 &
      fifo_pid=$!
      sleep 1
      kill -"$signal" "$fifo_pid"
      ended=no
      for _ in $(seq 40); do kill -0 "$fifo_pid" 2>/dev/null || { ended=yes; break; }; sleep 0.05; done
      wait "$fifo_pid"
      rc=$?
      if [ "$ended" = yes ] && [ "$rc" -eq 130 ] && grep -q 'stopped before it could be read' "$work/fifo-$signal.log"; then
        echo "ok: SIG$signal ends the wait for a FIFO"
      else
        kill -KILL "$fifo_pid" 2>/dev/null
        fail "SIG$signal during the open of a FIFO: ended $ended, exit $rc, $(cat "$work/fifo-$signal.log")"
      fi
    done
    python3 -c 'import socket, time
s = socket.socket(); s.bind(("127.0.0.1", 0)); s.listen(0)
fill = [socket.socket() for _ in range(3)]
for f in fill: f.setblocking(False); f.connect_ex(s.getsockname())
time.sleep(0.2); print(s.getsockname()[1], flush=True); time.sleep(60)' >"$work/full.port" & pids+=($!)
    for _ in $(seq 100); do [ -s "$work/full.port" ] && break; sleep 0.05; done
    full=$(cat "$work/full.port")
    "$pw" info --port "tcp:127.0.0.1:$full" --timeout 30 >"$work/connect.log" 2>&1 &
    connect_pid=$!
    sleep 1
    kill -INT "$connect_pid"
    ended=no
    for _ in $(seq 20); do kill -0 "$connect_pid" 2>/dev/null || { ended=yes; break; }; sleep 0.05; done
    wait "$connect_pid"
    rc=$?
    if [ "$ended" = yes ] && [ "$rc" -eq 130 ] && grep -q "stopped while connecting to tcp:127.0.0.1:$full" "$work/connect.log"; then
      echo "ok: Ctrl-C ends a TCP connect at once"
    else
      kill -KILL "$connect_pid" 2>/dev/null
      fail "Ctrl-C during a TCP connect: ended $ended, exit $rc, $(cat "$work/connect.log")"
    fi
    # An IPv6 address in brackets is taken and named as given.
    if python3 -c 'import socket; socket.socket(socket.AF_INET6).bind(("::1", 0))' 2>/dev/null; then
      python3 -c 'import socket, time
s = socket.socket(socket.AF_INET6); s.bind(("::1", 0)); s.listen(4)
print(s.getsockname()[1], flush=True)
while True: s.accept()[0].close()' >"$work/v6.port" & pids+=($!)
      for _ in $(seq 100); do [ -s "$work/v6.port" ] && break; sleep 0.05; done
      v6=$(cat "$work/v6.port")
      expect "tcp:[::1]:PORT, named as given" 6 "^pinwright: tcp:\[::1\]:$v6 closed the connection before sending anything" -- \
        "$pw" info --port "tcp:[::1]:$v6"
    else
      echo "skip: tcp:[::1] (no IPv6 loopback here)"
    fi
    ;;
  *)
    echo "unknown group $group" >&2
    exit 2
    ;;
esac
[ "$failures" -eq 0 ]
