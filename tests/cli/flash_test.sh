#!/usr/bin/env bash
# pinwright flash and ports end to end: the built program on the emulated
# boards' real bootloaders, in process and through a real pseudo-terminal
# or a loopback socket (IPv4, and IPv6 through a relay) to `pinwright board
# --blank`, and `ports` on a sysfs-shaped fixture tree.
#   flash_test.sh PINWRIGHT GROUP      GROUP: sim, pty, tcp, tcp6, ports
set -uo pipefail
pw=$1
group=$2
# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"

# A sketch that is not Firmata: Blink, in ten instructions at 0x0000.
#   sbi DDRB,5; loop: sbi PINB,5 (toggles pin 13); ldi r20,30
#   outer: ldi r24,0; ldi r25,0; inner: sbiw r24,1; brne inner
#   dec r20; brne outer; rjmp loop
python3 - "$work/Blink.hex" <<'PY'
import sys
code = bytes.fromhex("259A1D9A4EE180E090E00197F1F74A95D1F7F7CF")
rec = [len(code), 0, 0, 0] + list(code)
with open(sys.argv[1], "w") as out:
    out.write(":" + "".join("%02X" % b for b in rec) + "%02X\n" % (-sum(rec) & 0xFF))
    out.write(":00000001FF\n")
PY

# How many times clients opened the board's port, from its log once the
# board has stopped: each open is a line, and the log counts a line said
# again ("the line above came N more times") after the last line it said.
opens_in() {  # LOG
  awk '
    /^board: the line above came/ { if (open) n += $6; next }
    /^board: (emulated |emulation runs|stopped after|warning: the emulation|no bootloader at)/ { next }
    /^board: a client opened the port/ { n++; open = 1; next }
    /^board: / { open = 0 }
    END { print n + 0 }' "$1"
}

case $group in
sim)
  # Each blank emulated board, flashed in process, then its sketch heard on the line.
  expect "flash uno on a blank emulated Uno" 0 \
    'wrote and verified 12288 bytes on the uno at sim:uno \(115200 baud'$'\n''the board answers: StandardFirmata.ino v2.4' -- \
    "$pw" flash uno --port sim:uno
  expect "flash nano on a blank emulated Nano (ATmegaBOOT, 57600)" 0 \
    'on the nano at sim:nano \(57600 baud'$'\n''the board answers: StandardFirmata.ino v2.3' -- \
    "$pw" flash nano --port sim:nano
  expect "flash mega on a blank emulated Mega (STK500v2)" 0 \
    'on the mega at sim:mega \(115200 baud'$'\n''the board answers: StandardFirmata.ino v2.3' -- \
    "$pw" flash mega --port sim:mega
  # Another sketch is flashed all the same: said so, and no failure.
  expect "flash a sketch that is not Firmata" 0 \
    'wrote and verified 128 bytes on the uno at sim:uno'$'\n''^flash: flashed; the sketch does not answer Firmata$' -- \
    "$pw" flash uno --port sim:uno --image "$work/Blink.hex" --timeout 2
  # A --timeout shorter than the sketch's start (its version blink, 1.7 s
  # on the Mega to 2.8 s on the Nano after the pages) still hears it start;
  # Blink still gets its answer.
  for model in uno nano mega; do
    expect "flash $model --timeout 0.5: the sketch's start is waited for" 0 \
      '^flash: the board answers: StandardFirmata\.ino v2\.[34]$' -- \
      "$pw" flash "$model" --port "sim:$model" --timeout 0.5
  done
  expect "flash a sketch that is not Firmata, --timeout 0.5" 0 \
    '^flash: flashed; the sketch does not answer Firmata$' -- \
    "$pw" flash uno --port sim:uno --image "$work/Blink.hex" --timeout 0.5
  expect "flash --no-check ends once the pages are verified" 0 \
    'wrote and verified 12288 bytes on the uno at sim:uno' -- \
    "$pw" flash uno --port sim:uno --no-check
  grep -Eq 'board answers|the sketch' <<<"$last_out" && fail "flash --no-check checked the sketch: $last_out"
  expect "the wrong board named: no answer, likely causes named" 11 \
    '^pinwright: no answer from a bootloader on sim:uno after [0-9]+ tries at 115200 baud \(the wrong port\? a board other than the mega\? a board without a bootloader\?\)$' -- \
    "$pw" flash mega --port sim:uno
  # An image past the Uno's 32256 bytes below optiboot: refused, one line.
  python3 - "$work/big.hex" <<'PY'
