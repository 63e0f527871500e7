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
  # CTest's launches of the test programs. On a loaded machine Wine itself now and then ends a
  # launch before the program runs: exit code 1 and not a word written, or only Wine's own
  # complaint. Such a launch is told as Wine's and made again, at most twice, so that it is
  # not taken for the program's failure. (The end-to-end tests launch korvane-cli.exe through
  # wine-run, which passes output on as it comes; their harness retries in the same way.)
  set(KORVANE_WINE_TEST ${CMAKE_BINARY_DIR}/wine-test)
  file(CONFIGURE OUTPUT ${KORVANE_WINE_TEST} CONTENT [=[#!/bin/sh
# Runs a test program of this build under Wine for CTest, launching it again when Wine, not the
# program, ended the launch.
export WINEPREFIX="@KORVANE_WINE_PREFIX@" WINEDEBUG=-all WINEPATH="@wine_path@"
out=$(mktemp) err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
launches=1
while :; do
  status=0
  "@KORVANE_WINE@" "$@" >"$out" 2>"$err" || status=$?
  cat "$out"
  cat "$err" >&2
  if [ "$status" -eq 0 ] || [ -s "$out" ]; then exit "$status"; fi
  # Nothing on standard output: Wine's doing, unless standard error holds more than Wine's lines.
  if grep -qv '^wine' "$err"; then exit "$status"; fi
  if [ "$launches" -ge 3 ]; then
    echo "[wine] $1: Wine ended all $launches launches before the program wrote a word"       "(exit code $status); a failure of Wine's, not of the program" >&2
    exit "$status"
  fi
  echo "[wine] $1 ended with exit code $status before it wrote a word: Wine ended the"     "launch, not the program; launching it again" >&2
  launches=$((launches + 1))
done
]=] @ONLY)
  file(CHMOD ${KORVANE_WINE_TEST} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
       GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${KORVANE_WINE_TEST})
endif()
