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
  info=$("${pw[@]}" info --port "$port" "${plugin_arg[@]}" 2>&1) ||
    { echo "windows: pinwright.exe info on $port: $info" >&2; exit 1; }
  grep -q 'firmware  StandardFirmata.ino v2.4' <<<"$info" && grep -q ' 14  A0    0 ' <<<"$info" ||
    { echo "windows: pinwright.exe info on $port: $info" >&2; exit 1; }
  gen=$("${pw[@]}" gen-spec --port "$port" --pwm-out 1 "${plugin_arg[@]}" 2>&1) ||
    { echo "windows: pinwright.exe gen-spec on $port: $gen" >&2; exit 1; }
  grep -q '^status: ready' <<<"$gen" && grep -q 'PWM OUTPUT' <<<"$gen" ||
    { echo "windows: pinwright.exe gen-spec on $port: $gen" >&2; exit 1; }
  run=$(cd "$cli" && "${pw[@]}" run good.txt --port "$port" --set lamp=1 --for 1 "${plugin_arg[@]}" 2>&1) ||
    { echo "windows: pinwright.exe run on $port: $run" >&2; exit 1; }
  grep -q 'set "lamp" = 1' <<<"$run" ||
    { echo "windows: pinwright.exe run on $port: $run" >&2; exit 1; }
  echo "windows: pinwright.exe info, gen-spec and run on $port, mapped to a pseudo-terminal"
else
  echo "windows: no Linux pinwright with an emulated board at $linux_pw; COM path not run"
fi