import sys
out = open(sys.argv[1], "w")
for addr in range(0, 0x7E10, 16):
    rec = [16, addr >> 8 & 0xFF, addr & 0xFF, 0] + [0] * 16
    out.write(":" + "".join("%02X" % b for b in rec) + "%02X\n" % (-sum(rec) & 0xFF))
out.write(":00000001FF\n")
PY
  expect "an image that does not fit" 13 \
    '^pinwright: the image reaches 0x07E0F \(32272 bytes\), past the 32256 bytes the ATmega328P of the uno has below its bootloader$' -- \
    "$pw" flash uno --port sim:uno --image "$work/big.hex"
  printf 'void setup() {}\nvoid loop() {}\n' >"$work/sketch.ino"
  expect "a file that is not Intel HEX" 13 'is not Intel HEX: line 1: a record must begin with' -- \
    "$pw" flash uno --port sim:uno --image "$work/sketch.ino"
  expect "an image that cannot be read" 3 'cannot read .*missing.hex' -- \
    "$pw" flash uno --port sim:uno --image "$work/missing.hex"
  expect "an unknown board" 2 'unknown board "leonardo"' -- "$pw" flash leonardo --port sim:uno
  expect "flash writes to no default port" 2 '^pinwright: flash needs --port PORT' -- "$pw" flash uno
  # Not Firmata: a peer that talks, but not in Firmata, gets the flash hint.
  python3 - >"$work/peer.port" 2>"$work/peer.log" <<'PY' &
import socket, sys, time
srv = socket.socket()
srv.bind(("127.0.0.1", 0)); srv.listen(1)
print(srv.getsockname()[1], flush=True)
conn, _ = srv.accept()
end = time.time() + 5
while time.time() < end:
    try: conn.sendall(b"Hello from another sketch\r\n")
    except OSError: break
    time.sleep(0.1)
PY
  pids+=($!)
  for _ in $(seq 200); do [ -s "$work/peer.port" ] && break; sleep 0.05; done
  port=$(cat "$work/peer.port")
  expect "not Firmata: the hint to flash" 8 'answers, but not in Firmata.*pinwright flash uno\|nano\|mega --port tcp:' -- \
    "$pw" info --port "tcp:127.0.0.1:$port" --timeout 1
  ;;
