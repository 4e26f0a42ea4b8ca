# Cross-builds the plug-in and its test programs as Windows x64 binaries with
# mingw-w64; CTest runs the test programs through wine64.
#   cmake -S . -B build/windows -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-w64-x86_64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

# The posix thread model: GoogleTest needs std::mutex, which the win32 model
# of this mingw lacks. Its winpthread runtime is linked statically like the
# rest (platform/ links the plug-in with -static), so the import table still
# names Windows system DLLs only.
set(_pw_triple x86_64-w64-mingw32)
find_program(_pw_cxx NAMES ${_pw_triple}-g++-posix ${_pw_triple}-g++ REQUIRED)
find_program(_pw_cc NAMES ${_pw_triple}-gcc-posix ${_pw_triple}-gcc REQUIRED)
set(CMAKE_C_COMPILER ${_pw_cc})
set(CMAKE_CXX_COMPILER ${_pw_cxx})
set(CMAKE_RC_COMPILER ${_pw_triple}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${_pw_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# The build machine's pkg-config files describe Linux libraries (simavr and
# the like); none of them can link into a Windows program.
set(ENV{PKG_CONFIG_LIBDIR} /usr/${_pw_triple}/lib/pkgconfig)

# Test programs are linked whole (-static) so that wine needs no mingw DLLs
# beside them; the plug-in's own link options come from platform/.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

# No GoogleTest is packaged for mingw: find_package(GTest) builds it from source.
list(APPEND CMAKE_MODULE_PATH ${CMAKE_CURRENT_LIST_DIR}/../cross)

# CTest runs the test programs (and GoogleTest's test discovery) under wine64,
# quietly; WINEPREFIX from the environment picks the wine prefix.
find_program(_pw_wine NAMES wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
if(NOT _pw_wine)
  find_program(_pw_wine NAMES wine64 wine)
endif()
if(_pw_wine)
  set(CMAKE_CROSSCOMPILING_EMULATOR env WINEDEBUG=-all ${_pw_wine})
endif()
