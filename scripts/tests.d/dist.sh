#!/usr/bin/env bash
# Collects the deliverables with scripts/dist.sh and checks what landed in
# dist/: every file a user needs, the copied plug-ins still pass their checks,
# every binary is stripped and its debug symbols beside it belong to it.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
dist=$here/dist
bash "$here/scripts/dist.sh" "$dist"

missing=0
for file in windows/Pinwright.dll macos/Pinwright.bundle/Contents/Info.plist \
            macos/Pinwright.bundle/Contents/MacOS/Pinwright linux/Pinwright.so \
            windows/pinwright.exe macos/pinwright linux/pinwright \
            windows/Pinwright.dll.debug windows/pinwright.exe.debug linux/Pinwright.so.debug \
            linux/pinwright.debug \
            windows/firmata-spec.html macos/firmata-spec.html linux/firmata-spec.html \
            windows/INSTALL.txt macos/INSTALL.txt linux/INSTALL.txt \
            {windows,macos,linux}/firmware/{uno,nano,mega}-StandardFirmata.hex \
            {windows,macos,linux}/firmware/LICENSE.txt {windows,macos,linux}/firmware/SOURCE.txt \
            linux/bootloaders/{uno,nano,mega}-bootloader.hex linux/bootloaders/{LICENSE,SOURCE}.txt; do
  [ -s "$dist/$file" ] || { echo "dist: missing $file" >&2; missing=1; }
done
[ "$missing" -eq 0 ]
# The shipped help page is the built one: its live check inside, under 192 KB.
for platform in windows macos linux; do
  page=$dist/$platform/firmata-spec.html
  grep -q '^<script>$' "$page" || { echo "dist: $page has no live check" >&2; exit 1; }
  [ "$(wc -c <"$page")" -lt $((192 * 1024)) ] || { echo "dist: $page is 192 KB or more" >&2; exit 1; }
done
echo "dist: firmata-spec.html with its live check, $(wc -c <"$dist/linux/firmata-spec.html") bytes"
bash "$here/scripts/check-windows-dll.sh" "$dist/windows/Pinwright.dll"
bash "$here/scripts/check-macos-bundle.sh" "$dist/macos/Pinwright.bundle"

split=$here/scripts/check-debug-split.sh
# The split check must reject a binary that still carries its debug
# information and a debug file that belongs to another binary.
preset=${PINWRIGHT_PRESET:-ci}
for wrong in "$here/build/$preset/Pinwright.so $dist/linux/Pinwright.so.debug|has no debug sections" \
             "$dist/linux/Pinwright.so $dist/linux/pinwright.debug|debug link names pinwright.debug" \
             "$here/build/macos/pinwright $dist/macos/pinwright.dSYM|has no debug map"; do
  read -r binary debug <<<"${wrong%%|*}"
  report=$(bash "$split" "$binary" "$debug" || true)
  grep -q "FAIL  .*${wrong##*|}" <<<"$report" || {
    echo "dist: the split check passed a wrong pair: $binary $debug" >&2
    echo "$report" >&2
    exit 1
  }
done
echo "dist: the split check rejects an unstripped binary and a foreign debug file"
for pair in "windows/Pinwright.dll windows/Pinwright.dll.debug" \
            "windows/pinwright.exe windows/pinwright.exe.debug" \
            "linux/Pinwright.so linux/Pinwright.so.debug" "linux/pinwright linux/pinwright.debug" \
            "macos/Pinwright.bundle/Contents/MacOS/Pinwright macos/Pinwright.bundle.dSYM" \
            "macos/pinwright macos/pinwright.dSYM"; do
  read -r binary debug <<<"$pair"
  bash "$split" "$dist/$binary" "$dist/$debug"