pty)
  # A blank board behind a pseudo-terminal, flashed through the termios code.
  start_board_as_sold uno --blank --pty "$work/tty" --for 120 || exit 1
  expect "pty: info on a blank board finds no firmware" 7 \
    "nothing answered.*\\(0 bytes arrived\\); if the board is new, load StandardFirmata: pinwright flash BOARD --port $work/tty;" -- \
    "$pw" info --port "$work/tty" --timeout 2
  # After the pages the sketch is heard on the port still open, at its own
  # 57600 baud (the board's end hears only the speed the client set).
  expect "pty: flash uno" 0 \
    "wrote and verified 12288 bytes on the uno at $work/tty"$'\n''the board answers: StandardFirmata.ino v2.4' -- \
    "$pw" flash uno --port "$work/tty" --timeout "$board_timeout"
  # The open resets the board: its bootloader waits, then the sketch boots.
  expect "pty: info after the flash" 0 'firmware +StandardFirmata\.ino v2\.4' -- \
    "$pw" info --port "$work/tty" --timeout "$board_timeout"
  # Blink announces nothing and answers no query: not heard within
  # --timeout (never under the sketch's start), then one query, and a
  # success all the same.
  expect "pty: flash a sketch that is not Firmata" 0 \
    '^flash: flashed; the sketch does not answer Firmata$' -- \
    "$pw" flash uno --port "$work/tty" --image "$work/Blink.hex" --timeout 2
  expect "pty: flash --no-check" 0 "wrote and verified 12288 bytes on the uno at $work/tty" -- \
    "$pw" flash uno --port "$work/tty" --no-check
  grep -Eq 'board answers|the sketch' <<<"$last_out" && fail "pty: flash --no-check checked the sketch: $last_out"
  expect "pty: info after flash --no-check" 0 'firmware +StandardFirmata\.ino v2\.4' -- \
    "$pw" info --port "$work/tty" --timeout "$board_timeout"
  kill "$board_pid" 2>/dev/null
  wait "$board_pid" 2>/dev/null
  # Six commands, six opens: no flash reopened the port for its check (each
  # reopening would reset the board and run its bootloader's wait again).
  opens=$(opens_in "$board_log")
  if [ "$opens" -eq 6 ]; then
    echo "ok: pty: one open, one reset, per command"
  else
    fail "pty: $opens opens of the port for 6 commands: $(cat "$board_log")"
  fi
  # A board as it comes: StandardFirmata and its bootloader, which the
  # reset on open runs first; clients see the firmware, uploaders the loader.
  start_board_as_sold nano --bootloader --pty "$work/ttyN" --for 120 || exit 1
  expect "pty: info on a board with its bootloader" 0 'firmware +StandardFirmata\.ino v2\.3' -- \
    "$pw" info --port "$work/ttyN" --timeout "$board_timeout"
  expect "pty: flash over the firmware already there" 0 \
    'on the nano at .*ttyN \(57600 baud'$'\n''the board answers: StandardFirmata.ino v2.3' -- \
    "$pw" flash nano --port "$work/ttyN" --timeout "$board_timeout"
  # The Nano's bootloader waits out its last command before the sketch
  # starts: the slowest start, heard under a --timeout far shorter.
  expect "pty: flash --timeout 0.5 hears the Nano's sketch start" 0 \
    '^flash: the board answers: StandardFirmata\.ino v2\.3$' -- \
    "$pw" flash nano --port "$work/ttyN" --timeout 0.5
  kill "$board_pid" 2>/dev/null
  wait "$board_pid" 2>/dev/null
  # The board killed mid-flash: the port lost, one line; a second flash works.
  start_board_as_sold mega --blank --pty "$work/tty2" --for 120 || exit 1
  "$pw" flash mega --port "$work/tty2" >"$work/cut.log" 2>&1 &
  flash_pid=$!
  for _ in $(seq 200); do grep -q 'a client opened' "$board_log" 2>/dev/null && break; sleep 0.05; done
  # The Mega's bootloader answers within its first second; the pages follow.
  sleep 1.2
  kill -9 "$board_pid" 2>/dev/null
  wait "$board_pid" 2>/dev/null
  wait "$flash_pid"
  rc=$?
  if [ "$rc" -eq 9 ] && grep -Eq '^pinwright: lost .*tty2 while (writing|verifying) at 0x[0-9A-F]+ of [0-9]+ bytes: .*; flash again$' "$work/cut.log"; then
    echo "ok: pty: the board killed mid-flash"
  else
    fail "pty: the board killed mid-flash: exit $rc: $(cat "$work/cut.log")"
  fi
  start_board_as_sold mega --blank --pty "$work/tty2" --for 120 || exit 1
  expect "pty: a second flash after the cut" 0 'the board answers: StandardFirmata.ino v2.3' -- \
    "$pw" flash mega --port "$work/tty2" --timeout "$board_timeout"
  ;;
