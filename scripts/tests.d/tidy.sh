#!/usr/bin/env bash
# The committed .clang-tidy over the plug-in's own sources (host/, actor/,
# firmata/, pinspec/, platform/), with the compile commands of a configured
# build (build/ci unless PINWRIGHT_TIDY_BUILD names another). Any finding
# fails the run. Per-OS files that this build does not compile are skipped:
# they have no compile command here.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
cd "$here"
tidy=${PINWRIGHT_CLANG_TIDY:-clang-tidy-14}
if ! command -v "$tidy" >/dev/null; then
  echo "tidy: $tidy is not installed" >&2
  exit 1
fi
build=${PINWRIGHT_TIDY_BUILD:-build/ci}
if [ ! -f "$build/compile_commands.json" ]; then
  cmake --preset ci >/dev/null
fi
jobs=${PINWRIGHT_JOBS:-$(nproc)}
# The sources the build compiles, from its compile commands.
mapfile -t files < <(python3 - "$build/compile_commands.json" "$here" <<'PY'
import json, os, sys
commands, root = sys.argv[1], sys.argv[2]
rooms = ("host/", "actor/", "firmata/", "pinspec/", "platform/")
seen = set()
for entry in json.load(open(commands)):
    path = os.path.normpath(os.path.join(entry["directory"], entry["file"]))
    rel = os.path.relpath(path, root)
    if rel.startswith(rooms) and rel not in seen:
        seen.add(rel)
        print(rel)
PY
)
if [ "${#files[@]}" -eq 0 ]; then
  echo "tidy: no plug-in sources in $build/compile_commands.json" >&2
  exit 1
fi
log=$(mktemp)
trap 'rm -f "$log"' EXIT
printf '%s\n' "${files[@]}" |
  xargs -P "$jobs" -n 4 "$tidy" -p "$build" --quiet --warnings-as-errors='*' >"$log" 2>&1 || {
  grep -E "warning:|error:" "$log" | sort -u >&2 || cat "$log" >&2
  echo "tidy: findings in the plug-in's sources" >&2
  exit 1
}
echo "tidy: ${#files[@]} files clean"
