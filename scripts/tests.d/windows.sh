#!/usr/bin/env bash
# Cross-builds Pinwright.dll and every test suite that can run on Windows into
# build/windows with mingw-w64, checks the DLL's export and import tables, and
# runs the suites under wine64 through CTest, against the DLL. Suites whose
# equipment exists only on Linux (the emulated AVR, a browser) are not built
# or not run here; the Linux run covers them.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
cache=${PINWRIGHT_CACHE:-$here/.cache}
out=$here/build/windows
jobs=${PINWRIGHT_JOBS:-$(nproc)}
# At most 4 compile jobs on a shared machine; CI has the machine to itself.
build_jobs=$((jobs < 4 ? jobs : 4))
[ "${CI:-}" = true ] && build_jobs=$jobs
bash "$here/scripts/install-deps.sh" windows

# A wine prefix of the project's own, so a test run neither needs nor
# disturbs the user's; kept in the cache so later runs skip its creation.
export WINEPREFIX=$cache/wine
export WINEDEBUG=-all
wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine=$(command -v wine64)
wineserver=$(dirname "$wine")/wineserver
[ -x "$wineserver" ] || wineserver=$(command -v wineserver)
mkdir -p "$WINEPREFIX"

# The checker must reject a DLL that is wrong in each way it looks for: two
# exports (one C++-decorated) and the mingw C++ runtime DLL in its imports.
bad=$out/bad-fixture
rm -rf "$bad" && mkdir -p "$bad"
cat >"$bad/bad.cpp" <<'EOF'
#include <string>
__declspec(dllexport) std::string GetActorInfo(int n) { return std::string(static_cast<size_t>(n), 'x'); }
extern "C" __declspec(dllexport) int Leaked(void) { return 1; }
EOF
x86_64-w64-mingw32-g++-posix -shared -O1 "$bad/bad.cpp" -o "$bad/bad.dll"
report=$(bash "$here/scripts/check-windows-dll.sh" "$bad/bad.dll" || true)
for expected in "FAIL  exports GetActorInfo only, undecorated" "libstdc++-6.dll" \
                "2 passed, 2 failed"; do
  grep -qF "$expected" <<<"$report" || {
    echo "windows: the DLL check missed a fault in the wrong fixture: $expected" >&2
    echo "$report" >&2
    exit 1
  }
done
echo "windows: the DLL check rejects the wrong fixture"

# The first start makes the prefix (about 20 s); a persistent wineserver
# then saves every test process from starting one of its own.
# (-p fails only when a server already runs for the prefix; that one will do.)
# Its own output (on shutdown it lists objects wine left open, such as a COM
# port's pending reads) goes to a log beside the build.
"$wineserver" -p 2>"$out/wineserver.log" || true
trap '"$wineserver" -k >/dev/null 2>&1 || true' EXIT
"$wine" wineboot --init >/dev/null 2>&1 || true

cmake -S "$here" -B "$out" -DCMAKE_TOOLCHAIN_FILE="$here/cmake/toolchains/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPINWRIGHT_WERROR=ON -DPINWRIGHT_BUILD_BENCH=OFF \
  -DPINWRIGHT_BUILD_FUZZ=OFF >/dev/null
# The plug-in, its help page and pinwright (shipped beside it) and the test
# programs; the other tools are for people on the build machine. Each
# tests/<folder> is one test_<folder> target.
targets=(Pinwright help_page pinwright)
while read -r target; do targets+=("$target"); done < <(
  cmake --build "$out" --target help | sed -n 's/^\.\.\. \(test_[A-Za-z0-9_]*\).*/\1/p')
cmake --build "$out" -j "$build_jobs" --target "${targets[@]}"

bash "$here/scripts/check-windows-dll.sh" "$out/Pinwright.dll"

# The tests find the DLL through PINWRIGHT_PLUGIN. Under wine the Unix root
# is drive Z:, and a Z:/ path with forward slashes is one that Windows and
# the host's folder arithmetic both take as it stands (folder "Z:/.../",
# help URL "file:///Z:/.../firmata-spec.html").
export PINWRIGHT_PLUGIN="Z:$out/Pinwright.dll"

# Browser checks drive the build machine's Chromium on the help page; they
# are the Linux run's and would only repeat it.
# A test that fails is run once more: on a machine with a fresh prefix a wine
# process has been seen to die before the program's first line (no output at
# all, 0.01 s) and pass at once when run again. A fault of the code fails both
# times, and the Linux run, which retries nothing, runs every one of these
# suites too; CTest's output names any test that needed the second run.
ctest --test-dir "$out" -j "$jobs" --output-on-failure --timeout 600 -E 'browser' \
  --repeat until-pass:2