tcp)
  # A TCP board's line is fixed at its --baud, as a network-serial bridge's:
  # flashing works where the bootloader's speed is the line's, and fails
  # where it is not, as through a real bridge.
  start_board_as_sold uno --blank --tcp 0 || exit 1
  expect "tcp: an Uno's bootloader is not heard on a 57600 line" 11 \
    "^pinwright: no answer from a bootloader on tcp:127\\.0\\.0\\.1:$board_port after [0-9]+ tries" -- \
    "$pw" flash uno --port "tcp:127.0.0.1:$board_port" --timeout "$board_timeout"
  kill "$board_pid" 2>/dev/null
  wait "$board_pid" 2>/dev/null
  # At the bootloader's 115200 the pages go through; the sketch then starts
  # at 57600, which the line does not carry. A sketch not heard there is no
  # verdict on the sketch: a Blink, which says nothing, and StandardFirmata,
  # whose bytes the line drops (said on the board's log), are both flashed.
  start_board_as_sold uno --blank --tcp 0 --baud 115200 || exit 1
  grep -q ", its line at 115200 baud," "$board_log" || fail "the line's speed is not said: $(cat "$board_log")"
  unheard="^flash: flashed; the sketch was not heard, perhaps because of the line: tcp:127.0.0.1:$board_port runs at the speed its far end sets, which carried the bootloader's 115200 baud, and the sketch talks at 57600"
  expect "tcp: a sketch not heard on a line whose speed is its far end's" 0 "$unheard" -- \
    "$pw" flash uno --port "tcp:127.0.0.1:$board_port" --image "$work/Blink.hex" --timeout 2
  expect "tcp: StandardFirmata on a 115200 line is written, not heard" 0 \
    "wrote and verified 12288 bytes on the uno at tcp:127\\.0\\.0\\.1:$board_port"$'\n'"$unheard" -- \
    "$pw" flash uno --port "tcp:127.0.0.1:$board_port" --timeout 4
  said="the client's line is at 115200 baud, the sketch's at 57600: nothing gets through"
  for _ in $(seq 200); do grep -q "$said" "$board_log" && break; sleep 0.05; done
  grep -q "$said" "$board_log" || fail "the sketch at another speed than the line is not said: $(cat "$board_log")"
  ;;
tcp6)
  # A blank board behind tcp:[::1]:PORT: flash and info read the name alike
  # and both reach it (the board listens on IPv4 loopback; a relay on ::1
  # stands in front of it). The Nano's bootloader and its sketch both talk
  # at 57600, the line's speed: the whole flash and its check go through.
  if ! python3 -c 'import socket; socket.socket(socket.AF_INET6).bind(("::1", 0))' 2>/dev/null; then
    echo "skip: tcp:[::1] (no IPv6 loopback here)"
    exit 0
  fi
  start_board_as_sold nano --blank --tcp 0 || exit 1
  python3 "$(dirname "$0")/ipv6_relay.py" "$board_port" >"$work/relay.port" 2>"$work/relay.log" &
  pids+=($!)
  for _ in $(seq 200); do [ -s "$work/relay.port" ] && break; sleep 0.05; done
  v6=$(cat "$work/relay.port")
  expect "tcp6: flash nano on tcp:[::1]:PORT" 0 \
    "wrote and verified 12032 bytes on the nano at tcp:\\[::1\\]:$v6"$'\n''the board answers: StandardFirmata.ino v2.3' -- \
    "$pw" flash nano --port "tcp:[::1]:$v6" --timeout "$board_timeout"
  expect "tcp6: info on tcp:[::1]:PORT after the flash" 0 'firmware +StandardFirmata\.ino v2\.3' -- \
    "$pw" info --port "tcp:[::1]:$v6" --timeout "$board_timeout"
  ;;
