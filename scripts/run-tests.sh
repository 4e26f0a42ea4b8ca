#!/usr/bin/env bash
# Runs every test: installs what is missing, builds the plug-in, the
# simulated host, the boards and the tests, and runs them through CTest.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
preset=${PINWRIGHT_PRESET:-ci}
jobs=${PINWRIGHT_JOBS:-$(nproc)}

bash scripts/install-deps.sh core avr windows macos docs fuzz

cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j "$jobs"
ctest --preset "$preset" -j "$jobs"

# Further suites (cross-built ones) hook in here.
for extra in scripts/tests.d/*.sh; do
  [ -e "$extra" ] || continue
  echo "== $extra"
  bash "$extra"
done
