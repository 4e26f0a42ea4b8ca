# GoogleTest for cross-built test programs. The distribution ships GoogleTest
# built for the build machine only, so the cross toolchains put this folder on
# CMAKE_MODULE_PATH and find_package(GTest) builds GoogleTest from its source
# (/usr/src/googletest, or PINWRIGHT_GTEST_SOURCE) with the target's compiler.
# Gives the same targets as CMake's own module: GTest::gtest, GTest::gtest_main,
# GTest::gmock, GTest::gmock_main.
set(PINWRIGHT_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest source for cross builds")

if(NOT TARGET gtest)
  if(NOT EXISTS ${PINWRIGHT_GTEST_SOURCE}/CMakeLists.txt)
    set(GTest_FOUND FALSE)
    set(GTEST_FOUND FALSE)
    if(GTest_FIND_REQUIRED)
      message(FATAL_ERROR "GoogleTest source not found in ${PINWRIGHT_GTEST_SOURCE} "
                          "(the googletest package installs it)")
    endif()
    return()
  endif()
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  # SYSTEM: the project's warning flags do not apply to GoogleTest's headers.
  add_subdirectory(${PINWRIGHT_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
endif()

foreach(_pw_gtest_lib gtest gtest_main gmock gmock_main)
  if(NOT TARGET GTest::${_pw_gtest_lib})
    add_library(GTest::${_pw_gtest_lib} ALIAS ${_pw_gtest_lib})
  endif()
endforeach()
set(GTest_FOUND TRUE)
set(GTEST_FOUND TRUE)
set(GTEST_LIBRARIES GTest::gtest)
set(GTEST_MAIN_LIBRARIES GTest::gtest_main)
set(GTEST_BOTH_LIBRARIES GTest::gtest GTest::gtest_main)