ports)
  # The kernel's layout: class/tty entries are relative links into devices/,
  # each tty's device a relative link to its parent; a ttyACM's USB device is
  # one level above its interface, a ttyUSB's two.
  sys=$work/sys
  usb=devices/pci0000:00/0000:00:14.0/usb1
  mk_usb_tty() {  # TTY DEVICE-DIR(rel. to usb) TTY-PARENT(rel.) VID PID MANUFACTURER PRODUCT SERIAL
    local tty=$1 dev=$2 parent=$3
    mkdir -p "$sys/$usb/$dev" "$sys/$usb/$parent/tty/$tty" "$sys/class/tty"
    printf '%s\n' "$4" >"$sys/$usb/$dev/idVendor"
    printf '%s\n' "$5" >"$sys/$usb/$dev/idProduct"
    [ -n "$6" ] && printf '%s\n' "$6" >"$sys/$usb/$dev/manufacturer"
    [ -n "$7" ] && printf '%s\n' "$7" >"$sys/$usb/$dev/product"
    [ -n "$8" ] && printf '%s\n' "$8" >"$sys/$usb/$dev/serial"
    ln -s "../../../${parent##*/}" "$sys/$usb/$parent/tty/$tty/device"
    ln -s "../../$usb/$parent/tty/$tty" "$sys/class/tty/$tty"
  }
  mk_usb_tty ttyACM0 1-1 1-1/1-1:1.0 2341 0043 "Arduino (www.arduino.cc)" "" 85734323231351E0C1E1
  mk_usb_tty ttyACM1 1-2 1-2/1-2:1.0 2a03 0042 "Arduino Srl" "Arduino Mega 2560" 5543131303835141D0B1
  mk_usb_tty ttyUSB0 1-3 1-3/1-3:1.0/ttyUSB0 1a86 7523 "" "USB2.0-Serial" ""
  mk_usb_tty ttyUSB1 1-4 1-4/1-4:1.0/ttyUSB1 0403 6001 FTDI "FT232R USB UART" A50285BI
  # A plain serial port on the PNP bus, a phantom 8250 port, a console.
  mkdir -p "$sys/devices/pnp0/00:05/tty/ttyS0" "$sys/devices/platform/serial8250/tty/ttyS1" \
           "$sys/devices/virtual/tty/tty0" "$sys/bus/pnp" "$sys/bus/platform"
  ln -s ../../../00:05 "$sys/devices/pnp0/00:05/tty/ttyS0/device"
  ln -s ../../../bus/pnp "$sys/devices/pnp0/00:05/subsystem"
  ln -s ../../../../serial8250 "$sys/devices/platform/serial8250/tty/ttyS1/device"
  ln -s ../../../bus/platform "$sys/devices/platform/serial8250/subsystem"
  ln -s ../../devices/pnp0/00:05/tty/ttyS0 "$sys/class/tty/ttyS0"
  ln -s ../../devices/platform/serial8250/tty/ttyS1 "$sys/class/tty/ttyS1"
  ln -s ../../devices/virtual/tty/tty0 "$sys/class/tty/tty0"
  export PINWRIGHT_SYSFS_ROOT=$sys
  expect "ports: every port, its board, its strings" 0 \
    '^/dev/ttyACM0 +2341:0043 +Arduino Uno +\[Arduino \(www.arduino.cc\), serial 85734323231351E0C1E1\]$'$'\n''^/dev/ttyACM1 +2a03:0042 +Arduino Mega 2560 +\[Arduino Srl, Arduino Mega 2560, serial 5543131303835141D0B1\]$'$'\n''^/dev/ttyUSB0 +1a86:7523 +CH340 USB serial bridge \(Uno, Nano or Mega clone\?\) +\[USB2.0-Serial\]$'$'\n''^/dev/ttyUSB1 +0403:6001 +FTDI USB serial bridge'$'\n''^/dev/ttyS0 +- +no USB device$' -- \
    "$pw" ports
  out=$("$pw" ports 2>&1)
  grep -Eq 'ttyS1|tty0' <<<"$out" && fail "ports: listed a phantom port or a console: $out"
  "$pw" ports --json >"$work/ports.json" 2>&1
  python3 - "$work/ports.json" <<'PY' && echo "ok: ports --json" || fail "ports --json: $(cat "$work/ports.json")"
