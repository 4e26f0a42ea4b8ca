#!/usr/bin/env bash
# Builds Pinwright.bundle into build/macos and checks it. First shows that the
# checker rejects a binary that is wrong in each way it looks for, so that a
# passing check means something.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
cache=${PINWRIGHT_CACHE:-$here/.cache}
out=$here/build/macos
zig=$cache/zig/package/zig
export ZIG_GLOBAL_CACHE_DIR=$cache/zig-cache ZIG_LOCAL_CACHE_DIR=$cache/zig-cache
bash "$here/scripts/install-deps.sh" macos

# A wrong bundle: a dylib rather than a bundle, two exports, a second
# imported library (a libc++ dylib stub, as a careless link would import)
# and an application's package type.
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
"$zig" cc -target x86_64-macos.11.0 -c "$bad/two.c" -o "$bad/two.o"
ld64.lld-14 -arch x86_64 -dylib -platform_version macos 11.0 11.0 -o "$bad/Bad.bundle/Contents/MacOS/Pinwright" \
  "$bad/two.o" "$bad/libcxx.tbd" "$cache/zig/package/lib/libc/darwin/libSystem.13.tbd"
sed 's|<string>BNDL</string>|<string>APPL</string>|' "$here/packaging/Info.plist.in" |
  sed 's/@VERSION@/1.0/g' >"$bad/Bad.bundle/Contents/Info.plist"
report=$(bash "$here/scripts/check-macos-bundle.sh" "$bad/Bad.bundle" || true)
for expected in "FAIL  CFBundlePackageType" "FAIL  Mach-O 64-bit x86-64 bundle" \
                "FAIL  exports _GetActorInfo only" "FAIL  imports /usr/lib/libSystem.B.dylib only" \
                "6 passed, 4 failed"; do
  grep -qF "$expected" <<<"$report" || {
    echo "macos: the bundle check missed a fault in the wrong fixture: $expected" >&2
    echo "$report" >&2
    exit 1
  }
done
echo "macos: the bundle check rejects the wrong fixture"

# Warnings are errors here as in the other CI builds (PINWRIGHT_MACOS_WERROR=0 lifts it).
PINWRIGHT_WERROR=${PINWRIGHT_MACOS_WERROR:-1} bash "$here/scripts/build-macos-bundle.sh" "$out"
bash "$here/scripts/check-macos-bundle.sh" "$out/Pinwright.bundle"

# pinwright, cross-built beside the bundle: an x86-64 executable that needs
# nothing but libSystem. Nothing here can run it.
cli=$out/pinwright
objdump=$(command -v llvm-objdump || command -v llvm-objdump-14)
kind=$("$objdump" --macho --private-header "$cli" 2>&1 | awk '$1 == "MH_MAGIC_64" {print $2, $5}')
libs=$("$objdump" --macho --dylibs-used "$cli" 2>&1 | awk 'NR > 1 {print $1}' | tr '\n' ' ')
[ "$kind" = "X86_64 EXECUTE" ] && [ "$libs" = "/usr/lib/libSystem.B.dylib " ] || {
  echo "macos: pinwright is not an x86-64 executable importing libSystem only: $kind; $libs" >&2
  exit 1
}
echo "macos: pinwright is an x86-64 executable that imports libSystem only"
