#!/usr/bin/env bash
# The main job: installs what the build needs (simavr and the StandardFirmata
# images included), builds the plug-in and the demo, and runs the demo: the
# plug-in in the simulated host, attached to an emulated Uno running the real
# firmware, generating a pin specification, driving an output and reading an
# input. Arguments go to the demo (uno, nano or mega).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
preset=${PINWRIGHT_PRESET:-dev}
jobs=${PINWRIGHT_JOBS:-$(nproc)}

bash scripts/install-deps.sh core avr

cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j "$jobs" --target pinwright-demo
"build/$preset/tools/pinwright-demo" "$@"
