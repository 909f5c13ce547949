# SPDX-License-Identifier: MIT
# The web preset's toolchain: finds emscripten's own toolchain file wherever
# emscripten is installed, and reads it. In order: a path given as
# -DEMSCRIPTEN_TOOLCHAIN=... or in the environment variable of that name; the
# emsdk that $EMSDK names; the emscripten folder that $EMSCRIPTEN names; the
# folder of the real emcc on the PATH, links followed (Debian's /usr/bin/emcc
# leads to /usr/share/emscripten, an emsdk's to upstream/emscripten).
# CMake reads this file again for each check it compiles; the search is the
# same each time.
set(_d64marker_platform cmake/Modules/Platform/Emscripten.cmake)
set(_d64marker_candidates)
if(EMSCRIPTEN_TOOLCHAIN)
  list(APPEND _d64marker_candidates "${EMSCRIPTEN_TOOLCHAIN}")
elseif(DEFINED ENV{EMSCRIPTEN_TOOLCHAIN})
  list(APPEND _d64marker_candidates "$ENV{EMSCRIPTEN_TOOLCHAIN}")
else()
  if(DEFINED ENV{EMSDK})
    list(APPEND _d64marker_candidates "$ENV{EMSDK}/upstream/emscripten/${_d64marker_platform}")
  endif()
  if(DEFINED ENV{EMSCRIPTEN})
    list(APPEND _d64marker_candidates "$ENV{EMSCRIPTEN}/${_d64marker_platform}")
  endif()
  find_program(_d64marker_emcc emcc NO_CACHE)
  if(_d64marker_emcc)
    file(REAL_PATH "${_d64marker_emcc}" _d64marker_emcc)
    get_filename_component(_d64marker_emcc_dir "${_d64marker_emcc}" DIRECTORY)
    list(APPEND _d64marker_candidates "${_d64marker_emcc_dir}/${_d64marker_platform}")
  endif()
endif()

set(_d64marker_toolchain)
foreach(_d64marker_candidate IN LISTS _d64marker_candidates)
  if(EXISTS "${_d64marker_candidate}")
    set(_d64marker_toolchain "${_d64marker_candidate}")
    break()
  endif()
endforeach()
if(NOT _d64marker_toolchain)
  message(FATAL_ERROR
    "emscripten's toolchain file was not found (looked at: ${_d64marker_candidates}). "
    "Install emscripten (Debian: emscripten) or put its emcc on the PATH, or give the file: "
    "-DEMSCRIPTEN_TOOLCHAIN=<emscripten>/${_d64marker_platform}")
endif()
# Passed on to the checks CMake compiles, so they read the same file.
set(EMSCRIPTEN_TOOLCHAIN "${_d64marker_toolchain}")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES EMSCRIPTEN_TOOLCHAIN)
include("${_d64marker_toolchain}")
