#!/usr/bin/env bash
# pinwright end to end: the built program loading the built plug-in, on the
# emulated board in process, and through a real pseudo-terminal and a real
# loopback socket to `pinwright board` running in the background.
#   cli_test.sh PINWRIGHT GROUP      GROUP: sim, pty, tcp, faults, usage, view, signals, board,
#                                           ports, virtual, quickstart (the README's), reconnect
# (view runs the live table in a tmux pane; signals, job control and the
# signals that end it there.)
set -uo pipefail
pw=$(realpath "$1")
group=$2
peer="python3 $(dirname "$0")/firmata_peer.py"
# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"

# Starts `pinwright board` without its bootloader, so each open costs one
# boot rather than a boot and the bootloader's wait; start_board_as_sold
# (common.sh) keeps the real board's.
start_board() {
  start_board_as_sold "$@" --no-bootloader
}

# quiet_before_client LABEL: the board in $board_log, which no client has
# opened yet, has booted its sketch (its speed report comes after 3 s of
# board time, past the boot announcement) and said nothing of a client's
# line speed: a port nobody has open has no client speed to complain of.
quiet_before_client() {
  for _ in $(seq 400); do grep -q 'emulation runs at' "$board_log" && break; sleep 0.05; done
  grep -q 'emulation runs at' "$board_log" || { fail "$1: no speed report: $(cat "$board_log")"; return; }
  if grep -q "the client's line is at" "$board_log"; then
    fail "$1: a line speed said with no client: $(cat "$board_log")"
  else
    echo "ok: $1"
  fi
}

# Milliseconds on the wall clock.
ms() { echo $(( $(date +%s%N) / 1000000 )); }
# Holds PID stopped (SIGSTOP, as Ctrl-Z sends) for about two seconds and
# sets `held` to how many milliseconds it was.
hold() {  # PID
  kill -STOP "$1"
  local stopped
  stopped=$(ms)
  sleep 2  # the hold itself
  held=$(( $(ms) - stopped ))
  kill -CONT "$1"
}

# signal_ends LABEL SIGNAL SECONDS PATTERN -- COMMAND...: starts COMMAND,
# sends it SIGNAL a second later, and wants it ended within SECONDS, with
# status 130 and PATTERN (a basic regular expression) in its output.
signal_ends() {
  local label=$1 signal=$2 seconds=$3 pattern=$4
  shift 5
  local log
  log=$(mktemp "$work/signal-XXXXXX.log")
  "$@" >"$log" 2>&1 &
  local pid=$! ended=no rc
  sleep 1
  kill -"$signal" "$pid"
  for _ in $(seq $((seconds * 20))); do kill -0 "$pid" 2>/dev/null || { ended=yes; break; }; sleep 0.05; done
  [ "$ended" = yes ] || kill -KILL "$pid" 2>/dev/null
  wait "$pid"
  rc=$?
  if [ "$ended" = yes ] && [ "$rc" -eq 130 ] && grep -q -- "$pattern" "$log"; then
    echo "ok: $label"
  else
    fail "$label: ended $ended, exit $rc, $(cat "$log")"
  fi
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
    "$pw" info --port "$port" --timeout "$board_timeout"
  expect "$where gen-spec to stdout" 0 'PIN 14 "pin 14: analog input" +ANALOG INPUT +0 +1023' -- \
    "$pw" gen-spec --port "$port" --timeout "$board_timeout" --analog-in 1 --digital-in 0 --digital-out 1 --pwm-out 1
  "$pw" gen-spec --port "$port" --timeout "$board_timeout" --analog-in 1 --digital-out 1 -o "$work/gen.txt" 2>"$work/gen.err"
  local rc=$?
  if [ "$rc" -ne 0 ] || ! grep -q '^status: ready$' "$work/gen.err" ||
     ! grep -q '^PIN 2  "pin 2: digital input"' "$work/gen.txt"; then
    fail "$where gen-spec -o: exit $rc, $(cat "$work/gen.err")"
  else
    echo "ok: $where gen-spec -o FILE, status on stderr"
    expect "$where the generated text passes check" 0 'gen.txt: ok' -- "$pw" check "$work/gen.txt"
  fi
  # StandardFirmata has no encoder: the status says so, and a hint after it why.
  expect "$where gen-spec short of pins, with the reason after the status" 1 \
    'status: error: not enough pins'$'\n''^pinwright: hint: the board lists no ENCODER pin' -- \
    "$pw" gen-spec --port "$port" --timeout "$board_timeout" --encoder-in 1 --digital-in 0 --analog-in 0 --digital-out 0
  local after
  after=$(grep -A1 '^status:' <<<"$last_out" | tail -n 1)
  "$pw" gen-spec --port "$port" --timeout "$board_timeout" --encoder-in 1 --digital-in 0 --analog-in 0 --digital-out 0 \
    -o "$work/enc.txt" 2>"$work/enc.err"
  grep -q '^// GEN SPEC ERROR: for pin mode ENCODER' "$work/enc.err" ||
    fail "$where gen-spec -o: the error comments are not on stderr: $(cat "$work/enc.err")"
  [[ $after == "pinwright: hint: the board lists no ENCODER"* ]] ||
    fail "$where: the encoder hint does not follow the status line: $last_out"
  expect "$where run --set writes, reads A0 and ends after --for" 0 'set "lamp" = 1'$'\n''[0-9.]+ s  knob = 511' -- \
    "$pw" run "$good_spec" --port "$port" --timeout "$board_timeout" --set lamp=on --set dimmer=128 --for 1
}

