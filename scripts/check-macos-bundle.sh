#!/usr/bin/env bash
# Checks a built Pinwright.bundle, or the macOS pinwright, as far as a Linux
# machine can. For the bundle: the folder layout and Info.plist keys the
# macOS loader reads, and, from the Mach-O headers, that the executable is an
# x86-64 MH_BUNDLE whose export trie holds _GetActorInfo alone. For both:
# that libSystem is the only library imported, that the load commands name
# the supported minimum macOS (macos_min in lib/macos.sh), and that every
# imported symbol exists on that version, by the availability that zig's
# Darwin headers declare for it (zig's clang reads them: a symbol introduced
# later fails with its name and version).
#   scripts/check-macos-bundle.sh PATH/Pinwright.bundle | PATH/pinwright
# Prints one line per check and "N passed, N failed"; exits 1 on any failure.
set -uo pipefail

target=${1:?usage: check-macos-bundle.sh PATH/Pinwright.bundle | PATH/pinwright}
here=$(cd "$(dirname "$0")/.." && pwd)
objdump=$(command -v llvm-objdump || command -v llvm-objdump-14 || true)
nm=$(command -v llvm-nm || command -v llvm-nm-14 || true)
[ -n "$objdump" ] && [ -n "$nm" ] ||
  { echo "check-macos-bundle: no llvm-objdump or llvm-nm; run scripts/install-deps.sh macos" >&2; exit 2; }

# shellcheck source=lib/checks.sh
. "$here/scripts/lib/checks.sh"
# shellcheck source=lib/macos.sh
. "$here/scripts/lib/macos.sh"
[ -x "$macos_zig" ] || { echo "check-macos-bundle: no zig at $macos_zig; run scripts/install-deps.sh macos" >&2; exit 2; }

# Imports that no C header declares, each with the first macOS that has it:
# dyld binds lazy symbols through dyld_stub_binder, clang zeroes memory with
# __bzero from 10.6 on, __cxa_atexit registers static destructors and
# __tlv_bootstrap backs thread_local variables.
undeclared_imports=("dyld_stub_binder 10.6" "___bzero 10.6" "___cxa_atexit 10.4"
  "__tlv_bootstrap 10.7")
# Headers the availability probe starts from; a name they leave undeclared
# is looked up in zig's headers.
probe_headers=(sys/types.h stdlib.h stdio.h string.h strings.h unistd.h errno.h fcntl.h
  pthread.h time.h sys/time.h sys/stat.h sys/socket.h sys/ioctl.h netdb.h poll.h termios.h
  dlfcn.h signal.h math.h wchar.h wctype.h ctype.h locale.h xlocale.h unwind.h)

# The version (major.minor[.patch]) the load commands give as the minimum,
# one line per version command, "(not macOS)" for another platform's.
load_minimum() {  # binary
  "$objdump" --macho --private-headers "$1" 2>/dev/null | awk '
    $1 == "cmd" { cmd = $2 }
    cmd == "LC_VERSION_MIN_MACOSX" && $1 == "version" { print $2; cmd = "" }
    cmd == "LC_BUILD_VERSION" && $1 == "platform" { platform = $2 }
    cmd == "LC_BUILD_VERSION" && $1 == "minos" {
      print (platform == "1" || platform == "macos") ? $2 : $2 " (not macOS)"; cmd = "" }'
}

version_at_most() {  # a b: a <= b
  [ "$(printf '%s\n%s\n' "$1" "$2" | sort -V | head -n 1)" = "$1" ]
}

# Compiles a C file that takes the address of each name, with the project's
# flags for macos_min, and prints clang's errors.
probe_names() {  # folder extra-headers-file names...
  local folder=$1 extra=$2 name header
  shift 2
  {
    for header in "${probe_headers[@]}"; do echo "#include <$header>"; done
    while read -r header; do echo "#include <$header>"; done <"$extra"
    echo "void PinwrightProbe(void);"
    echo "void PinwrightProbe(void) {"
    for name in "$@"; do echo "  (void)&$name;"; done
    echo "}"
  } >"$folder/probe.c"
  macos_clang "${macos_c_flags[@]}" -x c -std=gnu11 -fsyntax-only -ferror-limit=0 \
    -Wno-deprecated-declarations "$folder/probe.c" 2>&1 | grep -F ': error: '
}

# zig's headers that mention NAME followed by "(" or ";" outside a comment,
# the shallowest first (sys/x.h before sys/x/internal.h), at most five.
header_candidates() {  # name
  local dir
  for dir in "${macos_header_dirs[@]}"; do
    grep -rlE "^[[:space:]]*[A-Za-z_].*[^A-Za-z0-9_]$1[[:space:]]*[(;]" --include='*.h' "$dir" 2>/dev/null |
      sed "s|^$dir/||"
  done | awk -F/ '{ print NF, $0 }' | sort -n -k1,1 -k2 | cut -d' ' -f2 | awk '!seen[$0]++' | head -n 5
}

