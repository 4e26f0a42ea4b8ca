#!/usr/bin/env bash
# Builds Pinwright.bundle, the macOS x86-64 deliverable, on this Linux machine:
# zig's clang compiles the plug-in's sources for the oldest macOS the
# deliverables support (macos_min in scripts/lib/macos.sh) with the same
# warnings as every other build, and Debian's ld64.lld links them with libc++
# and libc++abi rebuilt for that version into a Mach-O MH_BUNDLE that exports
# only _GetActorInfo and imports only libSystem.
# Then the same for pinwright, the command-line program shipped beside it
# (the standalone host, the POSIX transports; no emulated board), linked as
# an executable: OUTPUT-FOLDER/pinwright.
#   scripts/build-macos-bundle.sh [OUTPUT-FOLDER]     (default: build/macos)
# Environment: PINWRIGHT_WERROR=1 adds -Werror (an API newer than the minimum
# is an error either way); PINWRIGHT_CACHE as in install-deps.sh (the rebuilt
# runtime is kept there); PINWRIGHT_JOBS compile jobs (default 4).
# Nothing here can run the result; scripts/check-macos-bundle.sh checks it.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$here/build/macos}
jobs=${PINWRIGHT_JOBS:-4}
# shellcheck source=lib/macos.sh
. "$here/scripts/lib/macos.sh"
macos_require_tools build-macos-bundle || exit 1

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
# The hints for a text's mistakes are pinwright's and the page's, never the
# plug-in's (as CMakeLists.txt leaves them out).
for i in "${!sources[@]}"; do
  [ "${sources[$i]}" = "$here/pinspec/text_hints.cpp" ] && unset 'sources[i]'
done
sources=("${sources[@]}")
sources+=("$here/platform/entry.cpp")

macos_build_runtime "$jobs"
archives=("$macos_runtime/libc++.a" "$macos_runtime/libc++abi.a")

cxxflags=("${macos_cxx_flags[@]}" -std=c++17 -g -fvisibility=hidden -fvisibility-inlines-hidden
  -I"$here" "${warnings[@]}")
compile() {  # object-folder source
  local rel=${2#"$here"/}
  macos_clang "${cxxflags[@]}" ${extra_flags[@]+"${extra_flags[@]}"} -c "$2" -o "$1/${rel//\//_}.o"
}
compile_all() {  # object-folder sources...
  local dest=$1
  shift
  mkdir -p "$dest"
  rm -f "$dest"/*.o
  printf '%s\n' "$@" | macos_parallel "$jobs" compile "$dest" ||
    { echo "build-macos-bundle: compiling failed" >&2; exit 1; }
}
obj=$out/obj
extra_flags=()
compile_all "$obj" "${sources[@]}"

bundle=$out/Pinwright.bundle
rm -rf "$bundle"
mkdir -p "$bundle/Contents/MacOS"
"$macos_ld" -arch x86_64 -bundle -platform_version macos "$macos_min" "$macos_sdk" -dead_strip \
  -exported_symbols_list "$here/platform/exports_macos.txt" \
  -o "$bundle/Contents/MacOS/Pinwright" "$obj"/*.o "${archives[@]}" "$macos_libsystem"
sed -e "s/@VERSION@/$version/g" -e "s/@MACOS_MIN@/$macos_min/g" "$here/packaging/Info.plist.in" >"$bundle/Contents/Info.plist"
printf 'BNDL????' >"$bundle/Contents/PkgInfo"
echo "build-macos-bundle: $bundle"

# pinwright: the host runtime, the POSIX transports and the program. Both
# carry debug information (a debug map to the objects); dist/ strips the
# shipped copies and keeps the symbols beside them in .dSYM folders.
cli_sources=()
for f in "$here"/hostrt/*.cpp; do [[ $f == */loader_win32.cpp ]] || cli_sources+=("$f"); done
# It runs no virtual board (no emulator here, and its oldest macOS lacks the
# calls relative to a folder the boards' entries are read through): the
# stand-in lists none.
for f in serial_posix tcp_posix port_name stop_check ports_macos virtual_boards virtual_boards_none; do cli_sources+=("$here/serial/$f.cpp"); done
for f in boards images; do cli_sources+=("$here/catalogue/$f.cpp"); done
for f in intel_hex flasher talk stk500v1 stk500v2; do cli_sources+=("$here/flash/$f.cpp"); done
for f in main command_table command_line usage_text info_command gen_spec_command check_command \
         run_command value_text output text_fit live_view view_rows session wire_watch \
         link_transport program_path_posix terminal_posix output_file output_file_posix link_emulated_none \
         board_command_none map_command_none flash_command flash_check ports_command reconnect program_folder_posix \
         flash_emulated_none; do
  cli_sources+=("$here/tools/pinwright/$f.cpp")
done
# The text's parser and the reader of the board's bytes; no engine.
for f in messages pin_info line_parser text_parser editor_check text_hints; do
  cli_sources+=("$here/pinspec/$f.cpp")
done
cli_sources+=("$here/firmata/decoder.cpp")
cli_obj=$out/cli-obj
mkdir -p "$cli_obj"
rm -f "$cli_obj"/*.o
extra_flags=(-fvisibility=default "-DPINWRIGHT_VERSION=\"$version\"")
compile_all "$cli_obj" "${cli_sources[@]}"
"$macos_ld" -arch x86_64 -execute -platform_version macos "$macos_min" "$macos_sdk" -dead_strip \
  -o "$out/pinwright" "$cli_obj"/*.o "${archives[@]}" "$macos_libsystem"
echo "build-macos-bundle: $out/pinwright"