# screen_shows TEXT: waits until tmux pane $pane (on the group's server, tm)
# shows TEXT (an extended regular expression), up to 60 s; the screen is in
# $screen.
screen_shows() {
  for _ in $(seq 600); do
    screen=$(tm capture-pane -p -t "$pane")
    grep -Eq -- "$1" <<<"$screen" && return 0
    sleep 0.1
  done
  fail "the pane never showed /$1/:"$'\n'"$screen"
  return 1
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
    # A run keeps to the wall clock as a real board does: --for is the
    # board's time, which never runs ahead of real time, and a run held
    # (SIGSTOP, as Ctrl-Z sends) goes on where it was rather than race
    # through what it missed. So the whole run lasts at least --for plus
    # the hold, however slow the machine.
    launched=$(ms)
    "$pw" run "$good_spec" --json --for 3 >"$work/held.json" 2>"$work/held.err" &
    held_pid=$!
    for _ in $(seq 600); do grep -q '"knob"' "$work/held.json" && break; sleep 0.05; done
    hold "$held_pid"
    wait "$held_pid"
    rc=$?
    took=$(( $(ms) - launched ))
    if [ "$rc" -eq 0 ] && [ "$took" -ge $(( 3000 + held - 50 )) ]; then
      echo "ok: a paced run held for $held ms lasts $took ms, --for 3 of the board's time after it"
    else
      fail "a run held for $held ms: exit $rc after $took ms (at least $(( 3000 + held )) due): $(cat "$work/held.err")"
    fi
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
    # --set takes what the live view takes: its keys and the pins' names.
    expect "--set by the view's key and the pin's name" 0 'set "dimmer" = 128'$'\n''set "lamp" = 1' -- \
      "$pw" run "$good_spec" --set 2=128 --set D3=ON --for 0.2
    expect "board names in any case" 0 'firmware +StandardFirmata' -- "$pw" info --port sim:UNO
    # Without --port, the emulated board is said to be the one, first and
    # on stderr only; given a port, nothing is said.
    for command in info gen-spec "run $good_spec --for 0.1"; do
      # shellcheck disable=SC2086
      first=$("$pw" $command 2>&1 >/dev/null | head -n 1)
      [ "$first" = "no --port given: the emulated Uno (sim:uno); see pinwright ports" ] ||
        fail "${command%% *} without --port: first on stderr: $first"
      # shellcheck disable=SC2086
      "$pw" $command --port sim:uno 2>&1 | grep -q 'no --port given' &&
        fail "${command%% *} --port sim:uno says no --port was given"
    done
    echo "ok: without --port, the emulated Uno is named"
    # gen-spec's defaults are the actor's own: what the help says they are
    # gives the same text as giving no count at all.
    counts=()
    while read -r option value; do counts+=("$option" "$value"); done < <(
      "$pw" --help | sed -n 's/^  \(--[a-z-]*\) N .*gen-spec:.*, default \([0-9]*\)$/\1 \2/p')
    if [ "${#counts[@]}" -ne 12 ]; then
      fail "the help gives ${#counts[@]} of gen-spec's 6 defaults: ${counts[*]}"
    elif ! diff <("$pw" gen-spec 2>/dev/null) <("$pw" gen-spec "${counts[@]}" 2>/dev/null) >/dev/null; then
      fail "gen-spec ${counts[*]} (the help's defaults) differs from gen-spec with none"
    else
      echo "ok: the help's gen-spec defaults are the actor's (${counts[*]})"
    fi
    # The README's example gives what the README says it does.
    readme_types=$("$pw" gen-spec --analog-in 2 --digital-out 3 2>/dev/null |
      awk '/^PIN/ {n = NF; for (i = 1; i <= NF; i++) if ($i == "INPUT" || $i == "OUTPUT") print $(i-1), $i}' |
      sort | uniq -c | awk '{print $1, $2, $3}' | tr '\n' ',')
    if [ "$readme_types" = "2 ANALOG INPUT,4 DIGITAL INPUT,3 DIGITAL OUTPUT," ]; then
      echo "ok: the README's gen-spec example gives 4 digital inputs, 2 analog inputs, 3 digital outputs"
    else
      fail "the README's gen-spec example gives $readme_types"
    fi
    # A NUL byte is an error of its line, for check and for run alike;
    # run applies nothing.
    printf 'PIN 3 "lamp" DIGITAL OUTPUT 0 1 "x"\r\n// two\nPIN 5 "dim\0mer" PWM OUTPUT 0 255 "y"\n' >"$work/nul.txt"
    expect "check: a NUL byte is an error at its line" 1 "^$work/nul.txt:3: a NUL byte" -- "$pw" check "$work/nul.txt"
    out=$("$pw" run "$work/nul.txt" --set lamp=1 --for 0.5 2>&1); rc=$?
    if [ "$rc" -eq 1 ] && grep -q "^$work/nul.txt:3: a NUL byte" <<<"$out" && ! grep -q 'running\|set "' <<<"$out"; then
      echo "ok: run refuses a NUL byte before it writes anything"
    else
      fail "run with a NUL byte: exit $rc, $out"
    fi
    # Names that are not UTF-8, or that hold escape sequences: JSON stays
    # valid UTF-8, and nothing reaches the terminal raw.
    printf 'PIN 14 "\xff\xfeknob" ANALOG INPUT 0 1023 "A0"\nPIN 15 "\x1b[2Jred\xc2\x9b" ANALOG INPUT 0 1023 "A1"\nPIN 3 "\x1b]0;owned\x07" DIGITAL OUTPUT 0 1 "x"\n' >"$work/names.txt"
    "$pw" run "$work/names.txt" --json --for 0.5 >"$work/names.json" 2>"$work/names.err"
    if python3 -c 'import json, sys
names = set()
for line in open(sys.argv[1], "rb"):
    o = json.loads(line.decode("utf-8"))
    if "name" in o: names.add(o["name"])
assert "\ufffd\ufffdknob" in names and "\x1b[2Jred\x9b" in names, names' "$work/names.json"; then
      echo "ok: --json writes names that are not UTF-8 as valid JSON"
    else
      fail "--json with odd names: $(cat "$work/names.json")"
    fi
    raw=$( { "$pw" run "$work/names.txt" --for 0.5; "$pw" run "$work/names.txt" --set nothing=1;
             printf 'PIN 4 "x" DIGITAL INPUT 0 1 "h" \x1b[31mred\n' >"$work/esc.txt"; "$pw" check "$work/esc.txt"; } 2>&1)
    if ! grep -q $'[\x01-\x08\x0b-\x1f\x7f]' <<<"$raw" && ! grep -qP '\xc2[\x80-\x9f]' <<<"$raw" &&
       grep -q '\\x1B\[2Jred\\x9B = ' <<<"$raw" && grep -q '\\x1B\]0;owned\\x07' <<<"$raw" &&
       grep -q 'esc.txt:1: .*\\x1B\[31mred' <<<"$raw"; then
      echo "ok: control characters in names and spec text are shown escaped"
    else
      fail "control characters reached the terminal: $(cat -v <<<"$raw")"
    fi
    expect "check: a good file" 0 'good.txt: ok' -- "$pw" check "$good_spec"
    # An empty text, and one of a single line feed, are valid texts that
    # define no pin, for check and for run alike.
    : >"$work/empty.txt"
    printf '\n' >"$work/newline.txt"
    for text in empty newline; do
      expect "check: the $text text" 0 "$text.txt: ok\$" -- "$pw" check "$work/$text.txt"
      [[ $last_out == *fault* ]] && fail "check of the $text text reported a fault: $last_out"
      expect "run: the $text text" 0 "running .*$text.txt" -- "$pw" run "$work/$text.txt" --for 0.2
      [[ $last_out == *fault* ]] && fail "run of the $text text reported a fault: $last_out"
    done
    expect "check: FILE:LINE: message, first error only" 1 "^$bad_spec:3: The pin type must be" -- \
      "$pw" check "$good_spec" "$bad_spec"
    expect "run refuses a specification with errors" 1 "^$bad_spec:3: " -- "$pw" run "$bad_spec" --for 1
    # Before it starts, run names the lines this board cannot serve, from
    # the board's own answers; a text it can serve gets no note.
    printf 'PIN 13 "lamp" DIGITAL OUTPUT\nPIN 4 "dim" PWM OUTPUT 0 255\n' >"$work/nopwm.txt"
    expect "run notes a pin without PWM before it starts" 0 \
      "^$work/nopwm.txt: PIN 4 \"dim\" PWM OUTPUT: pin 4 \\(D4\\) of the board has no PWM; the pins that have one are 3, 5, 6, 9 to 11\$" -- \
      "$pw" run "$work/nopwm.txt" --for 0.2
    if "$pw" run "$work/nopwm.txt" --port sim:mega --for 0.2 2>&1 | grep -q 'has no PWM'; then
      fail "run noted a PWM pin the Mega has"
    else
      echo "ok: no note where the board can do what the text asks"
    fi
    # A servo takes Timer1 from PWM on 9 and 10: run names the PWM line beside it.
    printf 'PIN 9 "dimmer" PWM OUTPUT 0 255\nPIN 2 "arm" SERVO OUTPUT 0 180\n' >"$work/servo.txt"
    expect "run notes a PWM pin whose timer a servo takes" 0 \
      "^$work/servo.txt: PIN 9 \"dimmer\" PWM OUTPUT: pin 9 \\(D9\\) stops following its value beside PIN 2 \"arm\" SERVO OUTPUT: the servo library takes the ATmega328P's Timer1" -- \
      "$pw" run "$work/servo.txt" --for 0.2
    # A servo's pulses are told as the pin makes them: a look that spans
    # the servo's start averages no pulse into the log that never came.
    printf 'PIN 9 "arm" SERVO OUTPUT 0 180\n' >"$work/arm.txt"
    for angle_duty in 90:7 180:12; do
      told=$("$pw" run "$work/arm.txt" --set "arm=${angle_duty%:*}" --for 1 2>&1 | grep 'board pin 9:')
      if [ -n "$told" ] && ! grep -vq "board pin 9: pulsing, duty ${angle_duty#*:} % at 50 Hz\$" <<<"$told"; then
        echo "ok: a servo at ${angle_duty%:*} is told at its own pulse"
      else
        fail "a servo at ${angle_duty%:*} is told as: $told"
      fi
    done
    # -o never writes over an input (the same file, whatever its name), nor
    # to what is not a regular file, and replaces a file only once the whole
    # output is written: a failure leaves it as it was, and nothing beside it.
    out=$work/outputs
    mkdir -p "$out"
    cp "$good_spec" "$out/m.spec"
    ln "$out/m.spec" "$out/hard.spec"
    ln -s m.spec "$out/soft.spec"
    mkfifo "$out/fifo"
    printf 'keep me\n' >"$out/victim.spec"
    printf 'old map\n' >"$out/old.svg"
    chmod 640 "$out/old.svg"
    # LABEL|STATUS|PATTERN|FILE LEFT AS IT WAS|COMMAND ARGUMENTS (after pinwright)
    while IFS='|' read -r label status pattern kept args; do
      before=$(cat "$kept" 2>/dev/null)
      # shellcheck disable=SC2086  # the arguments are words
      expect "-o: $label" "$status" "$pattern" -- timeout 60 bash -c 'trap "" XFSZ; ulimit -f 1; exec "$@"' _ "$pw" $args
      [ "$(cat "$kept" 2>/dev/null)" = "$before" ] || fail "-o: $label: $kept changed"
      ls "$out" | grep -q 'XXXXXX\|\.[A-Za-z0-9]\{6\}$' && fail "-o: $label: a temporary file was left: $(ls "$out")"
    done <<ROWS
the input itself|2|^pinwright: -o $out/m.spec is the input $out/m.spec; give another file\$|$out/m.spec|map $out/m.spec -o $out/m.spec
the input by a hard link|2|is the input $out/m.spec; give another file|$out/m.spec|map $out/m.spec -o $out/hard.spec
the input by a symbolic link|2|is the input|$out/m.spec|map $out/m.spec -o $out/soft.spec
a FIFO|2|^pinwright: -o $out/fifo is not a regular file; give a file \(or - for standard output\)\$|$out/m.spec|map $out/m.spec -o $out/fifo
a folder|2|is not a regular file|$out/m.spec|map $out/m.spec -o $out
a serial device|2|is not a regular file|$out/m.spec|gen-spec --port sim:uno -o /dev/tty
a write that fails half way|3|^pinwright: cannot write $out/old.svg: File too large|$out/old.svg|map $out/m.spec --board mega -o $out/old.svg
a failed gen spec|1|^pinwright: $out/victim.spec not written: the gen spec failed\$|$out/victim.spec|gen-spec --encoder-in 1 -o $out/victim.spec
ROWS
    expect "-o replaces a file whole, keeping its mode" 0 '' -- "$pw" map "$out/m.spec" -o "$out/old.svg"
    if grep -q '<svg ' "$out/old.svg" && [ "$(stat -c %a "$out/old.svg")" = 640 ] && [ "$(ls "$out" | wc -l)" -eq 6 ]; then
      echo "ok: -o replaced the map, mode 640 kept, nothing left beside it"
    else
      fail "-o over a file: $(stat -c %a "$out/old.svg"), $(ls "$out"), $(head -c 100 "$out/old.svg")"
    fi
    expect "-o - is standard output" 0 '^<svg ' -- "$pw" map "$out/m.spec" -o -
    expect "gen-spec -o a new file" 0 '^status: ready$' -- "$pw" gen-spec --port sim:uno -o "$out/new.spec"
    grep -q '^PIN ' "$out/new.spec" || fail "gen-spec -o wrote: $(cat "$out/new.spec")"
    # Installed, pinwright takes the images beside it (firmware/), not the
    # build tree's: a broken one there is the one it names.
    mkdir -p "$work/installed/firmware"
    cp "$pw" "$work/installed/"
    echo "not hex" >"$work/installed/firmware/uno-StandardFirmata.hex"
    expect "an installed pinwright's sim: board runs the image beside it" 4 \
      "installed/firmware/uno-StandardFirmata.hex is not Intel HEX" -- \
      env -u PINWRIGHT_FIRMWARE_DIR "$work/installed/pinwright" info --port sim:uno
    ;;
  pty)
    start_board uno --pty "$work/ttyPW" --reset-on-open || exit 1
    [ -L "$work/ttyPW" ] || fail "no symbolic link at $work/ttyPW"
    commands_on "$work/ttyPW" "pty"
    grep -q 'a client opened the port; board reset' "$board_log" || fail "no reset on open: $(cat "$board_log")"
    grep -Eq 'emulation runs at [0-9.]+x real time' "$board_log" || fail "no speed report: $(cat "$board_log")"
    # A client that closes and another that opens at once: the second is a
    # new open, and hears the board's boot report.
    "$pw" info --port "$work/ttyPW" --timeout "$board_timeout" >/dev/null 2>&1 || fail "info before a reopen"
    expect "pty: a client right after another hears the boot report" 0 'report after' -- \
      $peer report "$work/ttyPW" 15
    # The board hears only the speed its UART is at, as a real one: 57600
    # for the sketch, the bootloader's own while it runs.
    expect "pty: info at another speed hears nothing" 7 'nothing answered on .*ttyPW.* at 9600 baud' -- \
      "$pw" info --port "$work/ttyPW" --baud 9600 --timeout 6
    grep -q "the client's line is at 9600 baud, the sketch's at 57600: nothing gets through" "$board_log" ||
      fail "a client at the wrong speed is not said: $(cat "$board_log")"
    kill "$board_pid"; wait "$board_pid" 2>/dev/null
    [ -e "$work/ttyPW" ] && fail "the link outlived the board"
    # A client that looks at the port and then opens it beside the look is
    # one client, and so are looks beside it while it holds the port: the
    # board resets once, as a real one whose DTR is up.
    start_board uno --pty "$work/ttyLook" || exit 1
    expect "pty: a look then an open beside it is answered" 0 '^answered$' -- \
      $peer look-first "$work/ttyLook" "$board_log"
    kill "$board_pid"; wait "$board_pid" 2>/dev/null
    if [ "$(grep -c 'a client opened the port' "$board_log")" -ne 1 ] || grep -q 'the line above came' "$board_log"; then
      fail "a look and an open beside it reset the board more than once: $(cat "$board_log")"
    else
      echo "ok: pty: a look and an open beside it reset the board once"
    fi
    # The Uno's bootloader talks at 115200 only: flashing it at the Nano's
    # 57600 fails as on a real Uno, and its own speed works.
    start_board_as_sold uno --pty "$work/ttyUno" || exit 1
    quiet_before_client "pty: no line speed said before a client opens the port"
    "$pw" flash nano --port "$work/ttyUno" >"$work/nano-on-uno.log" 2>&1
    grep -q '(115200 baud;' "$work/nano-on-uno.log" ||
      fail "flash nano on an Uno did not take the Uno's 115200: $(cat "$work/nano-on-uno.log")"
    kill "$board_pid"; wait "$board_pid" 2>/dev/null
    ;;
  tcp)
    start_board uno --tcp 0 || exit 1
    port=$board_port
    commands_on "tcp:127.0.0.1:$port" "tcp"
    kill "$board_pid"; wait "$board_pid" 2>/dev/null
    # A TCP board's line is at its --baud, as a network-serial bridge's:
    # the sketch's 57600 does not cross a line at 9600, either way.
    start_board uno --tcp 0 --baud 9600 || exit 1
    quiet_before_client "tcp: no line speed said before a client connects"
    expect "tcp: a board whose line is at 9600 does not answer" 7 \
      "nothing answered on tcp:127\\.0\\.0\\.1:$board_port within 6 s \\(0 bytes arrived\\)" -- \
      "$pw" info --port "tcp:127.0.0.1:$board_port" --timeout 6
    said="the client's line is at 9600 baud, the sketch's at 57600: nothing gets through"
    for _ in $(seq 200); do grep -q "$said" "$board_log" && break; sleep 0.05; done
    grep -q "$said" "$board_log" || fail "a line at the wrong speed is not said: $(cat "$board_log")"
    kill "$board_pid"; wait "$board_pid" 2>/dev/null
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
    # Silence is what a new board sends: the hint to load the firmware names
    # the port as given, over a pty and over TCP alike.
    expect "silent pty: timeout with the byte count and the hint to flash" 7 \
      'nothing answered on .*silent within 1 s \(0 bytes arrived\).*baud'$'\n'"; if the board is new, load StandardFirmata: pinwright flash BOARD --port $work/silent; else is StandardFirmata" -- \
      "$pw" info --port "$work/silent" --timeout 1
    python3 -c 'import socket,sys
