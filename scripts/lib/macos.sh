# Shared by the macOS build, its checks and its tests: the oldest macOS the
# deliverables load on, zig's clang and Darwin headers aimed at it, and the
# C++ runtime rebuilt for it from the libc++ and libc++abi sources zig ships.
# zig's own headers start at macOS 11, so zig cannot be asked for an older
# target; its clang, given the headers and -mmacos-version-min, can: the
# headers' availability attributes then say what an older macOS lacks, and
# -Werror=unguarded-availability makes every such use an error.
# Source it with `here` (the source tree) set; it reads PINWRIGHT_CACHE.

macos_min=10.9
# The headers are macOS 11's; the linker records that as the SDK version.
macos_sdk=11.0

macos_cache=${PINWRIGHT_CACHE:-$here/.cache}
macos_zig=$macos_cache/zig/package/zig
macos_lib=$macos_cache/zig/package/lib
macos_libsystem=$macos_lib/libc/darwin/libSystem.13.tbd
macos_ld=$(command -v ld64.lld-14 || command -v ld64.lld || true)
macos_header_dirs=("$macos_lib/include" "$macos_lib/libc/include/x86_64-macos.11-none"
  "$macos_lib/libc/include/any-macos.11-any" "$macos_lib/libc/include/any-macos-any")
# zig keeps what it builds with the project's cache.
export ZIG_GLOBAL_CACHE_DIR=$macos_cache/zig-cache
export ZIG_LOCAL_CACHE_DIR=$macos_cache/zig-cache

# zig's clang with no configuration of the machine it runs on.
macos_clang() { "$macos_zig" clang --no-default-config "$@"; }
# What `zig c++ -target x86_64-macos` hands its clang (ZIG_VERBOSE_CC=1 shows
# it), aimed at macos_min: baseline x86-64 and only zig's Darwin headers. An
# API newer than the minimum is an error unless the code checks for it at run
# time.
macos_c_flags=(-target "x86_64-apple-macosx$macos_min"
  "-mmacos-version-min=$macos_min" -march=x86-64 -nostdinc)
for macos_dir in "${macos_header_dirs[@]}"; do macos_c_flags+=(-isystem "$macos_dir"); done
unset macos_dir
macos_c_flags+=(-mred-zone -fno-stack-protector -fPIC -funwind-tables -gdwarf-4 -DNDEBUG -O2
  -Wunguarded-availability -Werror=unguarded-availability -Werror=unguarded-availability-new)
# The libc++ configuration that the runtime and the code using it must share.
# The vendor availability annotations describe Apple's libc++.dylib, which
# nothing here links: the runtime is linked in.
macos_libcxx_abi=(-D_LIBCPP_DISABLE_VISIBILITY_ANNOTATIONS -D_LIBCXXABI_DISABLE_VISIBILITY_ANNOTATIONS
  -D_LIBCPP_HAS_NO_VENDOR_AVAILABILITY_ANNOTATIONS -D_LIBCPP_ABI_VERSION=1
  -D_LIBCPP_ABI_NAMESPACE=__1)
# The project's C++: libc++'s headers ahead of the C library's, as zig puts them.
macos_cxx_flags=(-nostdinc++ -isystem "$macos_lib/libcxx/include"
  -isystem "$macos_lib/libcxxabi/include" "${macos_libcxx_abi[@]}" "${macos_c_flags[@]}"
  -fomit-frame-pointer)

macos_require_tools() {  # who
  [ -x "$macos_zig" ] || { echo "$1: no zig at $macos_zig; run scripts/install-deps.sh macos" >&2; return 1; }
  [ -n "$macos_ld" ] || { echo "$1: no ld64.lld; run scripts/install-deps.sh macos" >&2; return 1; }
}

# The runtime's sources: the files zig 0.11 compiles for libc++ and libc++abi
# on macOS, less std::filesystem (filesystem/operations.cpp and
# directory_iterator.cpp), which calls openat and clock_gettime (macOS 10.10
# and 10.12) and which Apple's own libc++ offers only from 10.15 on. Nothing
# here uses it; a use fails the link.
macos_libcxx_sources=(algorithm any atomic barrier bind charconv chrono condition_variable
  condition_variable_destructor debug exception experimental/memory_resource format functional
  future hash ios ios.instantiations iostream legacy_debug_handler legacy_pointer_safety locale
  memory mutex mutex_destructor new optional random random_shuffle regex ryu/d2fixed ryu/d2s
  ryu/f2s shared_mutex stdexcept string strstream system_error thread typeinfo utility valarray
  variant vector verbose_abort)
macos_libcxxabi_sources=(abort_message cxa_aux_runtime cxa_default_handlers cxa_demangle
  cxa_exception cxa_exception_storage cxa_guard cxa_handlers cxa_noexception cxa_personality
  cxa_thread_atexit cxa_vector cxa_virtual fallback_malloc private_typeinfo stdlib_exception
  stdlib_new_delete stdlib_stdexcept stdlib_typeinfo)
