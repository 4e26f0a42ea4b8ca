# The plug-in file: Pinwright.so here, Pinwright.dll on Windows, and the
# executable of Pinwright.bundle on macOS. One export, GetActorInfo.
if(WIN32)
  set(PINWRIGHT_PLATFORM_SOURCES ${PROJECT_SOURCE_DIR}/platform/entry.cpp
      ${PROJECT_SOURCE_DIR}/platform/dllmain_win32.cpp)
else()
  set(PINWRIGHT_PLATFORM_SOURCES ${PROJECT_SOURCE_DIR}/platform/entry.cpp)
endif()

add_library(Pinwright MODULE ${PINWRIGHT_PLATFORM_SOURCES} $<TARGET_OBJECTS:pinwright_objects>)
target_include_directories(Pinwright PRIVATE ${PROJECT_SOURCE_DIR})
target_compile_options(Pinwright PRIVATE ${PINWRIGHT_WARNINGS})
set_target_properties(Pinwright PROPERTIES PREFIX "" OUTPUT_NAME Pinwright
                      CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)

if(WIN32)
  # -static as well: a posix-thread mingw would otherwise import libwinpthread-1.dll,
  # which a user's Windows does not have.
  target_link_options(Pinwright PRIVATE -static-libgcc -static-libstdc++ -static
                      -Wl,--exclude-all-symbols)
elseif(APPLE)
  target_link_options(Pinwright PRIVATE
    -Wl,-exported_symbols_list,${PROJECT_SOURCE_DIR}/platform/exports_macos.txt)
else()
  target_link_options(Pinwright PRIVATE
    -Wl,--version-script=${PROJECT_SOURCE_DIR}/platform/pinwright.version -Wl,--no-undefined)
  set_target_properties(Pinwright PROPERTIES LINK_DEPENDS
                        ${PROJECT_SOURCE_DIR}/platform/pinwright.version)
endif()