s=socket.socket(); s.bind(("127.0.0.1",0)); s.listen(4)
open(sys.argv[1]+".tmp","w").write(str(s.getsockname()[1])); __import__("os").rename(sys.argv[1]+".tmp",sys.argv[1])
while True:
    c,_=s.accept()
    while c.recv(256): pass
    c.close()' "$work/mute.port" & pids+=($!)
    for _ in $(seq 200); do [ -s "$work/mute.port" ] && break; sleep 0.05; done
    mute="tcp:127.0.0.1:$(cat "$work/mute.port")"
    expect "silent TCP listener: the hint to flash a new board" 7 \
      "nothing answered on .* within 1 s \\(0 bytes arrived\\); if the board is new, load StandardFirmata: pinwright flash BOARD --port $mute;" -- \
      "$pw" info --port "$mute" --timeout 1
    expect "garbage on the pty" 8 'answers, but not in Firmata: [0-9]+ bytes arrived' -- \
      "$pw" gen-spec --port "$work/garbage" --timeout 1
    # A port another program holds open without a lock: the board's bytes
    # go to that program, and the silence names it. A pty nobody else holds
    # gets no such guess.
    python3 -c 'import os,sys,time; m,s=os.openpty(); os.symlink(os.ttyname(s), sys.argv[1]); os.close(s); time.sleep(60)' \
      "$work/alone" & pids+=($!)
    for _ in $(seq 100); do [ -L "$work/alone" ] && break; sleep 0.05; done
    expect "a silent port nobody else holds" 7 'nothing answered on .*alone within 1 s \(0 bytes arrived\)' -- \
      "$pw" info --port "$work/alone" --timeout 1
    [[ $last_out == *"another program"* ]] && fail "a port nobody holds was said to be held: $last_out"
    cat "$work/alone" >/dev/null & cat_pid=$!; pids+=($cat_pid)
    alone=$(readlink -f "$work/alone")
    for _ in $(seq 100); do ls -l /proc/$cat_pid/fd 2>/dev/null | grep -q -- "-> $alone\$" && break; sleep 0.05; done
    expect "a port another program holds open" 7 \
      "nothing answered on .*alone within 1 s \\(0 bytes arrived\\).*; another program may have it open: cat \\(pid $cat_pid\\)" -- \
      "$pw" info --port "$work/alone" --timeout 1
    # A device only a group may open, opened by a user outside it. Needs root
    # to make the user; skipped otherwise.
    if [ "$(id -u)" = 0 ] && getent group dialout >/dev/null && getent group uucp >/dev/null &&
       command -v setpriv >/dev/null &&
       id nobody >/dev/null 2>&1 && chmod 711 "$work" && chmod 644 "$good_spec" &&
       setpriv --reuid=nobody --regid=nogroup --clear-groups "$pw" check "$good_spec" >/dev/null 2>&1; then
      # Device-like nodes: pseudo-terminals given the owner group and mode
      # a real port has. The advice names a group only where joining it
      # opens the device, and never root.
      while IFS='|' read -r label name group mode advice; do
        python3 -c 'import grp, os, sys, time
m, s = os.openpty(); n = os.ttyname(s)
os.chown(n, 0, grp.getgrnam(sys.argv[2]).gr_gid); os.chmod(n, int(sys.argv[3], 8))
os.symlink(n, sys.argv[1]); time.sleep(60)' "$work/$name" "$group" "$mode" & pids+=($!)
        for _ in $(seq 100); do [ -L "$work/$name" ] && break; sleep 0.05; done
        expect "permission denied: $label" 5 "permission denied: .*$name $advice" -- \
          setpriv --reuid=nobody --regid=nogroup --clear-groups "$pw" info --port "$work/$name"
        [[ $last_out == *"-aG root"* ]] && fail "permission denied: $label: advises joining root: $last_out"
      done <<'CASES'
