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
"$wineserver" -p || true
trap '"$wineserver" -k >/dev/null 2>&1 || true' EXIT
"$wine" wineboot --init >/dev/null 2>&1 || true

cmake -S "$here" -B "$out" -DCMAKE_TOOLCHAIN_FILE="$here/cmake/toolchains/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPINWRIGHT_WERROR=ON -DPINWRIGHT_BUILD_BENCH=OFF \
  -DPINWRIGHT_BUILD_FUZZ=OFF >/dev/null
# The plug-in and the test programs only: the tools are for people on the
# build machine. Each tests/<folder> is one test_<folder> target.
targets=(Pinwright)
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
ctest --test-dir "$out" -j "$jobs" --output-on-failure --timeout 600 -E 'browser'