# pinwright.exe as a Windows user runs it: check needs no board; the COM path
# goes through wine's COM port mapping (a dosdevices link) to a pseudo-terminal
# served by the Linux build's `pinwright board`.
pw=("$wine" "$out/tools/pinwright.exe")
plugin_arg=(--plugin "Z:$out/Pinwright.dll")
cli=$out/cli-check
rm -rf "$cli" && mkdir -p "$cli"
printf 'PIN 3 "lamp" DIGITAL OUTPUT 0 1 "a LED"\r\nPIN 14 "knob" ANALOG INPUT 0 1023 "A0"\r\n' >"$cli/good.txt"
printf 'PIN 3 "lamp" DIGITAL OUTPUT 0 1 "a LED"\r\nPIN 4 BOGUS INPUT\r\n' >"$cli/bad.txt"
(cd "$cli" && "${pw[@]}" check good.txt "${plugin_arg[@]}") 2>&1 | grep -q '^good.txt: ok' ||
  { echo "windows: pinwright.exe check rejected a good file" >&2; exit 1; }
set +e
bad_out=$(cd "$cli" && "${pw[@]}" check bad.txt "${plugin_arg[@]}" 2>&1)
bad_rc=$?
missing_out=$("${pw[@]}" info --port COM250 "${plugin_arg[@]}" 2>&1)
missing_rc=$?
set -e
[ "$bad_rc" -eq 1 ] && grep -q '^bad.txt:2: The pin type must be' <<<"$bad_out" ||
  { echo "windows: pinwright.exe check: exit $bad_rc, $bad_out" >&2; exit 1; }
[ "$missing_rc" -eq 4 ] && grep -q 'no such device: COM250' <<<"$missing_out" ||
  { echo "windows: pinwright.exe on a missing COM port: exit $missing_rc, $missing_out" >&2; exit 1; }
echo "windows: pinwright.exe check and a missing COM port"
# This build has no emulated board: its help offers none, and the commands
# that talk to a board ask for --port rather than fail on a default.
set +e
help_out=$("${pw[@]}" --help 2>&1)
noport_out=$("${pw[@]}" info "${plugin_arg[@]}" 2>&1)
noport_rc=$?
set -e
if grep -q 'sim:' <<<"$help_out" || grep -q '^  board ' <<<"$help_out" || ! grep -q 'COM3' <<<"$help_out"; then
  echo "windows: pinwright.exe --help lists what this build cannot do:" >&2
  echo "$help_out" >&2
  exit 1
fi
[ "$noport_rc" -eq 2 ] && grep -q 'info needs --port PORT' <<<"$noport_out" ||
  { echo "windows: pinwright.exe info without --port: exit $noport_rc, $noport_out" >&2; exit 1; }
echo "windows: pinwright.exe --help lists no emulated board; info asks for --port"

linux_pw=$here/build/${PINWRIGHT_PRESET:-ci}/tools/pinwright
if [ -x "$linux_pw" ] && "$linux_pw" board --help >/dev/null 2>&1; then
  com=com$((100 + RANDOM % 150))
  "$linux_pw" board uno --pty "$cli/tty" --for 60 >"$cli/board.log" 2>&1 &
  board_pid=$!
  trap 'kill $board_pid 2>/dev/null; rm -f "$WINEPREFIX/dosdevices/$com"; "$wineserver" -k >/dev/null 2>&1 || true' EXIT
  for _ in $(seq 100); do [ -L "$cli/tty" ] && break; sleep 0.05; done
  ln -sfn "$cli/tty" "$WINEPREFIX/dosdevices/$com"
  port=${com^^}
  # Each open resets the board, which runs its bootloader's wait and the
  # sketch's boot again (about 3 s of board time); a loaded machine slows
  # a board paced to the wall clock, so each call may wait 20 s.
  info=$("${pw[@]}" info --port "$port" --timeout 20 "${plugin_arg[@]}" 2>&1) ||
    { echo "windows: pinwright.exe info on $port: $info" >&2; exit 1; }
  grep -q 'firmware  StandardFirmata.ino v2.4' <<<"$info" && grep -q ' 14  A0    0 ' <<<"$info" ||
    { echo "windows: pinwright.exe info on $port: $info" >&2; exit 1; }
  gen=$("${pw[@]}" gen-spec --port "$port" --timeout 20 --pwm-out 1 "${plugin_arg[@]}" 2>&1) ||
    { echo "windows: pinwright.exe gen-spec on $port: $gen" >&2; exit 1; }
  grep -q '^status: ready' <<<"$gen" && grep -q 'PWM OUTPUT' <<<"$gen" ||
    { echo "windows: pinwright.exe gen-spec on $port: $gen" >&2; exit 1; }
  run=$(cd "$cli" && "${pw[@]}" run good.txt --port "$port" --timeout 20 --set lamp=1 --for 1 "${plugin_arg[@]}" 2>&1) ||
    { echo "windows: pinwright.exe run on $port: $run" >&2; exit 1; }
  grep -q 'set "lamp" = 1' <<<"$run" ||
    { echo "windows: pinwright.exe run on $port: $run" >&2; exit 1; }
  echo "windows: pinwright.exe info, gen-spec and run on $port, mapped to a pseudo-terminal"