the group dialout|grouped|dialout|660|\(members of group "dialout" may open it: sudo usermod -aG dialout \$USER
the group uucp|uucped|uucp|660|\(members of group "uucp" may open it: sudo usermod -aG uucp
group root: a udev rule|rooted|root|660|\(owned by group root, which no user should join: a udev rule can give it to group dialout, such as KERNEL=="[0-9]+", GROUP="dialout", MODE="0660" in /etc/udev/rules.d/
a group that may not open it|ownerOnly|dialout|600|\(its group "dialout" may not open it \(mode 0600\): a udev rule
CASES
    else
      echo "skip: permission denied (needs root, setpriv, dialout and uucp groups and a build that nobody can read)"
    fi
    # Ctrl-C while waiting for an answer: a status of its own, at once.
    signal_ends "Ctrl-C while waiting" INT 5 'stopped before .*silent had answered' -- \
      "$pw" info --port "$work/silent" --timeout 30
    # Scripted peers on a pseudo-terminal: a board that reports its
    # firmware but describes no pin, or breaks off a pin's list; and noise
    # that holds bytes framed like Firmata but no firmware report.
    cat >"$work/peer.py" <<'PEER'
import os, sys, time, random
kind, link = sys.argv[1], sys.argv[2]
m, s = os.openpty()
os.symlink(os.ttyname(s), link)
capabilities = {"empty": b"\xf0\x6c\xf7", "broken": b"\xf0\x6c\x00\x01\x01\x01\x7f\x00\x01\xf7"}
end = time.time() + 60
if kind == "noise":
    rng = random.Random(7)
    while time.time() < end:
        junk = bytes(rng.randrange(256) for _ in range(40))
        os.write(m, junk.replace(b"\xf0", b"\x00") + b"\x90\x01\x00\xe0\x10\x02\xf9\x02\x05")
        time.sleep(0.02)
    sys.exit(0)
pending = b""
while time.time() < end:
    pending += os.read(m, 4096)
    if b"\xf0\x79\xf7" in pending:
        os.write(m, b"\xf9\x02\x05\xf0\x79\x02\x05P\x00W\x00\xf7")
    if b"\xf0\x6b\xf7" in pending:
        os.write(m, capabilities[kind])
    if b"\xf0\x69\xf7" in pending:
        os.write(m, b"\xf0\x6a\x7f\x7f\xf7")
    pending = pending[-2:]
PEER
    for kind in empty broken noise; do
      python3 "$work/peer.py" "$kind" "$work/peer-$kind" & pids+=($!)
    done
    for _ in $(seq 100); do [ -L "$work/peer-empty" ] && [ -L "$work/peer-broken" ] && [ -L "$work/peer-noise" ] && break; sleep 0.05; done
    expect "info: a capability reply with no pin is not Firmata" 8 'capability response lists no pin' -- \
      "$pw" info --port "$work/peer-empty" --timeout 2
    expect "info: a broken capability reply is not Firmata" 8 'capability response is malformed' -- \
      "$pw" info --port "$work/peer-broken" --timeout 2
    expect "Firmata-shaped noise with no firmware report is not Firmata" 8 \
      'answers, but not in Firmata: [0-9]+ bytes arrived in 1 s and no firmware report \([0-9]+ of them framed like Firmata\)' -- \
      "$pw" info --port "$work/peer-noise" --timeout 1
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
    # The board ends mid-run, and with --no-reconnect so does the run: on
    # the pty the device hangs up, on TCP the peer closes. It is stopped
    # once the run is under way (a fixed wait can end
    # it before its first byte on a sanitized build, whose board runs slower
    # than real time, and that is a busy board, not a lost one).
    logged_run() {  # PORT LOG: run with its output also in LOG
      bash -c 'set -o pipefail; "$0" run "$1" --port "$2" --timeout "$4" --for 30 --no-reconnect 2>&1 | tee "$3"' \
        "$pw" "$good_spec" "$1" "$2" "$board_timeout"
    }
    kill_board_when_running() {  # LOG
      for _ in $(seq 600); do grep -q 'pinwright: running' "$1" 2>/dev/null && break; sleep 0.1; done
      sleep 0.5
      kill "$board_pid"
    }
    start_board uno --pty "$work/ttyGone" || exit 1
    kill_board_when_running "$work/gone-pty.log" &
    expect "board ended mid-run on the pty" 9 'lost the board on .*ttyGone' -- \
      logged_run "$work/ttyGone" "$work/gone-pty.log"
    start_board uno --tcp 0 || exit 1
    port=$board_port
    kill_board_when_running "$work/gone-tcp.log" &
    expect "board ended mid-run on TCP" 9 'lost the board on tcp:.*the peer closed' -- \
      logged_run "tcp:127.0.0.1:$port" "$work/gone-tcp.log"
    # ... and the message names the address once.
    lost=$(grep 'lost the board' <<<"$last_out" | grep -o "tcp:127.0.0.1:$port" | wc -l)
    [ "$lost" -eq 1 ] || fail "the lost-board message names the address $lost times: $last_out"
    ;;
  usage)
    expect "no command" 2 'no command given'$'\n''^see pinwright --help$' -- "$pw"
    expect "unknown command" 2 'unknown command "upload"' -- "$pw" upload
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
    # --set takes plain decimal integers (or on/off ...) within the pin's
    # range; anything else is refused with the range, before a board is
    # touched ("set" is said only once a value is written).
    while read -r set problem; do
      set_re=$(sed 's/[][\.*^$+?(){}|]/\\&/g' <<<"$set")
      expect "--set $set refused" 2 "^pinwright: --set $set_re: $problem; \"[a-z]+\" takes 0 to (1|255)\$" -- \
        "$pw" run "$good_spec" --set "$set" --for 0.1
      grep -q '^pinwright: set \|running' <<<"$last_out" && fail "--set $set: something was written: $last_out"
    done <<'ROWS'
lamp=bright "bright" is not a plain decimal integer \(or on, off, high, low, true, false\)
dimmer=010 "010" is not a plain decimal integer.*
dimmer=0x1F "0x1F" is not a plain decimal integer.*
dimmer=+5 "\+5" is not a plain decimal integer.*
dimmer=1e2 "1e2" is not a plain decimal integer.*
dimmer=99999999999999999999 "99999999999999999999" is not a plain decimal integer.*
dimmer=256 256 is out of range
dimmer=-1 -1 is out of range
lamp=2 2 is out of range
ROWS
    expect "--set with spaces around =" 0 'set "dimmer" = 7' -- \
      "$pw" run "$good_spec" "--set=dimmer = 7" --for 0.1
    expect "--set at the ends of the range" 0 'set "dimmer" = 255'$'\n''set "lamp" = 0' -- \
      "$pw" run "$good_spec" --set dimmer=255 --set lamp=off --for 0.1
    expect "--version" 0 '^pinwright [0-9]+\.[0-9]+\.[0-9]+$' -- "$pw" --version
    # --plugin NAME without a folder is a file here, never a library found
    # on the system's path (libc.so.6 would load, and fail differently).
    expect "--plugin NAME is a file of the current folder" 10 'cannot load the plug-in \./libc\.so\.6' -- \
      "$pw" check "$good_spec" --plugin libc.so.6
    built=$(dirname "$pw")/../Pinwright.so
    if [ -f "$built" ]; then
      cp "$built" "$work/local-plugin.so"
      expect "--plugin NAME loads the file of that name here" 0 'good.txt: ok' -- \
        bash -c 'cd "$1" && "$2" check good.txt --plugin local-plugin.so' _ "$work" "$pw"
    fi
    expect "bad TCP address" 2 'bad TCP address' -- "$pw" info --port tcp:nowhere
    # Every command reads --port the same way: a name one refuses, all
    # refuse, with the same line, before any board is tried.
    while IFS='|' read -r label name why; do
      for command in info gen-spec "run $good_spec" "flash uno"; do
        # shellcheck disable=SC2086
        expect "${command%% *} refuses $label" 2 "^pinwright: bad TCP address \"$why" -- \
          "$pw" $command --port "$name"
      done
    done <<'ROWS'
a letter after the port|tcp:127.0.0.1:3039x|tcp:127\.0\.0\.1:3039x": the port "3039x" is not a number from 1 to 65535
a port past 65535|tcp:127.0.0.1:65536|tcp:127\.0\.0\.1:65536": the port "65536" is not
IPv6 without brackets|tcp:::1:3030|tcp:::1:3030": an IPv6 address goes in brackets
ROWS
    # map draws from the board table; it loads no plug-in and needs no board.
    expect "map to a file, notes on stderr" 0 \
      "^$good_spec: PIN 14 \"knob\" ANALOG INPUT: pin 14 \\(D14\\) of the Arduino Mega 2560 has no analog channel" -- "$pw" map "$good_spec" --board mega -o "$work/map.svg"
    if grep -q '<svg xmlns="http://www.w3.org/2000/svg" id="pin-map" data-board="mega"' "$work/map.svg" &&
       grep -q 'data-pin="14" data-type="analog" data-direction="input" data-name="knob"' "$work/map.svg"; then
      echo "ok: map -o writes the Mega's map with the text's pins"
    else
      fail "map -o wrote: $(head -c 300 "$work/map.svg")"
    fi
    printf 'PIN 9 "dimmer" PWM OUTPUT 0 255\nPIN 2 "arm" SERVO OUTPUT 0 180\n' >"$work/servo.txt"
    expect "map notes a PWM pin whose timer a servo takes" 0 \
      "^$work/servo.txt: PIN 9 \"dimmer\" PWM OUTPUT: .*the PWM pins that keep their timer are 3, 5, 6, 11\$" -- \
      "$pw" map "$work/servo.txt" --board uno -o "$work/servo.svg"
    expect "map of a refused text: the editor's error, status 1" 1 "^$bad_spec:3: The pin type must be" -- \
      "$pw" map "$bad_spec"
    # The classic mistakes: the catalogue's message, then a hint after it,
    # counting pins as the board the command talks to (check: the Uno).
    while IFS='|' read -r label line message hint; do
      printf '%b\n' "$line" >"$work/hint.txt"
      expect "check hints: $label" 1 "^$work/hint.txt:1: $message"$'\n'"^$work/hint.txt:1: hint: $hint" -- \
        "$pw" check "$work/hint.txt"
      after=$(grep -A1 "^$work/hint.txt:1: [A-Z]" <<<"$last_out" | tail -n 1)
      [[ $after == "$work/hint.txt:1: hint: "* ]] || fail "check hints: $label: the hint does not follow: $last_out"
    done <<'ROWS'
A0|PIN A0 "knob" ANALOG INPUT 0 1023|The pin number after the PIN statement must be an valid integer\.|A0 is pin 14 on the Uno: write PIN 14
a name without quotes|PIN 3 lamp DIGITAL OUTPUT 0 1|The pin type must be one of these|a name goes between double quotes
typographic quotes|PIN 3 \xe2\x80\x9clamp\xe2\x80\x9d DIGITAL OUTPUT 0 1|The pin type must be one of these|the name is in typographic quotes
a tab|PIN 3\t"lamp" DIGITAL OUTPUT 0 1|The pin number after the PIN statement|a tab separates fields here
ROWS
    printf 'PIN A0 "knob" ANALOG INPUT 0 1023\n' >"$work/hint.txt"
    expect "map hints by its board" 1 "hint: A0 is pin 54 on the Mega 2560: write PIN 54" -- \
      "$pw" map "$work/hint.txt" --board mega -o "$work/hint.svg"
    expect "run hints by the emulated board named" 1 "hint: A0 is pin 54 on the Mega 2560: write PIN 54" -- \
      "$pw" run "$work/hint.txt" --port sim:mega --for 0.1
    printf 'PIN 3 "lamp" DIGITAL OUTPUT 0 1\nPIN 3 "button" DIGITAL INPUT 0 1\n' >"$work/twice.txt"
    expect "check accepts a pin two lines give, and says the last mode wins" 0 \
      "^$work/twice.txt: ok"$'\n'"^$work/twice.txt: hint: pin 3 is given by 2 lines; the last mode wins \(digital input of \"button\"\), so \"lamp\" does nothing" -- \
      "$pw" check "$work/twice.txt"
    expect "map of a missing file" 3 'cannot read' -- "$pw" map "$work/none.txt"
    expect "map on an unknown board" 2 'unknown board "due"' -- "$pw" map "$good_spec" --board due
    expect "map needs a file" 2 'map needs a specification FILE' -- "$pw" map
    expect "help" 0 'Exit status: 0 done' -- "$pw" --help
    # The README's table of exit statuses has a row for every status the
    # program has, and none it has not.
    here=$(dirname "$0")/../..
    statuses=$(sed -n 's/^ *kExit[A-Za-z]* = \([0-9]*\),.*/\1/p' "$here/tools/pinwright/exit_status.h" | sort -nu | tr '\n' ' ')
    rows=$(awk '/^\| exit \| message begins/ {t = 1; next} t && !/^\|/ {exit} t && /^\| [0-9]+ \|/ {print $2}' "$here/README.md" | sort -nu | tr '\n' ' ')
    if [ -n "$statuses" ] && [ "$statuses" = "$rows" ]; then
      echo "ok: the README's exit statuses are the program's ($statuses)"
    else
      fail "the README's exit table has \"$rows\", exit_status.h \"$statuses\""
    fi
    # Every command's options come from its row of one table: an option no
    # command takes, and one that only another command takes, are refused
    # the same way by each, before anything is opened; --help is every
    # command's.
    while read -r command foreign; do
      for option in --colour "$foreign" "$foreign=1"; do
        expect "$command refuses $option" 2 "^pinwright: unknown option \"$option\" for $command\$"$'\n'"^see pinwright $command --help\$" -- \
          "$pw" "$command" "$option"
        # The error and the pointer to help, not the whole usage under it.
        [ "$(wc -l <<<"$last_out")" -eq 2 ] || fail "$command $option: more than two lines: $last_out"
      done
      # Its own usage, not the whole one.
      expect "$command --help" 0 "^usage: pinwright $command "$'\n'"^  $command( |\$)" -- "$pw" "$command" --help
      ! grep -q '^Exit status' <<<"$last_out" || fail "$command --help gives the whole usage: $last_out"
    done <<'ROWS'
info --json
gen-spec --for
check --port
run -o
board --plugin
ROWS
    ;;
  view)
    # The live table as a user sees it: a tmux pane of its own (a private
    # server), captured as the terminal shows it.
    command -v tmux >/dev/null || { fail "no tmux (scripts/install-deps.sh avr installs it)"; exit 1; }
    tm() { tmux -L "pinwright-view-$$" -f /dev/null "$@"; }
    trap 'tm kill-server 2>/dev/null; cleanup' EXIT
    pane=view  # what screen_shows watches
    # No line of the pane is wider than the pane (tmux joins a wrapped line
    # again with -J), and its scrollback holds nothing.
    fits() {
      local label=$1 width=$2 widest history
      widest=$(tm capture-pane -p -J -t view | awk '{ if (length($0) > w) w = length($0) } END { print w + 0 }')
      history=$(tm display -p -t view '#{history_size}')
      if [ "$widest" -le "$width" ] && [ "$history" -eq 0 ]; then
        echo "ok: $label: no line wraps ($widest of $width columns), nothing in the scrollback"
      else
        fail "$label: widest line $widest of $width, $history lines in the scrollback:"$'\n'"$(tm capture-pane -p -J -S - -t view)"
      fi
    }
    # Beside the servos, which take Timer5, the PWM outputs go on 8 to 11.
    "$pw" gen-spec --port sim:mega --digital-in 10 --analog-in 16 --digital-out 6 --pwm-out 4 \
      --servo-out 2 -o "$work/mega.txt" 2>/dev/null || fail "gen-spec on the Mega"
    # After the run the pane's shell says how it ended and whether the
    # terminal has its echo and line editing back.
    after='echo "run ended: $?"; stty -a | tr " ;" "\n\n" | grep -Ex -- "-?(echo|icanon)" | tr "\n" " "; echo; sleep 120'
    tm new-session -d -s view -x 100 -y 20 "LANG=C.UTF-8 '$pw' run '$work/mega.txt' --port sim:mega --set 'pin 8: pwm output=128'; $after"
    screen_shows 'per s' && screen_shows ' A0 +511 +2\.50 V \[#+-+\] +511 +511 +[0-9.]+$'
    for word in '^from the board +pin +reading +range +min +max +per s$' "elapsed 0:00:[0-9]+ \\(the board's clock\\)" \
                'rows 1-16 of 40 shown' 'set "pin 8: pwm output" = 128'; do
      grep -Eq -- "$word" <<<"$screen" || fail "the Mega's view lacks /$word/:"$'\n'"$screen"
    done
    fits "sim:mega, 38 pins in 100x20" 100
    # What does not fit scrolls inside the view.
    for _ in $(seq 40); do tm send-keys -t view Down; done
    screen_shows 'servo output +D13 ' && screen_shows 'rows [0-9]+-40 of 40 shown'
    for word in '^to the board +pin +written +range +board pin$' ' D8 +128 +50 % duty .* duty 50 % at'; do
      grep -Eq -- "$word" <<<"$screen" || fail "the Mega's view, scrolled, lacks /$word/:"$'\n'"$screen"
    done
    fits "scrolled to the end" 100
    # A resize: the view follows it and still fits.
    tm resize-window -t view -x 64 -y 12
    screen_shows 'rows [0-9]+-[0-9]+ of 40 shown' && sleep 0.5
    [ "$(tm capture-pane -p -t view | wc -l)" -eq 12 ] || fail "the view is not 12 rows after the resize"
    fits "after a resize to 64x12" 64
    # Typing NAME=VALUE, or the key the view shows, writes as --set does,
    # with its checks; the emulated board's pins show what it did.
    tm send-keys -t view 'pin 18: digital output=1' Enter
    screen_shows 'set "pin 18: digital output" = 1'
    tm resize-window -t view -x 120 -y 50
    screen_shows ' 1 pin 18: digital output D18 +1 +HIGH .* HIGH$'
    tm send-keys -t view '8=300' Enter
    screen_shows '8=300: 300 is out of range; "pin 9: pwm output" takes 0 to 255'
    tm send-keys -t view '8=64' Enter
    screen_shows ' 8 pin 9: pwm output +D9 +64 +25 % duty .* duty 25 % at'
    tm send-keys -t view '11=1500' Enter
    screen_shows ' pin 12: servo output +D12 +1500 +1500 us .* pulse 1[45][0-9][0-9] us at 50 Hz'
    # The servo's bar is its angle, 0 to 180 degrees: 1500 us is about half
    # way, not a tenth of the value's range of 0 to 16383.
    bar=$(grep -E ' pin 12: servo output ' <<<"$screen" | grep -Eo '\[[#-]+\]')
    filled=${bar//[^#]/}; inner=$(( ${#bar} > 2 ? ${#bar} - 2 : 1 ))
    (( ${#filled} * 100 / inner >= 45 && ${#filled} * 100 / inner <= 58 )) ||
      fail "the servo's bar at 1500 us is not half way: $bar"
    echo "ok: typed NAME=VALUE and KEY=VALUE write, out of range refused; the pins show it"
    # Every board pin has its own row: D18, D8 and D9 all show at once.
    rows=$(grep -Ec ' D18 .*HIGH| D8 .*duty 50 %| D9 .*duty 25 %' <<<"$screen")
    [ "$rows" -eq 3 ] || fail "the board pins share rows ($rows of 3 shown):"$'\n'"$screen"
    # q as a line of its own ends it: exit 0, the terminal as it was, and
    # the last state left once.
    tm send-keys -t view q Enter
    screen_shows 'run ended: 0' && sleep 0.3
    full=$(tm capture-pane -p -J -S - -t view)
    if grep -Eq "^icanon echo ?$" <<<"$full" && [ "$(grep -c '^from the board' <<<"$full")" -eq 1 ]; then
      echo "ok: q ends the run; echo and line editing are back; the last table is left once"
    else
      fail "after q:"$'\n'"$full"
    fi
    tm kill-session -t view
    # A name that begins with q is typed whole: q ends the view only as a
    # line of its own.
    printf 'PIN 4 "quiet" DIGITAL OUTPUT 0 1 "a buzzer on pin 4"\n' >"$work/quiet.txt"
    tm new-session -d -s view -x 100 -y 24 "'$pw' run '$work/quiet.txt'; $after"
    screen_shows ' quiet +D4 '
    tm send-keys -t view 'quiet=1' Enter
    screen_shows 'set "quiet" = 1' && screen_shows ' quiet +D4 +1 +HIGH'
    tm send-keys -t view q
    screen_shows '> q' && [[ $screen != *"run ended"* ]] || fail "q alone, before Enter, ended the run"
    tm send-keys -t view Enter
    screen_shows 'run ended: 0' && echo "ok: quiet=1 is typed whole; q then Enter ends the run"
    tm kill-session -t view
    # What the board cannot serve: its note stays in the view as the clock
    # runs, and the row of its line is marked; a row the board serves is not.
    printf 'PIN 4 "fan" PWM OUTPUT\nPIN 3 "lamp" DIGITAL OUTPUT\n' >"$work/unserved.txt"
    tm new-session -d -s view -x 100 -y 24 "'$pw' run '$work/unserved.txt'; $after"
    screen_shows '^ 1!fan +D4 ' && screen_shows 'elapsed 0:00:0[2-9]'
    for word in '^! board notes: the board cannot do what the marked rows ask$' \
                "^  .*unserved\.txt: PIN 4 \"fan\" PWM OUTPUT: " '^ 2 lamp +D3 '; do
      grep -Eq -- "$word" <<<"$screen" || fail "the view of unserved pins lacks /$word/:"$'\n'"$screen"
    done
    fits "a board note in 100x24" 100
    tm send-keys -t view q Enter
    screen_shows 'run ended: 0' && echo "ok: the board note stays in the view; its row is marked"
    tm kill-session -t view
    # Ctrl-C ends it the same way.
    tm new-session -d -s view -x 80 -y 24 "'$pw' run '$good_spec'; $after"
    screen_shows ' knob +A0 +511 '
    tm send-keys -t view C-c
    screen_shows 'run ended: 0' && sleep 0.3
    grep -Eq "^icanon echo ?$" <<<"$(tm capture-pane -p -t view)" &&
      echo "ok: Ctrl-C ends the run with the terminal restored" ||
      fail "after Ctrl-C: $(tm capture-pane -p -t view)"
    ;;
  signals)
    # Job control and the signals that end a run, in the live view as a
    # user meets them: a tmux pane (a private server), an interactive shell
    # in it for Ctrl-Z, and a pty board's device whose settings must come
    # back as they were found.
    command -v tmux >/dev/null || { fail "no tmux (scripts/install-deps.sh avr installs it)"; exit 1; }
    tm() { tmux -L "pinwright-signals-$$" -f /dev/null "$@"; }
    trap 'tm kill-server 2>/dev/null; cleanup' EXIT
    # The terminal as the pane's shell finds it: the alternate screen, the
    # cursor, and the line editing and echo flags.
    terminal_state() {
      printf 'alternate %s cursor %s' "$(tm display -p -t "$pane" '#{alternate_on}')" \
        "$(tm display -p -t "$pane" '#{cursor_flag}')"
    }
    modes='stty -a | tr " ;" "\n\n" | grep -Ex -- "-?(echo|icanon)" | tr "\n" " "; echo'

    # Ctrl-Z stops the run and gives the shell its terminal; fg brings the
    # view back; q then ends it as before.
    pane=jobs
    tm new-session -d -s jobs -x 100 -y 24 "env PS1='jobs\$ ' bash --norc --noprofile -i"
    screen_shows '^jobs\$' || exit 1
    tm send-keys -t jobs "'$pw' run '$good_spec'" Enter
    screen_shows ' knob +A0 +511 '
    tm send-keys -t jobs C-z
    if screen_shows 'Stopped' && screen_shows '^jobs\$ *$'; then
      state=$(terminal_state)
      tm send-keys -t jobs "clear; $modes" Enter
      if screen_shows '^icanon echo ?$' && [ "$state" = "alternate 0 cursor 1" ]; then
        echo "ok: Ctrl-Z stops the run; the shell has its prompt and its terminal back"
      else
        fail "after Ctrl-Z: $state:"$'\n'"$screen"
      fi
      tm send-keys -t jobs fg Enter
      screen_shows ' knob +A0 +511 ' && [ "$(terminal_state)" = "alternate 1 cursor 0" ] &&
        echo "ok: fg brings the view back" || fail "after fg: $(terminal_state):"$'\n'"$screen"
      tm send-keys -t jobs q Enter
      tm send-keys -t jobs "clear; echo \"run ended: \$?\"; $modes" Enter
      screen_shows 'run ended: 0' && screen_shows '^icanon echo ?$' &&
        echo "ok: after fg, q ends the run with the terminal restored"
    fi
    tm kill-session -t jobs

    # Every signal that ends the run gives the terminal and the device back:
    # Ctrl-C and Ctrl-\ typed (bytes 03 and 1c), a hang-up and SIGTERM sent.
    start_board uno --pty "$work/ttyPW" || exit 1
    found=$(stty -g -F "$work/ttyPW")
    after="echo \"run ended: \$?\"; $modes; sleep 120"
    while read -r how signal; do
      pane=sig-$signal
      tm new-session -d -s "$pane" -x 100 -y 24 \
        "'$pw' run '$good_spec' --port '$work/ttyPW' --timeout $board_timeout; $after"
      screen_shows ' knob +A0 +511 ' || continue
      if [ "$how" = key ]; then
        tm send-keys -t "$pane" -H "$signal"
      else
        run_pid=$(ps -o pid= --ppid "$(tm display -p -t "$pane" '#{pane_pid}')" | tr -d ' ')
        kill -"$signal" "$run_pid"
      fi
      screen_shows 'run ended: [0-9]+' && screen_shows '^-?icanon -?echo ?$' || continue
      state=$(terminal_state)
      now=$(stty -g -F "$work/ttyPW")
      if grep -Eq '^icanon echo ?$' <<<"$screen" && [ "$state" = "alternate 0 cursor 1" ] && [ "$now" = "$found" ]; then
        echo "ok: $how $signal ends the run ($(grep -Eo 'run ended: [0-9]+' <<<"$screen")): terminal and device as found"
      else
        fail "$how $signal: $state, device $now (found $found):"$'\n'"$screen"
      fi
      tm kill-session -t "$pane"
    done <<'ROWS'
key 03
key 1c
kill HUP
kill TERM
ROWS
    ;;
  board)
    # Like an Uno, the board restarts when a client opens the port and
    # reports by itself: a client that only listens hears it at once.
    # It has its bootloader, which runs first, then starts the sketch.
    start_board_as_sold uno --tcp 0 || exit 1
    port=$board_port
    grep -q 'with its bootloader' "$board_log" || fail "no bootloader: $(cat "$board_log")"
    expect "a client that opens the port hears a report" 0 'report after' -- \
      $peer report "127.0.0.1:$port" 15
    grep -q 'a client opened the port; board reset' "$board_log" || fail "no reset on open: $(cat "$board_log")"
    kill "$board_pid"; wait "$board_pid" 2>/dev/null
    start_board uno --tcp 0 || exit 1
    port=$board_port
    # One client at a time: a second is refused, said on the board's log,
    # and pinwright calls that busy; the first is served on.
    $peer hold "127.0.0.1:$port" 30 >"$work/hold.log" 2>&1 &
    hold_pid=$!
    pids+=($hold_pid)
    wait_for "$board_timeout" grep -q holding "$work/hold.log"
    expect "a second client is busy" 6 "tcp:127.0.0.1:$port closed the connection before sending anything \(busy" -- \
      "$pw" info --port "tcp:127.0.0.1:$port"
    # The client sees the close before the board's loop comes round to log it.
    wait_for "$board_timeout" grep -q 'refused a second client' "$board_log" ||
      fail "no refusal on the board's log: $(cat "$board_log")"
    kill "$hold_pid"; wait "$hold_pid" 2>/dev/null
    # A client that closes and reconnects at once is let in at once, every time.
    expect "reconnecting clients are let in at once" 0 'slowest connect 0\.[0-4][0-9] s, 0 without an answer' -- \
      $peer reconnect "127.0.0.1:$port" 20
    # A client that floods the board and leaves takes its unread bytes
    # with it: the next is served at once, not after minutes of the old
    # flood crashing the firmware again and again.
    for addr in "127.0.0.1:$port" "$work/ttyFlood"; do
      [ "$addr" = "$work/ttyFlood" ] && { start_board uno --pty "$work/ttyFlood" || exit 1; }
      expect "$addr: a flooding client leaves" 0 'sent [0-9]+ bytes and left' -- $peer flood "$addr" 1000000
      expect "$addr: the next client after a flood is served" 0 'firmware +StandardFirmata' -- \
        "$pw" info --port "$([ "$addr" = "$work/ttyFlood" ] && echo "$addr" || echo "tcp:$addr")" --timeout "$board_timeout"
    done
    kill "$board_pid"; wait "$board_pid" 2>/dev/null
    start_board uno --tcp 0 || exit 1
    port=$board_port
    # The images store a sysex without a bound; a wrecked firmware is
    # restarted as a watchdog would, said with what came in, and serves on.
    expect "a crashed firmware restarts and answers" 0 'restarted and answers' -- \
      $peer attack "127.0.0.1:$port" crash
    grep -Eq 'the firmware crashed \([0-9]+ bytes came in since it started, the last 7F 7F .*\); restarted it, as a watchdog would' \
      "$board_log" || fail "no crash on the board's log: $(cat "$board_log")"
    kill -0 "$board_pid" 2>/dev/null || fail "the board exited after its firmware crashed"
    kill "$board_pid"; wait "$board_pid" 2>/dev/null

    # A copy with no bootloader to be found (an install without its
    # bootloaders/, no build cache) still has a board: it says so in one
    # line, starts its sketch at once and serves.
    mkdir -p "$work/no-bootloaders"
    PINWRIGHT_BOOTLOADER_DIR=$work/no-bootloaders start_board_as_sold uno --tcp 0 || exit 1
    port=$board_port
    grep -q "^board: no bootloader at $work/no-bootloaders/uno-bootloader.hex: the board starts its sketch at once" \
      "$board_log" && grep -q 'emulated uno without a bootloader' "$board_log" ||
      fail "a missing bootloader is not said: $(cat "$board_log")"
    expect "a board without its bootloader file serves" 0 'report after' -- $peer report "127.0.0.1:$port" 15
    kill "$board_pid"; wait "$board_pid" 2>/dev/null

    # Without reset on open the board says nothing until asked. Its port is
    # up before its own first boot is over (StandardFirmata's start takes
    # over a second), and a client can hear that boot's report: info, which
    # ends only once the firmware has answered, is the first client.
    start_board uno --tcp 0 --no-reset-on-open || exit 1
    port=$board_port
    "$pw" info --port "tcp:127.0.0.1:$port" --timeout "$board_timeout" >/dev/null 2>&1 || fail "info on a board without reset on open"
    expect "--no-reset-on-open: no report by itself" 1 'no report' -- $peer report "127.0.0.1:$port" 1.5
    grep -q 'board reset' "$board_log" && fail "--no-reset-on-open reset the board: $(cat "$board_log")"
    kill "$board_pid"; wait "$board_pid" 2>/dev/null

    # What a client's writes do to the pins is on the board's log, one line
    # per change: a level, a PWM duty, a servo's pulse; the blinks of the
    # sketch's own start are not.
    start_board uno --tcp 0 || exit 1
    port=$board_port
    printf '%s\n' 'PIN 3 "lamp" DIGITAL OUTPUT 0 1' 'PIN 5 "dimmer" PWM OUTPUT 0 255' \
      'PIN 9 "arm" SERVO OUTPUT 0 180' >"$work/outputs.txt"
    "$pw" run "$work/outputs.txt" --port "tcp:127.0.0.1:$port" --timeout "$board_timeout" \
      --set lamp=1 --set dimmer=128 --set arm=90 --for 1 >/dev/null 2>&1 || fail "run with outputs on the board"
    wait_for "$board_timeout" grep -q '^board: pin 9: .*pulses of 14[0-9][0-9] us' "$board_log"
    for line in '^board: pin 3: HIGH$' '^board: pin 5: pulsing, duty 50 % at 977 Hz, pulses of 5[0-9][0-9] us$' \
                '^board: pin 9: pulsing, duty 7 % at 50 Hz, pulses of 14[0-9][0-9] us$'; do
      grep -Eq "$line" "$board_log" || fail "no /$line/ on the board's log: $(cat "$board_log")"
    done
    [ "$(grep -c '^board: pin 3: ' "$board_log")" -eq 1 ] || fail "pin 3 told more than once: $(cat "$board_log")"
    grep -q '^board: pin 13:' "$board_log" && fail "the sketch's blinks are on the log: $(cat "$board_log")"
    echo "ok: the board's log tells its pins"
    kill "$board_pid"; wait "$board_pid" 2>/dev/null

    # Its inputs driven: at start by options, then by lines on its input.
    mkfifo "$work/board-in"
    exec 7<>"$work/board-in"
    input_spec=$work/inputs.txt
    printf '%s\n' 'PIN 14 "knob" ANALOG INPUT 0 1023' 'PIN 2 "button" DIGITAL INPUT 0 1' >"$input_spec"
    "$pw" board uno --tcp 0 --no-bootloader --analog A0=1.2V --pin 2=on <"$work/board-in" >"$work/inputs.log" 2>&1 &
    board_pid=$!
    pids+=($board_pid)
    wait_for "$board_timeout" grep -q '^board: emulated' "$work/inputs.log"
    port=$(tcp_port_in "$work/inputs.log")
    expect "--analog and --pin at start" 0 'knob = 24[56]'$'\n''button = 1' -- \
      "$pw" run "$input_spec" --port "tcp:127.0.0.1:$port" --timeout "$board_timeout" --for 1
    printf 'A0=4V\n2 = off\nA9=1V\nreset\n' >&7
    wait_for "$board_timeout" grep -q 'board: reset' "$work/inputs.log"
    grep -q 'board: A0 = 4 V' "$work/inputs.log" && grep -q 'board: pin 2 low' "$work/inputs.log" &&
      grep -q 'board: input "A9=1V": the uno has analog inputs A0 to A5' "$work/inputs.log" ||
      fail "input lines not taken as they should be: $(cat "$work/inputs.log")"
    expect "lines on the board's input" 0 'knob = 818'$'\n''button = 0' -- \
      "$pw" run "$input_spec" --port "tcp:127.0.0.1:$port" --timeout "$board_timeout" --for 1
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
    expect "a board on a stale link serves" 0 'report after' -- $peer report "$work/ttyOne" 15
    rm "$work/ttyOne"; echo mine >"$work/ttyOne"
    kill "$board_pid"; wait "$board_pid" 2>/dev/null
    [ "$(cat "$work/ttyOne" 2>/dev/null)" = mine ] || fail "the board removed a file it did not make"
    # A stale link's terminal number given out again (the lowest free one
    # goes to the next terminal opened anywhere): a terminal newer than the
    # link is not its board's, and the link is taken over all the same.
    python3 -c 'import os, time; m, s = os.openpty(); print(os.ttyname(s), flush=True); time.sleep(60)' \
      >"$work/other.tty" & pids+=($!)
    wait_for "$board_timeout" test -s "$work/other.tty"
    ln -s "$(cat "$work/other.tty")" "$work/ttyTwo"
    touch -h -d '1 minute ago' "$work/ttyTwo"
    start_board uno --pty "$work/ttyTwo" || exit 1
    expect "a stale link whose terminal number was given out again is taken over" 0 'report after' -- \
      $peer report "$work/ttyTwo" 15
    [ "$(readlink "$work/ttyTwo")" != "$(cat "$work/other.tty")" ] || fail "ttyTwo still leads to the other terminal"

    # A board held (SIGSTOP, as Ctrl-Z sends) goes on where it was: the
    # time it missed is dropped and said, not raced through, so its clock
    # ends no further than the wall clock less the hold.
    start_board uno --tcp 0 --for 5 || exit 1
    hold "$board_pid"
    wait "$board_pid"
    ran=$(sed -En 's/^board: stopped after ([0-9]+)\.([0-9]) s;.*/\1\200/p' "$board_log")
    if [ -n "$ran" ] && [ "$ran" -le $(( 5000 - held + 300 )) ] &&
       grep -Eq '^board: held up for [0-9.]+ s \(stopped, or the machine busy\): that time is dropped, not run late$' "$board_log"; then
      echo "ok: a board held for $held ms ran $ran ms of its time in --for 5"
    else
      fail "a board held for $held ms ran ${ran:-?} ms of its time in --for 5: $(cat "$board_log")"
    fi
    ;;
  ports)
    # A serial device is left as it was found: settings and exclusive mode.
    start_board uno --pty "$work/ttyFound" || exit 1
    $peer termios "$work/ttyFound" set "$work/found.txt" || fail "cannot set the terminal up"
    "$pw" info --port "$work/ttyFound" --timeout "$board_timeout" >/dev/null 2>&1 || fail "info on the pty failed"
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
      signal_ends "SIG$signal ends the wait for a FIFO" "$signal" 2 'stopped before it could be read' -- \
        "$pw" check "$work/fifo"
    done
    python3 -c 'import socket, time
s = socket.socket(); s.bind(("127.0.0.1", 0)); s.listen(0)
fill = [socket.socket() for _ in range(3)]
for f in fill: f.setblocking(False); f.connect_ex(s.getsockname())
time.sleep(0.2); print(s.getsockname()[1], flush=True); time.sleep(60)' >"$work/full.port" & pids+=($!)
    for _ in $(seq 100); do [ -s "$work/full.port" ] && break; sleep 0.05; done
    full=$(cat "$work/full.port")
    signal_ends "Ctrl-C ends a TCP connect at once" INT 1 "stopped while connecting to tcp:127.0.0.1:$full" -- \
      "$pw" info --port "tcp:127.0.0.1:$full" --timeout 30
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
  virtual)
    # The virtual boards running here: listed by ports, found by --port
    # auto when no USB board is there, gone from the list however they end.
    # No serial port at all (an empty system tree), so only they count.
    mkdir -p "$work/nosys/class/tty"
    export PINWRIGHT_SYSFS_ROOT=$work/nosys
    boards=$XDG_RUNTIME_DIR/pinwright/boards
    start_board uno --pty "$work/ttyV" || exit 1
    pty_pid=$board_pid
    start_board mega --tcp 0 || exit 1
    tcp_pid=$board_pid tcp_port=$board_port
    expect "ports lists a pty board and a TCP board as virtual" 0 \
      "^$work/ttyV +virtual +Arduino Uno +\[pinwright board, pid $pty_pid\]\$"$'\n'"^tcp:127\.0\.0\.1:$tcp_port +virtual +Arduino Mega 2560 +\[pinwright board, pid $tcp_pid\]\$" -- \
      "$pw" ports
    grep -q 'Check the cable' <<<"$last_out" && fail "ports gave the no-board hint beside two boards"
    "$pw" ports --json >"$work/virtual.json" 2>&1
    python3 - "$work/virtual.json" "$work/ttyV" "$pty_pid" "tcp:127.0.0.1:$tcp_port" "$tcp_pid" <<'PY' &&
import json, sys
ports = {p["port"]: p for p in json.load(open(sys.argv[1]))}
pty, tcp = ports[sys.argv[2]], ports[sys.argv[4]]
assert pty["kind"] == "virtual" and pty["usb"] is False and pty["board"] == "Arduino Uno", pty
assert pty["virtual"] == {"model": "uno", "pid": int(sys.argv[3])}, pty
assert tcp["virtual"] == {"model": "mega", "pid": int(sys.argv[5])}, tcp
assert len(ports) == 2, ports
PY
      echo "ok: ports --json marks the virtual boards" || fail "ports --json: $(cat "$work/virtual.json")"
    expect "--port auto with two virtual boards asks which" 4 \
      "^pinwright: --port auto found 2 virtual boards: $work/ttyV \(virtual Arduino Uno, pid $pty_pid\), tcp:127\.0\.0\.1:$tcp_port \(virtual Arduino Mega 2560, pid $tcp_pid\); give --port PORT\$" -- \
      "$pw" info --port auto
    # Ctrl-C ends the TCP board, and its entry goes with it; auto then
    # takes the one left, and reaches it.
    kill -INT "$tcp_pid"; wait "$tcp_pid" 2>/dev/null
    [ -e "$boards/$tcp_pid.board" ] && fail "Ctrl-C left the board's entry behind"
    expect "--port auto takes the one virtual board" 0 \
      "^pinwright: --port auto: $work/ttyV \(virtual Arduino Uno, pid $pty_pid\)\$"$'\n''^firmware +StandardFirmata' -- \
      "$pw" info --port auto --timeout "$board_timeout"
    # A board killed outright cannot remove its entry: it is not listed,
    # and the listing removes it.
    kill -KILL "$pty_pid"; wait "$pty_pid" 2>/dev/null
    [ -e "$boards/$pty_pid.board" ] || fail "no stale entry to test with"
    expect "ports does not list a killed board" 0 '^no serial ports found\. Check the cable.*dialout.*pinwright board uno --pty' -- \
      "$pw" ports
    grep -q "pid $pty_pid" <<<"$last_out" && fail "ports listed a killed board: $last_out"
    [ -e "$boards/$pty_pid.board" ] && fail "the killed board's stale entry was left"
    expect "--port auto with no board at all gives the hint" 4 \
      '^pinwright: --port auto found no serial port at all\. Check the cable.*driver.*dialout.*pinwright board uno --pty /tmp/ttyPW' -- \
      "$pw" info --port auto
    # A TCP board alone is reached through its address; SIGTERM and the
    # end of --for remove the entry too.
    start_board uno --tcp 0 || exit 1
    expect "--port auto reaches a TCP virtual board" 0 \
      "^pinwright: --port auto: tcp:127\.0\.0\.1:$board_port \(virtual Arduino Uno, pid $board_pid\)\$"$'\n''^firmware +StandardFirmata' -- \
      "$pw" info --port auto --timeout "$board_timeout"
    kill -TERM "$board_pid"; wait "$board_pid" 2>/dev/null
    [ -e "$boards/$board_pid.board" ] && fail "SIGTERM left the board's entry behind"
    start_board uno --tcp 0 --for 3 || exit 1
    [ -e "$boards/$board_pid.board" ] || fail "a running board has no entry"
    wait "$board_pid" 2>/dev/null
    [ -e "$boards/$board_pid.board" ] && fail "the end of --for left the board's entry behind"
    [ -z "$(ls -A "$boards")" ] || fail "entries left behind: $(ls -A "$boards")"
    ;;
  quickstart)
    # The README's quick start, run as written from its board on: in a
    # folder of its own (its /tmp/ttyPW moved there), with the program on
    # PATH as its export line puts it. The one thing added is the wait for
    # the board's link that a person typing gives it.
    readme=$(dirname "$0")/../../README.md
    block=$(awk '/^## Quick start/ {q = 1} q && /^```sh/ {f = 1; next} f && /^```/ {exit} f' "$readme")
    [[ $(sed -n 1p <<<"$block") == "bash scripts/run-main.sh "* ]] ||
      fail "the quick start does not begin with run-main.sh: $block"
    [[ $block == *'export PATH="$PWD/build/dev/tools:$PATH"'* ]] &&
      grep -q '^preset=${PINWRIGHT_PRESET:-dev}$' "$(dirname "$0")/../../scripts/run-main.sh" ||
      fail "the quick start's PATH is not where run-main.sh builds pinwright"
    steps=$(sed -n '/^pinwright board/,$p' <<<"$block" | sed "s|/tmp/ttyPW|$work/ttyPW|g" |
      sed '/^pinwright board/a for _ in $(seq 200); do [ -L '"$work"'/ttyPW ] \&\& break; sleep 0.05; done')
    out=$(cd "$work" && PATH="$(dirname "$pw"):$PATH" bash -e -c "$steps" 2>&1)
    rc=$?
    if [ "$rc" -eq 0 ] && grep -q 'flash: the board answers: StandardFirmata.ino v2.4' <<<"$out" &&
       grep -Eq '^firmware +StandardFirmata.ino' <<<"$out" && grep -q '^PIN 6 ' "$work/my.spec" &&
       grep -q 'set "pin 6: digital output" = 1' <<<"$out" && [ ! -e "$work/ttyPW" ]; then
      echo "ok: the README's quick start runs as written"
    else
      fail "the README's quick start: exit $rc:"$'\n'"$out"
    fi
    ;;
  reconnect)
    # The board goes away mid-run and comes back: the run waits for it,
    # opens its port again, and once it answers the plug-in's own restart
    # handling sets it up again. Each board here starts with A0 at 2.5 V
    # (511) and comes back with it at 1 V (204): a 204 after "back" is a
    # reading of the board that came back, and the second board's log shows
    # what the run wrote reached it again.
    until_in() {  # FILE PATTERN: waits (up to 60 s) until a line of FILE matches
      for _ in $(seq 600); do grep -Eq -- "$2" "$1" 2>/dev/null && return 0; sleep 0.1; done
      fail "no /$2/ in $1:"$'\n'"$(cat "$1" 2>/dev/null)"
      return 1
    }
    # after_line FILE FIRST THEN: a line matching THEN comes after one matching FIRST.
    after_line() {
      sed -n "/$2/,\$p" "$1" | grep -Eq -- "$3"
    }
    ended() {  # PID: waits (up to 60 s) until it has ended; its status in $rc
      for _ in $(seq 600); do kill -0 "$1" 2>/dev/null || break; sleep 0.1; done
      wait "$1"
      rc=$?
    }
    writes=(--set lamp=1 --set dimmer=128)
    outputs_back() {  # LABEL BOARD-LOG
      until_in "$2" 'pin 3: HIGH' && until_in "$2" 'pin 5: pulsing, duty 50 %' &&
        echo "ok: $1: the outputs the actor holds are on the board again"
    }

    # A pty board stopped and started again on the same path; JSON lines.
    start_board uno --pty "$work/ttyBack" --analog A0=2.5V || exit 1
    log=$work/back-pty.json
    "$pw" run "$good_spec" --port "$work/ttyBack" --timeout "$board_timeout" --json "${writes[@]}" \
      >"$log" 2>"$work/back-pty.err" &
    run=$!
    until_in "$log" '"name":"knob","value":511' || exit 1
    kill "$board_pid"
    until_in "$log" '^\{"t":[0-9]+\.[0-9]{3},"board":"lost"\}$' || exit 1
    start_board uno --pty "$work/ttyBack" --analog A0=1V || exit 1
    until_in "$log" '^\{"t":[0-9]+\.[0-9]{3},"board":"back"\}$' &&
      until_in "$log" '"name":"knob","value":204' &&
      after_line "$log" '"board":"back"' '"value":204' &&
      echo "ok: pty: lost, back, and the board's readings flow again"
    outputs_back "pty" "$board_log"
    # Gone again, and Ctrl-C while it is waited for ends the run at once,
    # as a wait for the board does.
    kill "$board_pid"
    for _ in $(seq 600); do [ "$(grep -c '"board":"lost"' "$log")" -ge 2 ] && break; sleep 0.1; done
    [ "$(grep -c '"board":"lost"' "$log")" -eq 2 ] || fail "not two losses in the log: $(cat "$log")"
    kill -INT "$run"
    ended "$run"
    if [ "$rc" -eq 130 ] && grep -q "stopped while waiting for the board on $work/ttyBack" "$work/back-pty.err"; then
      echo "ok: pty: Ctrl-C while waiting ends the run, 130"
    else
      fail "Ctrl-C while waiting: exit $rc: $(cat "$work/back-pty.err")"
    fi

    # A TCP board stopped and started again on the same port; lines. With
    # the board back, Ctrl-C ends the run as it always does: 0.
    start_board uno --tcp 0 --analog A0=2.5V || exit 1
    port=$board_port
    log=$work/back-tcp.log
    "$pw" run "$good_spec" --port "tcp:127.0.0.1:$port" --timeout "$board_timeout" "${writes[@]}" \
      >"$log" 2>&1 &
    run=$!
    until_in "$log" 'knob = 511' || exit 1
    kill "$board_pid"
    until_in "$log" "^ +[0-9.]+ s  lost the board on tcp:127.0.0.1:$port: the peer closed the connection; waiting for the board on tcp:127.0.0.1:$port\$" || exit 1
    start_board uno --tcp "$port" --analog A0=1V || exit 1
    until_in "$log" "^ +[0-9.]+ s  the board on tcp:127.0.0.1:$port is back\$" &&
      until_in "$log" 'knob = 204' && after_line "$log" 'is back' 'knob = 204' &&
      echo "ok: tcp: lost, back, and the board's readings flow again"
    outputs_back "tcp" "$board_log"
    kill -INT "$run"
    ended "$run"
    [ "$rc" -eq 0 ] && echo "ok: tcp: Ctrl-C with the board back ends the run, 0" ||
      fail "Ctrl-C with the board back: exit $rc: $(cat "$log")"
    # --for counts the time away: a board gone for good ends the run when
    # it is over, with 9 and why. (The board goes at once, long before
    # --for is over even on a slow machine.)
    "$pw" run "$good_spec" --port "tcp:127.0.0.1:$port" --timeout "$board_timeout" --for 10 \
      >"$log" 2>&1 &
    run=$!
    until_in "$log" 'knob = 204' || exit 1
    kill "$board_pid"
    ended "$run"
    if [ "$rc" -eq 9 ] && grep -q "lost the board on tcp:127.0.0.1:$port: the peer closed the connection; it was not back when --for ended" "$log"; then
      echo "ok: tcp: --for ends while the board is away: 9"
    else
      fail "--for ended while away: exit $rc: $(cat "$log")"
    fi

    # A port that opens again but says nothing Firmata (a TCP board back at
    # another speed: nothing gets through) is told once, with the first
    # connect's hints, and still waited for: the board at 57600 is back.
    # After another loss it is told again.
    start_board uno --tcp 0 --analog A0=2.5V || exit 1
    port=$board_port
    where="tcp:127.0.0.1:$port"
    log=$work/silent-tcp.log
    "$pw" run "$good_spec" --port "$where" --timeout "$board_timeout" >"$log" 2>&1 &
    run=$!
    until_in "$log" 'knob = 511' || exit 1
    silent="^ +[0-9.]+ s  $where is open again, but nothing answered within $board_timeout s \\(0 bytes arrived\\); if the board is new, load StandardFirmata: pinwright flash BOARD --port $where; else is StandardFirmata running on it at 57600 baud\\? \\(--baud\\); still waiting for the board on $where\$"
    kill "$board_pid"
    until_in "$log" "lost the board on $where" || exit 1
    start_board uno --tcp "$port" --baud 9600 || exit 1
    until_in "$log" "$silent" && ! grep -q 'is back' "$log" &&
      echo "ok: tcp: a port open again at another speed is told silent" ||
      fail "no silent line alone: $(cat "$log")"
    kill "$board_pid"
    start_board uno --tcp "$port" --analog A0=1V || exit 1
    until_in "$log" "the board on $where is back" && until_in "$log" 'knob = 204' &&
      after_line "$log" 'is open again' 'is back' && [ "$(grep -Ec "$silent" "$log")" -eq 1 ] &&
      echo "ok: tcp: silent once, then back at 57600" || fail "silent, then back: $(cat "$log")"
    kill "$board_pid"
    for _ in $(seq 600); do [ "$(grep -c 'lost the board' "$log")" -ge 2 ] && break; sleep 0.1; done
    start_board uno --tcp "$port" --baud 9600 || exit 1
    for _ in $(seq 600); do [ "$(grep -Ec "$silent" "$log")" -ge 2 ] && break; sleep 0.1; done
    [ "$(grep -Ec "$silent" "$log")" -eq 2 ] && echo "ok: tcp: silent told again after another loss" ||
      fail "not two silent lines after two losses: $(cat "$log")"
    kill "$board_pid"
    kill -INT "$run"
    ended "$run"
    [ "$rc" -eq 130 ] || fail "Ctrl-C while silent: exit $rc: $(cat "$log")"

    # The live view's header says whom it waits for, and what came back.
    command -v tmux >/dev/null || { fail "no tmux (scripts/install-deps.sh avr installs it)"; exit 1; }
    tm() { tmux -L "pinwright-back-$$" -f /dev/null "$@"; }
    trap 'tm kill-server 2>/dev/null; cleanup' EXIT
    pane=back  # what screen_shows watches
    start_board uno --pty "$work/ttyView" --analog A0=2.5V || exit 1
    tm new-session -d -s back -x 100 -y 24 \
      "'$pw' run '$good_spec' --port '$work/ttyView' --timeout $board_timeout; echo \"run ended: \$?\"; sleep 120"
    screen_shows ' knob +A0 +511 ' || exit 1
    kill "$board_pid"
    screen_shows "^waiting for the board on $work/ttyView: pinwright run " &&
      screen_shows "lost the board on $work/ttyView" &&
      echo "ok: view: the header says it waits for the board"
    start_board uno --pty "$work/ttyView" --analog A0=1V || exit 1
    screen_shows ' knob +A0 +204 ' && screen_shows "^pinwright run .* on $work/ttyView, " &&
      screen_shows "the board on $work/ttyView is back" &&
      echo "ok: view: the header is the board's again once it is back"
    tm send-keys -t back q Enter
    screen_shows 'run ended: 0'
    ;;
  *)
    echo "unknown group $group" >&2
    exit 2
    ;;
esac
[ "$failures" -eq 0 ]
