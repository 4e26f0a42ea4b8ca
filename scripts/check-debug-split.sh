#!/usr/bin/env bash
# Checks that a shipped binary is stripped and that its debug symbols, kept
# beside it for crash reports, belong to it:
#   ELF or PE (Pinwright.so, pinwright, Pinwright.dll, pinwright.exe):
#     scripts/check-debug-split.sh FILE FILE.debug
#     no .debug_* section in FILE; DWARF in FILE.debug; FILE's .gnu_debuglink
#     names FILE.debug with that file's CRC-32, as a debugger looks it up.
#   Mach-O (a bundle's executable, pinwright):
#     scripts/check-debug-split.sh FILE FILE.dSYM
#     no debug map (N_OSO stabs) or DWARF in FILE; DWARF in the dSYM; the same UUID.
# Prints one line per check and "N passed, N failed"; exits 1 on any failure.
set -uo pipefail
binary=${1:?usage: check-debug-split.sh BINARY DEBUG-FILE-OR-DSYM}
debug=${2:?usage: check-debug-split.sh BINARY DEBUG-FILE-OR-DSYM}

# shellcheck source=lib/checks.sh
. "$(dirname "$0")/lib/checks.sh"

kind=$(file -b "$binary" 2>/dev/null)
case $kind in
  *Mach-O*)
    nm=$(command -v llvm-nm || command -v llvm-nm-14)
    dwarfdump=$(command -v llvm-dwarfdump || command -v llvm-dwarfdump-14)
    [ -n "$nm" ] && [ -n "$dwarfdump" ] || { echo "check-debug-split: no llvm tools; run scripts/install-deps.sh macos" >&2; exit 2; }
    dwarf=$(find "$debug/Contents/Resources/DWARF" -type f 2>/dev/null | head -n 1)
    check "$(basename "$binary") has no debug map" 0 "$("$nm" -a "$binary" 2>/dev/null | grep -c ' OSO ')"
    check "$(basename "$binary") has no DWARF" 0 "$("$dwarfdump" --debug-info "$binary" 2>/dev/null | grep -c DW_TAG_compile_unit)"
    units=$([ -n "$dwarf" ] && "$dwarfdump" --debug-info "$dwarf" 2>/dev/null | grep -c DW_TAG_compile_unit)
    check "$(basename "$debug") holds DWARF" yes "$([ "${units:-0}" -gt 0 ] && echo yes || echo "no (${dwarf:-no DWARF file})")"
    uuid_of() { "$dwarfdump" --uuid "$1" 2>/dev/null | awk '/UUID:/ {print $2; exit}'; }
    want=$(uuid_of "$binary")
    check "$(basename "$debug") has the UUID of $(basename "$binary") (${want:-none})" "${want:-none}" \
      "$([ -n "$dwarf" ] && uuid_of "$dwarf")"
    ;;
  *ELF* | *PE32*)
    if [[ $kind == *PE32* ]]; then
      objdump=$(command -v x86_64-w64-mingw32-objdump)
      objcopy=$(command -v x86_64-w64-mingw32-objcopy)
    else
      objdump=$(command -v objdump)
      objcopy=$(command -v objcopy)
    fi
    [ -n "$objdump" ] && [ -n "$objcopy" ] || { echo "check-debug-split: no objdump/objcopy for $kind" >&2; exit 2; }
    sections() { "$objdump" -h "$1" 2>/dev/null | awk '$1 ~ /^[0-9]+$/ {print $2}'; }
    check "$(basename "$binary") has no debug sections" "" "$(sections "$binary" | grep '^\.debug_' | tr '\n' ' ' | sed 's/ $//')"
    check "$(basename "$debug") holds DWARF" yes "$(sections "$debug" | grep -qx '.debug_info' && echo yes || echo no)"
    tmp=$(mktemp -d)
    "$objcopy" --dump-section .gnu_debuglink="$tmp/link" "$binary" "$tmp/copy" >/dev/null 2>&1
    # The section: the file name, NUL-padded to a multiple of 4, then its CRC-32 (little-endian).
    read -r name crc < <(python3 - "$tmp/link" <<'PY' 2>/dev/null
import sys, struct
data = open(sys.argv[1], "rb").read()
name = data.split(b"\0", 1)[0].decode()
print(name, "%08x" % struct.unpack("<I", data[-4:])[0])
PY
)
    rm -rf "$tmp"
    check "$(basename "$binary")'s debug link names $(basename "$debug")" "$(basename "$debug")" "${name:-none}"
    actual=$(python3 -c 'import sys, zlib; print("%08x" % (zlib.crc32(open(sys.argv[1], "rb").read()) & 0xffffffff))' "$debug" 2>/dev/null)
    check "the debug link's CRC-32 is that of $(basename "$debug")" "${actual:-unreadable}" "${crc:-none}"
    ;;
  *)
    check "$(basename "$binary") is an ELF, PE or Mach-O file" yes "no: $kind"
    ;;
esac
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