# One line per imported symbol that macos_min may lack: "NAME (why)".
unavailable_imports() {  # binary
  local binary=$1 symbol name entry since folder names=() missing imports
  imports=$("$nm" --undefined-only --format=just-symbols "$binary" 2>&1) ||
    { echo "llvm-nm: $imports" | head -n 1; return; }
  folder=$(mktemp -d)
  : >"$folder/extra"
  while read -r symbol; do
    [ -n "$symbol" ] || continue
    for entry in "${undeclared_imports[@]}"; do
      if [ "${entry%% *}" = "$symbol" ]; then
        since=${entry#* }
        version_at_most "$since" "$macos_min" || echo "$symbol (macOS $since)"
        continue 2
      fi
    done
    # C names carry a leading underscore; a $SUFFIX picks a variant of the
    # same function (stat$INODE64), which the header declares under its name.
    name=${symbol#_}
    name=${name%%\$*}
    [[ $name =~ ^[A-Za-z_][A-Za-z0-9_]*$ ]] || { echo "$symbol (no C name)"; continue; }
    names+=("$name")
  done <<<"$imports"
  if [ ${#names[@]} -gt 0 ]; then
    # Names the first headers do not declare: include the header of zig's
    # that declares each (of those that name it, the nearest the top that
    # compiles and declares it), then probe again.
    missing=$(probe_names "$folder" "$folder/extra" "${names[@]}" |
      sed -n "s/.*use of undeclared identifier '\([A-Za-z0-9_]*\)'.*/\1/p" | sort -u)
    for name in $missing; do
      for header in $(header_candidates "$name"); do
        echo "$header" >"$folder/one"
        if ! probe_names "$folder" "$folder/one" "$name" | grep -qv "error: '$name' is"; then
          echo "$header" >>"$folder/extra"
          break
        fi
      done
    done
    probe_names "$folder" "$folder/extra" "${names[@]}" | sed -n \
      -e "s/.*error: '\([A-Za-z0-9_]*\)' is only available on macOS \([0-9.]*\) or newer.*/\1 (macOS \2)/p" \
      -e "s/.*error: '\([A-Za-z0-9_]*\)' is unavailable.*/\1 (not on macOS)/p" \
      -e "s/.*use of undeclared identifier '\([A-Za-z0-9_]*\)'.*/\1 (no declaration in zig's headers)/p" \
      -e "/only available on\|is unavailable\|undeclared identifier/!s/.*error: \(.*\)/probe: \1/p"
  fi
  rm -rf "$folder"
}

if [ -d "$target" ]; then
  bundle=$target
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
  check "LSMinimumSystemVersion" "$macos_min" "$(plist_value LSMinimumSystemVersion)"
  binary=$bundle/Contents/MacOS/${executable:-Pinwright}
  check "Contents/MacOS/${executable:-Pinwright} present" yes "$([ -f "$binary" ] && echo yes || echo no)"
  kind=BUNDLE
  kind_name=bundle
else
  binary=$target
  check "$(basename "$binary") present" yes "$([ -f "$binary" ] && echo yes || echo no)"
  kind=EXECUTE
  kind_name=executable
fi

if [ -f "$binary" ]; then
  # Columns: magic cputype cpusubtype caps filetype ...
  header=$("$objdump" --macho --private-header "$binary" 2>&1 | awk '$1 ~ /^MH_MAGIC/ {print $1, $2, $5}')
  check "Mach-O 64-bit x86-64 $kind_name" "MH_MAGIC_64 X86_64 $kind" "$header"
  if [ "$kind" = BUNDLE ]; then
    exports=$("$objdump" --macho --exports-trie "$binary" 2>&1 | awk '/^0x/ {print $2}' | sort)
    check "exports _GetActorInfo only" _GetActorInfo "$exports"
  fi
  dylibs=$("$objdump" --macho --dylibs-used "$binary" 2>&1 | awk 'NR > 1 {print $1}' | sort)
  check "imports /usr/lib/libSystem.B.dylib only" /usr/lib/libSystem.B.dylib "$dylibs"
  check "minimum macOS in the load commands" "$macos_min" "$(load_minimum "$binary")"
  check "every imported symbol exists on macOS $macos_min" none \
    "$(unavailable_imports "$binary" | sort -u | grep . || echo none)"
fi

echo "check-macos-bundle: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
