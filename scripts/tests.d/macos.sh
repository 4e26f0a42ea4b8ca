#!/usr/bin/env bash
# Builds Pinwright.bundle and pinwright into build/macos and checks both. First
# shows that the checker rejects binaries that are wrong in each way it looks
# for, and that the build's compiler flags refuse an API newer than the
# minimum, so that a passing check means something.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
out=$here/build/macos
bash "$here/scripts/install-deps.sh" macos
# shellcheck source=../lib/macos.sh
. "$here/scripts/lib/macos.sh"
check=$here/scripts/check-macos-bundle.sh

expect_report() {  # fixture-name report expected-lines...
  local name=$1 report=$2 expected
  shift 2
  for expected in "$@"; do
    grep -qF -- "$expected" <<<"$report" || {
      echo "macos: the check missed a fault in the $name fixture: $expected" >&2
      echo "$report" >&2
      exit 1
    }
  done
}

# A wrong bundle: a dylib rather than a bundle, two exports, a second
# imported library (a libc++ dylib stub, as a careless link would import,
# whose symbol no C header declares), an application's package type, and
# macOS 11 as its minimum, in LC_BUILD_VERSION and in its Info.plist.
bad=$out/bad-fixture
rm -rf "$bad" && mkdir -p "$bad/Bad.bundle/Contents/MacOS"
cat >"$bad/two.c" <<'EOF'
void __ZNSt3__16chrono12steady_clock3nowEv(void);
__attribute__((visibility("default"))) void GetActorInfo(void) { __ZNSt3__16chrono12steady_clock3nowEv(); }
__attribute__((visibility("default"))) void Leaked(void) {}
EOF
cat >"$bad/libcxx.tbd" <<'EOF'
--- !tapi-tbd
tbd-version: 4
targets: [ x86_64-macos ]
install-name: '/usr/lib/libc++.1.dylib'
exports:
  - targets: [ x86_64-macos ]
    symbols: [ '___ZNSt3__16chrono12steady_clock3nowEv' ]
...
EOF
"$macos_zig" cc -target x86_64-macos.11.0 -c "$bad/two.c" -o "$bad/two.o"
"$macos_ld" -arch x86_64 -dylib -platform_version macos 11.0 11.0 \
  -o "$bad/Bad.bundle/Contents/MacOS/Pinwright" "$bad/two.o" "$bad/libcxx.tbd" "$macos_libsystem"
sed 's|<string>BNDL</string>|<string>APPL</string>|; s/@VERSION@/1.0/g; s/@MACOS_MIN@/11.0/g' \
  "$here/packaging/Info.plist.in" >"$bad/Bad.bundle/Contents/Info.plist"
expect_report wrong "$(bash "$check" "$bad/Bad.bundle" || true)" \
  "FAIL  CFBundlePackageType" "FAIL  LSMinimumSystemVersion" "FAIL  Mach-O 64-bit x86-64 bundle" \
  "FAIL  exports _GetActorInfo only" "FAIL  imports /usr/lib/libSystem.B.dylib only" \
  "FAIL  minimum macOS in the load commands" "found:    11.0" \
  "found:    __ZNSt3__16chrono12steady_clock3nowEv (no declaration in zig's headers)" \
  "6 passed, 7 failed"
echo "macos: the bundle check rejects the wrong fixture"

# A bundle right in every other way whose code calls what macOS $macos_min
# lacks, as a build without the availability errors would let through: the
# symbol check names each call with the version that brought it. The
# project's own flags refuse to compile the same code.
late=$bad/Late.bundle
mkdir -p "$late/Contents/MacOS"
cat >"$bad/late.cpp" <<'EOF'
#include <stdlib.h>
#include <time.h>
extern "C" __attribute__((visibility("default"))) void* GetActorInfo() {
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  return aligned_alloc(64, static_cast<size_t>(now.tv_nsec % 64 + 1) * 64);
}
EOF
macos_clang "${macos_cxx_flags[@]}" -Wno-unguarded-availability -Wno-unguarded-availability-new \
  -c "$bad/late.cpp" -o "$bad/late.o"
"$macos_ld" -arch x86_64 -bundle -platform_version macos "$macos_min" "$macos_sdk" \
  -exported_symbol _GetActorInfo -o "$late/Contents/MacOS/Pinwright" "$bad/late.o" "$macos_libsystem"
sed "s/@VERSION@/1.0/g; s/@MACOS_MIN@/$macos_min/g" "$here/packaging/Info.plist.in" \
  >"$late/Contents/Info.plist"
expect_report late "$(bash "$check" "$late" || true)" \
  "FAIL  every imported symbol exists on macOS $macos_min" \
  "found:    aligned_alloc (macOS 10.15) clock_gettime (macOS 10.12)" "12 passed, 1 failed"
if errors=$(macos_clang "${macos_cxx_flags[@]}" -c "$bad/late.cpp" -o "$bad/late-flags.o" 2>&1); then
  echo "macos: the build's flags compiled calls that macOS $macos_min lacks" >&2
  exit 1
fi
expect_report "late (compiled)" "$errors" "'aligned_alloc' is only available on macOS 10.15" \
  "'clock_gettime' is only available on macOS 10.12"
echo "macos: the symbol check and the build's flags reject APIs newer than macOS $macos_min"

# Warnings are errors here as in the other CI builds (PINWRIGHT_MACOS_WERROR=0 lifts it).
PINWRIGHT_WERROR=${PINWRIGHT_MACOS_WERROR:-1} bash "$here/scripts/build-macos-bundle.sh" "$out"
bash "$check" "$out/Pinwright.bundle"

# pinwright, cross-built beside the bundle: an x86-64 executable for the same
# minimum that needs nothing but libSystem. Nothing here can run it.
bash "$check" "$out/pinwright"
