#!/usr/bin/env bash
# The main job: installs what the build needs, builds the plug-in and the
# tools, and loads the plug-in in the simulated host to print the actor it
# declares with its fixed properties.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
preset=${PINWRIGHT_PRESET:-dev}
jobs=${PINWRIGHT_JOBS:-$(nproc)}

bash scripts/install-deps.sh core

cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j "$jobs" --target pinwright-describe
"build/$preset/tools/pinwright-describe" "$@"
