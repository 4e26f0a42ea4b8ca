#!/usr/bin/env bash
# Checks a built Pinwright.dll from its PE headers: an x86-64 DLL that exports
# GetActorInfo alone, undecorated, and imports only DLLs that every Windows
# installation has (no mingw runtime such as libstdc++-6.dll,
# libgcc_s_seh-1.dll or libwinpthread-1.dll, which a user would not have).
#   scripts/check-windows-dll.sh PATH/Pinwright.dll
# Prints one line per check and "N passed, N failed"; exits 1 on any failure.
set -uo pipefail

dll=${1:?usage: check-windows-dll.sh PATH/Pinwright.dll}
objdump=$(command -v x86_64-w64-mingw32-objdump || true)
[ -n "$objdump" ] || { echo "check-windows-dll: no x86_64-w64-mingw32-objdump; run scripts/install-deps.sh windows" >&2; exit 2; }

# shellcheck source=lib/checks.sh
. "$(dirname "$0")/lib/checks.sh"

# DLLs that ship with Windows itself (lower case). The C runtime msvcrt.dll
# and the universal CRT's forwarders are part of the system.
is_system_dll() {
  case $1 in
    kernel32.dll | user32.dll | advapi32.dll | ntdll.dll | msvcrt.dll | ucrtbase.dll | \
      shell32.dll | ole32.dll | ws2_32.dll | bcrypt.dll | api-ms-win-*.dll) return 0 ;;
  esac
  return 1
}

if ! headers=$("$objdump" -p "$dll" 2>&1); then
  check "readable PE file" yes "no: $headers"
else
  check "PE32+ x86-64 image" "pei-x86-64 020b" \
    "$(awk '/file format/ {f=$NF} $1 == "Magic" {m=$2} END {print f, m}' <<<"$headers")"
  check "is a DLL" yes "$(awk '/^Characteristics/ {c=1; next} c && /^[^\t]/ {c=0} c && /DLL/ {d=1} END {print d ? "yes" : "no"}' <<<"$headers")"
  # "[Ordinal/Name Pointer] Table" lists one "[  n] Name" line per exported name.
  exports=$(awk '/^\[Ordinal\/Name Pointer\] Table/ {t=1; next} t && /^\t\[/ {print $NF; next} t && !/^\t/ {t=0}' <<<"$headers" | sort)
  check "exports GetActorInfo only, undecorated" GetActorInfo "$exports"
  imports=$(awk '/DLL Name:/ {print tolower($3)}' <<<"$headers" | sort -u)
  foreign=
  for name in $imports; do is_system_dll "$name" || foreign+="$name "; done
  check "imports Windows system DLLs only ($(tr '\n' ' ' <<<"$imports" | sed 's/ $//'))" "" "${foreign% }"
fi

echo "check-windows-dll: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
