#!/usr/bin/env bash
# Collects the deliverables with scripts/dist.sh and checks what landed in
# dist/: every file a user needs, and the copied plug-ins still pass their checks.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
dist=$here/dist
bash "$here/scripts/dist.sh" "$dist"

missing=0
for file in windows/Pinwright.dll macos/Pinwright.bundle/Contents/Info.plist \
            macos/Pinwright.bundle/Contents/MacOS/Pinwright linux/Pinwright.so \
            windows/firmata-spec.html macos/firmata-spec.html linux/firmata-spec.html \
            windows/INSTALL.txt macos/INSTALL.txt linux/INSTALL.txt; do
  [ -s "$dist/$file" ] || { echo "dist: missing $file" >&2; missing=1; }
done
[ "$missing" -eq 0 ]
bash "$here/scripts/check-windows-dll.sh" "$dist/windows/Pinwright.dll"
bash "$here/scripts/check-macos-bundle.sh" "$dist/macos/Pinwright.bundle"
