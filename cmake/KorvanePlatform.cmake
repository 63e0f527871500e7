# What differs between Linux and Windows sits in files side by side: name_posix.cpp and
# name_win.cpp implement one interface (tests of one platform: name_posix_test.cpp,
# name_win_test.cpp). korvane_platform_sources drops the other platform's.
if(WIN32)
  set(KORVANE_OTHER_PLATFORM_SUFFIX "_posix(_test)?\\.cpp$")
else()
  set(KORVANE_OTHER_PLATFORM_SUFFIX "_win(_test)?\\.cpp$")
endif()

function(korvane_platform_sources var)
  set(sources ${${var}})
  list(FILTER sources EXCLUDE REGEX "${KORVANE_OTHER_PLATFORM_SUFFIX}")
  set(${var} ${sources} PARENT_SCOPE)
endfunction()

# A Windows program: a version resource and the application manifest (UTF-8 as the active code
# page, so that arguments, environment and file names arrive as UTF-8; Windows 10 and later).
# STATIC links the C and C++ runtimes in, so the program is one self-contained file; programs
# that use the Qt DLLs share the runtime DLLs with Qt instead. No-op elsewhere.
function(korvane_windows_program target description)
  if(NOT WIN32)
    return()
  endif()
  cmake_parse_arguments(PARSE_ARGV 2 arg "STATIC" "" "")
  set(KORVANE_RC_NAME ${target})
  set(KORVANE_RC_DESCRIPTION ${description})
  set(KORVANE_RC_MANIFEST ${KORVANE_CMAKE_DIR}/korvane.manifest)
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}_resources.rc)
  configure_file(${KORVANE_CMAKE_DIR}/windows_resources.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
  set_property(SOURCE ${rc} APPEND PROPERTY OBJECT_DEPENDS ${KORVANE_CMAKE_DIR}/korvane.manifest)
  if(arg_STATIC)
    target_link_options(${target} PRIVATE -static)
  endif()
endfunction()
set(KORVANE_CMAKE_DIR ${CMAKE_CURRENT_LIST_DIR})
