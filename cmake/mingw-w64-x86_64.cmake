# Cross-build for 64-bit Windows with Debian's MinGW-w64 (POSIX threads model). Test programs run
# through Wine, so CTest and gtest_discover_tests work as on Linux.
#
# KORVANE_WINDOWS_PREFIXES: the folders (a CMake list) where the Windows builds of libxml2, curl,
# GoogleTest and Qt are installed; scripts/build-windows passes them.
# KORVANE_WINE_PREFIX: the Wine prefix the tests run in; defaults to a folder in the build tree, so
# a run never touches ~/.wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${MINGW_TRIPLE}-windres)

# try_compile checks run in fresh projects; hand them the variables they need.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES KORVANE_WINDOWS_PREFIXES KORVANE_WINE_PREFIX)

set(CMAKE_FIND_ROOT_PATH /usr/${MINGW_TRIPLE} ${KORVANE_WINDOWS_PREFIXES})
# Libraries, headers and CMake packages come from the Windows side only; programs (moc, Wine,
# Python) from the build machine.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config must not offer the build machine's libraries to the Windows build.
set(ENV{PKG_CONFIG_LIBDIR} "")
set(ENV{PKG_CONFIG_PATH} "")

if(NOT KORVANE_WINE_PREFIX)
  set(KORVANE_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine-prefix)
endif()
# Programs run through a small script that sets up Wine: its prefix, no debug chatter, and the
# folders of the DLLs that the programs load (Qt's, and the MinGW runtime's).
find_program(KORVANE_WINE wine REQUIRED)
set(wine_dirs ${KORVANE_WINDOWS_PREFIXES})
list(TRANSFORM wine_dirs APPEND /bin)
list(APPEND wine_dirs /usr/lib/gcc/${MINGW_TRIPLE}/12-posix /usr/${MINGW_TRIPLE}/lib)
list(TRANSFORM wine_dirs PREPEND Z:)
list(JOIN wine_dirs ";" wine_path)
get_property(in_try_compile GLOBAL PROPERTY IN_TRY_COMPILE)
if(NOT in_try_compile)
  set(KORVANE_WINE_RUN ${CMAKE_BINARY_DIR}/wine-run)
  file(CONFIGURE OUTPUT ${KORVANE_WINE_RUN} CONTENT [=[#!/bin/sh
# Runs a Windows program of this build under Wine.
export WINEPREFIX="@KORVANE_WINE_PREFIX@" WINEDEBUG=-all WINEPATH="@wine_path@"
exec "@KORVANE_WINE@" "$@"
]=] @ONLY)
  file(CHMOD ${KORVANE_WINE_RUN} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
       GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${KORVANE_WINE_RUN})
endif()
