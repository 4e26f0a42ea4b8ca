#!/usr/bin/env bash
# Builds Pinwright.bundle, the macOS x86-64 deliverable, on this Linux machine:
# zig's clang compiles the plug-in's sources for x86_64-macos with the same
# warnings as every other build, and Debian's ld64.lld links them into a
# Mach-O MH_BUNDLE that exports only _GetActorInfo and imports only libSystem.
# Then the same for pinwright, the command-line program shipped beside it
# (the standalone host, the POSIX transports; no emulated board), linked as
# an executable: OUTPUT-FOLDER/pinwright.
#   scripts/build-macos-bundle.sh [OUTPUT-FOLDER]     (default: build/macos)
# Environment: PINWRIGHT_WERROR=1 adds -Werror; PINWRIGHT_CACHE as in
# install-deps.sh; PINWRIGHT_JOBS compile jobs (default 4).
# Nothing here can run the result; scripts/check-macos-bundle.sh checks it.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$here/build/macos}
cache=${PINWRIGHT_CACHE:-$here/.cache}
jobs=${PINWRIGHT_JOBS:-4}
zig=$cache/zig/package/zig
ld=$(command -v ld64.lld-14 || command -v ld64.lld || true)
[ -x "$zig" ] || { echo "build-macos-bundle: no zig at $zig; run scripts/install-deps.sh macos" >&2; exit 1; }
[ -n "$ld" ] || { echo "build-macos-bundle: no ld64.lld; run scripts/install-deps.sh macos" >&2; exit 1; }
# zig keeps what it builds for the target (libc++ among it) with the project's cache.
export ZIG_GLOBAL_CACHE_DIR=$cache/zig-cache
export ZIG_LOCAL_CACHE_DIR=$cache/zig-cache

target=x86_64-macos.11.0
min_os=11.0
version=$(sed -n 's/^project(Pinwright VERSION \([0-9.]*\).*/\1/p' "$here/CMakeLists.txt")
[ -n "$version" ] || { echo "build-macos-bundle: no project version in CMakeLists.txt" >&2; exit 1; }

# The warning list is the one CMakeLists.txt gives every other build.
read -r -a warnings <<<"$(sed -n '/^set(PINWRIGHT_WARNINGS/,/)/p' "$here/CMakeLists.txt" |
  tr -s ' \n' '  ' | sed 's/^set(PINWRIGHT_WARNINGS//; s/).*//')"
[ ${#warnings[@]} -gt 0 ] || { echo "build-macos-bundle: no PINWRIGHT_WARNINGS in CMakeLists.txt" >&2; exit 1; }
case ${PINWRIGHT_WERROR:-0} in 1|ON|on|true) warnings+=(-Werror) ;; esac

# The same sources as the other plug-in builds: the core folders and the entry.
sources=()
for dir in host actor firmata pinspec; do
  for f in "$here/$dir"/*.cpp; do [ -e "$f" ] && sources+=("$f"); done
done
sources+=("$here/platform/entry.cpp")

obj=$out/obj
mkdir -p "$obj"
rm -f "$obj"/*.o
cxxflags=(-target "$target" -std=c++17 -O2 -g -fPIC
  -fvisibility=hidden -fvisibility-inlines-hidden -I"$here" "${warnings[@]}")
compile() {  # object-folder source [flags...]
  local dest=$1 src=$2
  shift 2
  local rel=${src#"$here"/}
  "$zig" c++ "${cxxflags[@]}" "$@" -c "$src" -o "$dest/${rel//\//_}.o"
}
compile_all() {  # object-folder sources...
  local dest=$1
  shift
  local pids=() failed=0 src
  for src in "$@"; do
    compile "$dest" "$src" ${extra_flags[@]+"${extra_flags[@]}"} &
    pids+=($!)
    if [ ${#pids[@]} -ge "$jobs" ]; then
      wait "${pids[0]}" || failed=1
      pids=("${pids[@]:1}")
    fi
  done
  for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
  [ "$failed" -eq 0 ] || { echo "build-macos-bundle: compiling failed" >&2; exit 1; }
}
extra_flags=()
compile_all "$obj" "${sources[@]}"

# libc++ and libc++abi as zig builds them for the target (built once, then
# cached); --verbose-link names the archives it would hand its own linker.
probe=$out/probe
mkdir -p "$probe"
printf 'int PinwrightProbe(void);\nint PinwrightProbe(void) { return 0; }\n' >"$probe/probe.c"
"$zig" cc -target "$target" -c "$probe/probe.c" -o "$probe/probe.o"
link_line=$(cd "$probe" && "$zig" build-lib -dynamic -target "$target" -lc++ probe.o \
  --verbose-link 2>&1 | grep -E '^zig ld ' | tail -n 1)
archives=()
for name in libc++.a libc++abi.a libcompiler_rt.a; do
  path=
  for word in $link_line; do [[ $word == */"$name" ]] && { path=$word; break; }; done
  if [ -z "$path" ] || [ ! -f "$path" ]; then
    [ "$name" = libcompiler_rt.a ] && continue
    echo "build-macos-bundle: zig named no $name for $target" >&2
    exit 1
  fi
  archives+=("$path")
done

bundle=$out/Pinwright.bundle
rm -rf "$bundle"
mkdir -p "$bundle/Contents/MacOS"
"$ld" -arch x86_64 -bundle -platform_version macos "$min_os" "$min_os" -dead_strip \
  -exported_symbols_list "$here/platform/exports_macos.txt" \
  -o "$bundle/Contents/MacOS/Pinwright" "$obj"/*.o "${archives[@]}" \
  "$cache/zig/package/lib/libc/darwin/libSystem.13.tbd"
sed -e "s/@VERSION@/$version/g" "$here/packaging/Info.plist.in" >"$bundle/Contents/Info.plist"
printf 'BNDL????' >"$bundle/Contents/PkgInfo"
echo "build-macos-bundle: $bundle"

# pinwright: the simulated host, the POSIX transports and the program. Both
# carry debug information (a debug map to the objects); dist/ strips the
# shipped copies and keeps the symbols beside them in .dSYM folders.
cli_sources=()
for f in "$here"/sim/host/*.cpp; do [[ $f == */loader_win32.cpp ]] || cli_sources+=("$f"); done
for f in transport_endpoint serial_posix tcp_posix usb_boards ports_macos; do
  cli_sources+=("$here/serial/$f.cpp")
done
for f in intel_hex flasher; do cli_sources+=("$here/flash/$f.cpp"); done
for f in main command_table info_command gen_spec_command check_command run_command output \
         session wire_watch link_transport program_path_posix link_emulated_none board_command_none \
         flash_command ports_command program_folder_posix flash_emulated_none; do
  cli_sources+=("$here/tools/pinwright/$f.cpp")
done
cli_sources+=("$here/pinspec/messages.cpp")
cli_obj=$out/cli-obj
mkdir -p "$cli_obj"
rm -f "$cli_obj"/*.o
extra_flags=(-fvisibility=default)
compile_all "$cli_obj" "${cli_sources[@]}"
"$ld" -arch x86_64 -execute -platform_version macos "$min_os" "$min_os" -dead_strip \
  -o "$out/pinwright" "$cli_obj"/*.o "${archives[@]}" \
  "$cache/zig/package/lib/libc/darwin/libSystem.13.tbd"
echo "build-macos-bundle: $out/pinwright"
