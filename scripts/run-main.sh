#!/usr/bin/env bash
# The main job: installs what the build needs (simavr and the StandardFirmata
# images included), builds the plug-in and pinwright, and runs pinwright on
# the emulated board: the plug-in in the standalone host, attached to an
# emulated Uno running the real firmware, generates a pin specification with
# its own gen spec, then runs it for a second, writing a digital and a PWM
# output and showing the readings. It builds the help page as well, and says
# where it and the program are. The argument names the board (uno, nano or
# mega; default uno).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
preset=${PINWRIGHT_PRESET:-dev}
jobs=${PINWRIGHT_JOBS:-$(nproc)}
board=${1:-uno}

bash scripts/install-deps.sh core avr

cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j "$jobs" --target Pinwright pinwright help_page
pw=build/$preset/tools/pinwright
spec=build/$preset/main-job-$board.txt

echo "== pinwright info --port sim:$board"
"$pw" info --port "sim:$board"
echo
echo "== pinwright gen-spec --port sim:$board --analog-in 1 --digital-in 1 --digital-out 1 --pwm-out 1 -o $spec"
"$pw" gen-spec --port "sim:$board" --analog-in 1 --digital-in 1 --digital-out 1 --pwm-out 1 -o "$spec"
cat "$spec"
echo
# The generator names each pin "pin N: kind"; write the first digital and PWM
# outputs it placed.
digital=$(grep -o '"pin [0-9]*: digital output"' "$spec" | head -n 1 | tr -d '"')
pwm=$(grep -o '"pin [0-9]*: pwm output"' "$spec" | head -n 1 | tr -d '"')
echo "== pinwright run $spec --set \"$digital=1\" --set \"$pwm=128\" --for 1"
"$pw" run "$spec" --port "sim:$board" --set "$digital=1" --set "$pwm=128" --for 1
echo
echo "pinwright is $here/$pw"
# The help page checks a text as it is typed only when built with its check
# (scripts/install-deps.sh docs); otherwise it is the plain document.
if grep -q '^<script>$' "build/$preset/firmata-spec.html"; then
  echo "the help page, with its live check: $here/build/$preset/firmata-spec.html"
else
  echo "the help page, without its live check (scripts/install-deps.sh docs, then build" \
       "help_page): $here/build/$preset/firmata-spec.html"
fi
