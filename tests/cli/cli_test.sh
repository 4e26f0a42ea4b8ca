#!/usr/bin/env bash
# pinwright end to end: the built program loading the built plug-in, on the
# emulated board in process, and through a real pseudo-terminal and a real
# loopback socket to `pinwright board` running in the background.
#   cli_test.sh PINWRIGHT GROUP      GROUP: sim, pty, tcp, faults, usage
set -uo pipefail
pw=$1
group=$2
work=$(mktemp -d)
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
    expect "unknown command" 2 'unknown command "upload"' -- "$pw" upload
    expect "unknown option" 2 'unknown option "--colour" for info' -- "$pw" info --colour
    expect "unknown board for --port" 2 'unknown board "leonardo"' -- "$pw" info --port sim:leonardo
    expect "unknown board to serve" 2 'unknown board "due"' -- "$pw" board due --tcp 5000
    expect "board needs one port" 2 'one of --pty PATH or --tcp PORT' -- "$pw" board uno
    expect "count out of range" 2 '--pwm-out needs a count from 0 to 16' -- "$pw" gen-spec --pwm-out 17
    expect "baud this system cannot set" 2 'baud rate 12345 is not one of' -- \
      "$pw" info --port /dev/null --baud 12345
    expect "--set without a pin of that name" 2 'has no output pin of that name \(it has "lamp", "dimmer"\)' -- \
      "$pw" run "$good_spec" --set fan=1
    expect "--set with a bad value" 2 'the value is not a number' -- "$pw" run "$good_spec" --set lamp=bright
    expect "bad TCP address" 2 'bad TCP address' -- "$pw" info --port tcp:nowhere
    expect "help" 0 'Exit status: 0 done' -- "$pw" --help
    # Every command's options come from its row of one table: an option no
    # command takes, and one that only another command takes, are refused
    # the same way by each, before anything is opened; --help is every
    # command's.
    while read -r command foreign; do
      for option in --colour "$foreign" "$foreign=1"; do
        expect "$command refuses $option" 2 "^pinwright: unknown option \"$option\" for $command\$"$'\n''^usage: pinwright COMMAND' -- \
          "$pw" "$command" "$option"
      done
      expect "$command --help" 0 '^usage: pinwright COMMAND'$'\n''Exit status: 0 done' -- "$pw" "$command" --help
    done <<'ROWS'
info --json
gen-spec --for
check --port
run -o
board --plugin
ROWS
    ;;
  *)
    echo "unknown group $group" >&2
    exit 2
    ;;
esac
[ "$failures" -eq 0 ]