done
# The stripped Linux program still runs, and finds the plug-in beside it.
spec=$(mktemp)
trap 'rm -f "$spec"' EXIT
printf 'PIN 13 "led" DIGITAL OUTPUT 0 1 "x"\n' >"$spec"
out=$(PINWRIGHT_PLUGIN= "$dist/linux/pinwright" check "$spec" 2>&1) ||
  { echo "dist: the shipped pinwright does not run: $out" >&2; exit 1; }
# Run by name from any folder, as INSTALL.txt says: linked into a folder on
# PATH, it still loads the plug-in beside its file. So does the installed
# copy, through the link cmake --install puts in bin/.
grep -qF 'ln -s "$PWD/pinwright" ~/.local/bin/pinwright' "$dist/linux/INSTALL.txt" ||
  { echo "dist: linux/INSTALL.txt does not say how to put pinwright on the PATH" >&2; exit 1; }
on_path=$(mktemp -d)
trap 'rm -rf "$spec" "$on_path"' EXIT
mkdir -p "$on_path/bin"
ln -s "$dist/linux/pinwright" "$on_path/bin/pinwright"
cmake --install "$here/build/$preset" --prefix "$on_path/prefix" >/dev/null
for bin in "$on_path/bin" "$on_path/prefix/bin"; do
  out=$(cd / && PATH="$bin:$PATH" PINWRIGHT_PLUGIN= pinwright check "$spec" 2>&1) ||
    { echo "dist: pinwright by name from $bin does not run: $out" >&2; exit 1; }
done
echo "dist: pinwright runs by name, linked onto the PATH and installed"
# The shipped program finds the images shipped beside it: flash on a blank
# emulated Uno with no firmware folder of the build's to fall back on.
out=$(cd / && PINWRIGHT_PLUGIN= PINWRIGHT_FIRMWARE_DIR= "$dist/linux/pinwright" flash uno --port sim:uno 2>&1) ||
  { echo "dist: the shipped pinwright cannot flash with its own images: $out" >&2; exit 1; }
grep -q 'the board answers: StandardFirmata.ino v2.4' <<<"$out" ||
  { echo "dist: flash with the shipped image: $out" >&2; exit 1; }
echo "dist: the shipped pinwright flashes its own StandardFirmata image"
# The shipped program's virtual board starts in the bootloader shipped beside
# it (the build's cache hidden behind an empty folder), and so does an
# installed one's.
board_starts_with_its_bootloader() {  # PROGRAM WHERE
  local empty out
  empty=$(mktemp -d)
  out=$(cd / && PINWRIGHT_PLUGIN= PINWRIGHT_BOOTLOADER_DIR=$empty "$1" board mega --tcp 0 --for 0.5 2>&1) ||
    { echo "dist: the $2 pinwright's board does not start: $out" >&2; rm -rf "$empty"; exit 1; }
  rm -rf "$empty"
  grep -q 'emulated mega with its bootloader' <<<"$out" ||
    { echo "dist: the $2 pinwright's board has no bootloader: $out" >&2; exit 1; }
}
board_starts_with_its_bootloader "$dist/linux/pinwright" shipped
prefix=$(mktemp -d)
trap 'rm -f "$spec"; rm -rf "$prefix"' EXIT
cmake --install "$here/build/$preset" --prefix "$prefix" >/dev/null
installed=$(dirname "$(find "$prefix" -path '*/pinwright/pinwright' -type f | head -n 1)")
for file in {uno,nano,mega}-bootloader.hex LICENSE.txt SOURCE.txt; do
  [ -s "$installed/bootloaders/$file" ] ||
    { echo "dist: the install has no bootloaders/$file beside $installed/pinwright" >&2; exit 1; }
done
board_starts_with_its_bootloader "$prefix/bin/pinwright" installed
echo "dist: the shipped and the installed pinwright start their board in the bootloaders beside them"
echo "dist: $(du -k "$dist/windows/Pinwright.dll" | cut -f1) KB Pinwright.dll (debug $(du -k "$dist/windows/Pinwright.dll.debug" | cut -f1) KB beside it)"