else
  echo "windows: no Linux pinwright with an emulated board at $linux_pw; COM path not run"
fi

# pinwright.exe ports through SetupAPI: device instances seeded into wine's
# registry as Windows keeps them (the ports class, a hardware ID, a friendly
# name, the PortName in the device key), then removed again.
enum='HKLM\SYSTEM\CurrentControlSet\Enum\USB'
seeded=("$enum\\VID_2341&PID_0043" "$enum\\VID_1A86&PID_7523")
unseed() { for key in "${seeded[@]}"; do "$wine" reg delete "$key" /f >/dev/null 2>&1 || true; done; }
seed() {  # KEY PORT FRIENDLY-NAME HARDWARE-ID MANUFACTURER
  "$wine" reg add "$1" /v ClassGUID /t REG_SZ /d '{4d36e978-e325-11ce-bfc1-08002be10318}' /f >/dev/null &&
    "$wine" reg add "$1" /v HardwareID /t REG_MULTI_SZ /d "$4" /f >/dev/null &&
    "$wine" reg add "$1" /v FriendlyName /t REG_SZ /d "$3" /f >/dev/null &&
    "$wine" reg add "$1" /v Mfg /t REG_SZ /d "$5" /f >/dev/null &&
    "$wine" reg add "$1\\Device Parameters" /v PortName /t REG_SZ /d "$2" /f >/dev/null
}
seed "${seeded[0]}\\85734323231351E0C1E1" COM7 'Arduino Uno (COM7)' \
  'USB\VID_2341&PID_0043&REV_0001\0USB\VID_2341&PID_0043' 'Arduino LLC (www.arduino.cc)'
seed "${seeded[1]}\\5&2b3e1c4&0&2" COM12 'USB-SERIAL CH340 (COM12)' \
  'USB\VID_1A86&PID_7523&REV_0254\0USB\VID_1A86&PID_7523' 'wch.cn'
set +e
ports_out=$("${pw[@]}" ports 2>&1 | tr -d '\r')
auto_out=$("${pw[@]}" info --port auto "${plugin_arg[@]}" 2>&1)
auto_rc=$?
set -e
unseed
grep -Eq '^COM7 +2341:0043 +Arduino Uno +\[Arduino LLC \(www.arduino.cc\), Arduino Uno \(COM7\), serial 85734323231351E0C1E1\]' <<<"$ports_out" &&
  grep -Eq '^COM12 +1a86:7523 +CH340 USB serial bridge \(Uno, Nano or Mega clone\?\) +\[wch.cn, USB-SERIAL CH340 \(COM12\)\]$' <<<"$ports_out" ||
  { echo "windows: pinwright.exe ports: $ports_out" >&2; exit 1; }
[ "$auto_rc" -eq 4 ] && grep -q -- '--port auto found 2 boards: COM7 (Arduino Uno), COM12 (CH340' <<<"$auto_out" ||
  { echo "windows: pinwright.exe --port auto: exit $auto_rc, $auto_out" >&2; exit 1; }
echo "windows: pinwright.exe ports and --port auto through SetupAPI on seeded device instances"

# pinwright.exe flash on a COM port mapped to a blank emulated Uno's
# pseudo-terminal: its optiboot, reset by the port's opening.
if [ -x "$linux_pw" ] && "$linux_pw" board --help >/dev/null 2>&1; then
  fcom=com$((100 + RANDOM % 150))
  "$linux_pw" board uno --blank --pty "$cli/blank" --for 60 >"$cli/blank.log" 2>&1 &
  blank_pid=$!
  for _ in $(seq 100); do [ -L "$cli/blank" ] && break; sleep 0.05; done
  ln -sfn "$cli/blank" "$WINEPREFIX/dosdevices/$fcom"
  set +e
  flash_out=$("${pw[@]}" flash uno --port "${fcom^^}" --timeout 20 --image "Z:$cache/firmware/uno-StandardFirmata.hex" \
    "${plugin_arg[@]}" 2>&1)
  flash_rc=$?
  set -e
  kill "$blank_pid" 2>/dev/null || true
  rm -f "$WINEPREFIX/dosdevices/$fcom"
  [ "$flash_rc" -eq 0 ] && grep -q 'wrote and verified 12288 bytes on the uno' <<<"$flash_out" &&
    grep -q 'the board answers: StandardFirmata.ino v2.4' <<<"$flash_out" ||
    { echo "windows: pinwright.exe flash on ${fcom^^}: exit $flash_rc, $flash_out" >&2; exit 1; }
  echo "windows: pinwright.exe flash on ${fcom^^}, a blank emulated Uno behind a pseudo-terminal"
fi