import json, sys
ports = {p["port"]: p for p in json.load(open(sys.argv[1]))}
assert sorted(ports) == ["/dev/ttyACM0", "/dev/ttyACM1", "/dev/ttyS0", "/dev/ttyUSB0", "/dev/ttyUSB1"], ports
assert ports["/dev/ttyACM0"]["vid"] == "2341" and ports["/dev/ttyACM0"]["board"] == "Arduino Uno"
assert ports["/dev/ttyUSB0"]["kind"] == "bridge" and ports["/dev/ttyS0"]["usb"] is False
assert ports["/dev/ttyS0"]["board"] is None
PY
  expect "--port auto among several boards: one line listing them" 4 \
    '^pinwright: --port auto found 4 boards: /dev/ttyACM0 \(Arduino Uno\), /dev/ttyACM1 \(Arduino Mega 2560\), /dev/ttyUSB0 \(CH340 USB serial bridge \(Uno, Nano or Mega clone\?\)\), /dev/ttyUSB1 \(.*\); give --port PORT$' -- \
    "$pw" info --port auto
  rm "$sys/class/tty/ttyACM1" "$sys/class/tty/ttyUSB0" "$sys/class/tty/ttyUSB1"
  # One board: auto takes it (and the device, absent here, is not found),
  # before a virtual board running beside it.
  start_board_as_sold uno --no-bootloader --tcp 0 || exit 1
  expect "--port auto with one board takes it" 4 \
    '--port auto: /dev/ttyACM0 \(Arduino Uno\)'$'\n''no such device: /dev/ttyACM0' -- "$pw" flash uno --port auto
  kill -INT "$board_pid"; wait "$board_pid" 2>/dev/null
  rm "$sys/class/tty/ttyACM0"
  expect "--port auto with no board: what to check" 4 \
    '^pinwright: --port auto found no board among 1 serial port \(/dev/ttyS0\); give --port PORT\. Check the cable.*driver.*dialout.*pinwright board uno --pty /tmp/ttyPW' -- \
    "$pw" info --port auto
  expect "ports with no board says what to check" 0 \
    '^/dev/ttyS0 +- +no USB device$'$'\n''^no board among them\. Check the cable.*driver.*dialout' -- "$pw" ports
  rm "$sys/class/tty/ttyS0"
  expect "ports: none at all is no error, and says what to check" 0 \
    'no serial ports found. Check the cable.*driver.*dialout.*pinwright board' -- "$pw" ports
  expect "ports --json: none is an empty list" 0 '^\[\]$' -- "$pw" ports --json
  # A hostile tree: strings that would drive the terminal (OSC 52 writes the
  # clipboard, ESC [ 2J clears the screen, CR overwrites the line), a device
  # beside devices/ that shares its prefix, an ID of -1, and a FIFO where an
  # attribute belongs (read, it would block until Ctrl-C).
  sys=$work/hostile
  mk_usb_tty ttyACM0 1-1 1-1/1-1:1.0 2341 0043 $'\e]52;c;cm0gLXJmIH4=\a' $'\e[2J' $'ok\rFAKE'
  mk_usb_tty ttyACM1 1-2 1-2/1-2:1.0 -1 0043 "" "" ""
  mk_usb_tty ttyACM2 1-3 1-3/1-3:1.0 2a03 0042 "" "Arduino Mega 2560" ""
  mkfifo "$sys/$usb/1-3/manufacturer"
  mkdir -p "$sys/devices-evil/1-9/1-9:1.0/tty/ttyACM3"
  printf '2341\n' >"$sys/devices-evil/1-9/idVendor"
  printf '0043\n' >"$sys/devices-evil/1-9/idProduct"
  ln -s ../../../1-9:1.0 "$sys/devices-evil/1-9/1-9:1.0/tty/ttyACM3/device"
  ln -s ../../devices-evil/1-9/1-9:1.0/tty/ttyACM3 "$sys/class/tty/ttyACM3"
  export PINWRIGHT_SYSFS_ROOT=$sys
  expect "ports: a hostile tree is shown escaped, judged, and never waited on" 0 \
    '^/dev/ttyACM0 +2341:0043 +Arduino Uno +\[\\x1B\]52;c;cm0gLXJmIH4=\\x07, \\x1B\[2J, serial ok\\x0DFAKE\]$'$'\n''^/dev/ttyACM1 +- +no USB device$'$'\n''^/dev/ttyACM2 +2a03:0042 +Arduino Mega 2560 +\[Arduino Mega 2560\]$'$'\n''^/dev/ttyACM3 +- +no USB device$' -- \
    timeout 20 "$pw" ports
  LC_ALL=C grep -q $'[\e\r]' <<<"$last_out" && fail "ports: a control character reached the terminal: $(cat -v <<<"$last_out")"
  "$pw" ports --json >"$work/hostile.json" 2>&1
  python3 - "$work/hostile.json" <<'PY' && echo "ok: ports --json on the hostile tree" || fail "ports --json: $(cat -v "$work/hostile.json")"
import json, sys
ports = {p["port"]: p for p in json.load(open(sys.argv[1]))}
assert ports["/dev/ttyACM0"]["manufacturer"] == "\x1b]52;c;cm0gLXJmIH4=\x07", ports
assert ports["/dev/ttyACM1"]["usb"] is False and ports["/dev/ttyACM3"]["usb"] is False, ports
assert "manufacturer" not in ports["/dev/ttyACM2"], ports
PY
  ;;
*)
  echo "flash_test.sh: unknown group $group" >&2
  exit 2
  ;;
esac
[ "$failures" -eq 0 ] || { echo "$failures failure(s)" >&2; exit 1; }
