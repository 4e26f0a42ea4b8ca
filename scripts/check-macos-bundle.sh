#!/usr/bin/env bash
# Checks a built Pinwright.bundle as far as a Linux machine can: the folder
# layout and Info.plist keys the macOS loader reads, and, from the Mach-O
# headers, that the executable is an x86-64 MH_BUNDLE whose export trie holds
# _GetActorInfo alone and whose only imported library is libSystem.
#   scripts/check-macos-bundle.sh PATH/Pinwright.bundle
# Prints one line per check and "N passed, N failed"; exits 1 on any failure.
set -uo pipefail

bundle=${1:?usage: check-macos-bundle.sh PATH/Pinwright.bundle}
objdump=$(command -v llvm-objdump || command -v llvm-objdump-14 || true)
[ -n "$objdump" ] || { echo "check-macos-bundle: no llvm-objdump; run scripts/install-deps.sh macos" >&2; exit 2; }

# shellcheck source=lib/checks.sh
. "$(dirname "$0")/lib/checks.sh"

plist=$bundle/Contents/Info.plist
# The value of one top-level <key> of the plist's dict, or empty.
plist_value() {
  [ -f "$plist" ] || return 0
  tr -d '\n\r' <"$plist" | sed 's/<key>/\n<key>/g' |
    sed -n "s|^<key>$1</key>[[:space:]]*<string>\([^<]*\)</string>.*|\1|p" | head -n 1
}
check "Info.plist present" yes "$([ -f "$plist" ] && echo yes || echo no)"
check "CFBundlePackageType" BNDL "$(plist_value CFBundlePackageType)"
executable=$(plist_value CFBundleExecutable)
check "CFBundleExecutable" Pinwright "$executable"
identifier=$(plist_value CFBundleIdentifier)
check "CFBundleIdentifier is reverse-DNS" yes \
  "$([[ $identifier =~ ^[A-Za-z0-9-]+(\.[A-Za-z0-9-]+)+$ ]] && echo yes || echo "no ($identifier)")"
for key in CFBundleVersion CFBundleShortVersionString; do
  value=$(plist_value "$key")
  check "$key is a version" yes "$([[ $value =~ ^[0-9]+(\.[0-9]+)*$ ]] && echo yes || echo "no ($value)")"
done

binary=$bundle/Contents/MacOS/${executable:-Pinwright}
check "Contents/MacOS/${executable:-Pinwright} present" yes "$([ -f "$binary" ] && echo yes || echo no)"
if [ -f "$binary" ]; then
  # Columns: magic cputype cpusubtype caps filetype ...
  header=$("$objdump" --macho --private-header "$binary" 2>&1 | awk '$1 ~ /^MH_MAGIC/ {print $1, $2, $5}')
  check "Mach-O 64-bit x86-64 bundle" "MH_MAGIC_64 X86_64 BUNDLE" "$header"
  exports=$("$objdump" --macho --exports-trie "$binary" 2>&1 | awk '/^0x/ {print $2}' | sort)
  check "exports _GetActorInfo only" _GetActorInfo "$exports"
  dylibs=$("$objdump" --macho --dylibs-used "$binary" 2>&1 | awk 'NR > 1 {print $1}' | sort)
  check "imports /usr/lib/libSystem.B.dylib only" /usr/lib/libSystem.B.dylib "$dylibs"
fi

echo "check-macos-bundle: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