# zig's flags for each library, from its --verbose-cc, after macos_c_flags.
macos_libcxx_flags=(-fno-omit-frame-pointer -D_LIBCPP_BUILDING_LIBRARY
  -D_LIBCPP_HAS_NO_PRAGMA_SYSTEM_HEADER -DLIBCXX_BUILDING_LIBCXXABI
  -D_LIBCPP_DISABLE_NEW_DELETE_DEFINITIONS "${macos_libcxx_abi[@]}" -fvisibility=hidden
  -fvisibility-inlines-hidden -faligned-allocation -nostdinc++ -std=c++20
  -Wno-user-defined-literals -I "$macos_lib/libcxx/include" -I "$macos_lib/libcxxabi/include"
  -I "$macos_lib/libcxx/src")
macos_libcxxabi_flags=(-fno-omit-frame-pointer -D_LIBCPP_DISABLE_EXTERN_TEMPLATE
  -D_LIBCPP_ENABLE_CXX17_REMOVED_UNEXPECTED_FUNCTIONS -D_LIBCXXABI_BUILDING_LIBRARY
  "${macos_libcxx_abi[@]}" -fvisibility=hidden -fvisibility-inlines-hidden -nostdinc++
  -fstrict-aliasing -std=c++20 -I "$macos_lib/libcxxabi/include" -I "$macos_lib/libcxx/include"
  -I "$macos_lib/libcxx/src")

# Runs "$@" for each word read from stdin (appended as the last argument),
# JOBS at a time; fails if any run failed.
macos_parallel() {  # jobs command...
  local jobs=$1 running=0 failed=0 item
  shift
  while read -r item; do
    "$@" "$item" </dev/null &
    running=$((running + 1))
    if [ "$running" -ge "$jobs" ]; then
      wait -n || failed=1
      running=$((running - 1))
    fi
  done
  while [ "$running" -gt 0 ]; do
    wait -n || failed=1
    running=$((running - 1))
  done
  return "$failed"
}

macos_compile_runtime_file() {  # object-folder source-name (libcxx/NAME or libcxxabi/NAME)
  local dest=$1 name=$2 flags
  case $name in
    libcxx/*) flags=("${macos_libcxx_flags[@]}") ;;
    *) flags=("${macos_libcxxabi_flags[@]}") ;;
  esac
  local lib=${name%%/*} file=${name#*/}
  macos_clang "${macos_c_flags[@]}" "${flags[@]}" -c "$macos_lib/$lib/src/$file.cpp" \
    -o "$dest/${name//\//_}.o"
}

# Sets macos_runtime to the folder holding libc++.a and libc++abi.a for
# macos_min, building them the first time. The folder's name carries a hash
# of the compiler, the flags and the sources, so a change builds afresh; a
# build goes to a private folder first, so a run beside another never sees
# half an archive.
macos_build_runtime() {  # jobs
  local jobs=$1 key
  key=$({ "$macos_zig" version; printf '%s\n' "${macos_c_flags[@]}" "${macos_libcxx_flags[@]}" \
    "${macos_libcxxabi_flags[@]}" "${macos_libcxx_sources[@]}" "${macos_libcxxabi_sources[@]}"; } |
    sed "s|$macos_cache|CACHE|g" | sha256sum | cut -c1-16)
  macos_runtime=$macos_cache/macos-runtime/$macos_min-$key
  [ -f "$macos_runtime/.complete" ] && return 0
  echo "build-macos-bundle: building libc++ and libc++abi for macOS $macos_min (once)" >&2
  mkdir -p "$macos_cache/macos-runtime"
  local work
  work=$(mktemp -d "$macos_cache/macos-runtime/.build-XXXXXX")
  mkdir -p "$work/obj"
  {
    printf 'libcxx/%s\n' "${macos_libcxx_sources[@]}"
    printf 'libcxxabi/%s\n' "${macos_libcxxabi_sources[@]}"
  } | macos_parallel "$jobs" macos_compile_runtime_file "$work/obj" ||
    { echo "build-macos-bundle: the C++ runtime does not build for macOS $macos_min" >&2; rm -rf "$work"; return 1; }
  "$macos_zig" ar --format=darwin rcs "$work/libc++.a" "$work"/obj/libcxx_*.o &&
    "$macos_zig" ar --format=darwin rcs "$work/libc++abi.a" "$work"/obj/libcxxabi_*.o ||
    { rm -rf "$work"; return 1; }
  rm -rf "$work/obj"
  touch "$work/.complete"
  # Another run may have finished the same folder meanwhile; either is good.
  mv -T "$work" "$macos_runtime" 2>/dev/null || rm -rf "$work"
  [ -f "$macos_runtime/.complete" ]
}
