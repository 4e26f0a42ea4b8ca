#!/usr/bin/env bash
# Builds the deliverables, checks them, and collects them into dist/:
#   dist/windows/Pinwright.dll     Windows x64 (mingw-w64, built in build/windows)
#   dist/macos/Pinwright.bundle    macOS x86-64 (zig and ld64.lld, built in build/macos)
#   dist/linux/Pinwright.so        the Linux build the tests load (build/<preset>)
# each with pinwright (pinwright.exe) beside it, firmata-spec.html and an
# INSTALL.txt. Every binary is stripped; its debug symbols lie beside it for
# crash reports (FILE.debug, linked by .gnu_debuglink; FILE.dSYM on macOS).
#   scripts/dist.sh [DIST-FOLDER]     (default: dist)
# Environment: PINWRIGHT_PRESET (default ci) names the Linux build.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
dist=${1:-$here/dist}
preset=${PINWRIGHT_PRESET:-ci}
jobs=${PINWRIGHT_JOBS:-4}
jobs=$((jobs < 4 ? jobs : 4))
cd "$here"
bash scripts/install-deps.sh core avr windows macos docs

# Each build folder is the one the tests use; only the plug-in target is
# (re)built here, so a tested build is reused as it stands.
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j "$jobs" --target Pinwright pinwright help_page
linux_so=$(find "$here/build/$preset" -maxdepth 1 -name Pinwright.so | head -n 1)

win=$here/build/windows
cmake -S "$here" -B "$win" -DCMAKE_TOOLCHAIN_FILE="$here/cmake/toolchains/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPINWRIGHT_WERROR=ON -DPINWRIGHT_BUILD_BENCH=OFF \
  -DPINWRIGHT_BUILD_FUZZ=OFF >/dev/null
cmake --build "$win" -j "$jobs" --target Pinwright pinwright
bash scripts/check-windows-dll.sh "$win/Pinwright.dll" >/dev/null ||
  { bash scripts/check-windows-dll.sh "$win/Pinwright.dll"; exit 1; }

bash scripts/build-macos-bundle.sh "$here/build/macos" >/dev/null
bash scripts/check-macos-bundle.sh "$here/build/macos/Pinwright.bundle" >/dev/null ||
  { bash scripts/check-macos-bundle.sh "$here/build/macos/Pinwright.bundle"; exit 1; }

[ -n "$linux_so" ] || { echo "dist: no Pinwright.so in build/$preset" >&2; exit 1; }
# The help page is the built one, with its live check inside; the document
# in docs/ is its source and has none.
help=$here/build/$preset/firmata-spec.html
grep -q '^<script>$' "$help" 2>/dev/null || {
  echo "dist: $help has no live check (scripts/install-deps.sh docs avr, then build help_page)" >&2
  exit 1
}

# shellcheck source=lib/split-debug.sh
. "$here/scripts/lib/split-debug.sh"
rm -rf "$dist"
mkdir -p "$dist/windows" "$dist/macos" "$dist/linux"
cp "$win/Pinwright.dll" "$win/tools/pinwright.exe" "$dist/windows/"
cp -R "$here/build/macos/Pinwright.bundle" "$dist/macos/"
cp "$here/build/macos/pinwright" "$dist/macos/"
cp "$linux_so" "$dist/linux/Pinwright.so"
cp "$here/build/$preset/tools/pinwright" "$dist/linux/"
for file in "$dist/windows/Pinwright.dll" "$dist/windows/pinwright.exe"; do
  split_debug_elf_pe x86_64-w64-mingw32-objcopy x86_64-w64-mingw32-strip "$file"
done
for file in "$dist/linux/Pinwright.so" "$dist/linux/pinwright"; do
  split_debug_elf_pe objcopy strip "$file"
done
split_debug_macho "$dist/macos/Pinwright.bundle/Contents/MacOS/Pinwright" "$dist/macos/Pinwright.bundle.dSYM"
split_debug_macho "$dist/macos/pinwright"
# The StandardFirmata images `pinwright flash` loads by default, beside it
# in firmware/, with the firmware's licence and where it comes from.
firmware=${PINWRIGHT_CACHE:-$here/.cache}/firmware
for platform in windows macos linux; do
  cp "$help" "$dist/$platform/"
  cp "$here/packaging/INSTALL-$platform.txt" "$dist/$platform/INSTALL.txt"
  mkdir -p "$dist/$platform/firmware"
  for board in uno nano mega; do
    cp "$firmware/$board-StandardFirmata.hex" "$dist/$platform/firmware/" ||
      { echo "dist: no $board-StandardFirmata.hex in $firmware; run scripts/install-deps.sh avr" >&2; exit 1; }
  done
  cp "$here/packaging/firmware/SOURCE.txt" "$here/packaging/firmware/LICENSE.txt" "$dist/$platform/firmware/"
done
# The bootloaders the virtual board starts in (Linux only has one), beside
# the program in bootloaders/, with their licence and where they come from.
bootloaders=${PINWRIGHT_CACHE:-$here/.cache}/bootloaders
mkdir -p "$dist/linux/bootloaders"
for board in uno nano mega; do
  cp "$bootloaders/$board-bootloader.hex" "$dist/linux/bootloaders/" ||
    { echo "dist: no $board-bootloader.hex in $bootloaders; run scripts/install-deps.sh avr" >&2; exit 1; }
done
cp "$here/packaging/bootloaders/SOURCE.txt" "$here/packaging/bootloaders/LICENSE.txt" "$dist/linux/bootloaders/"
echo "dist: $(cd "$dist" && find . -type f -not -path '*.dSYM/*' | sort | sed 's|^\./||' | tr '\n' ' ')"
