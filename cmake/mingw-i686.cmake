# SPDX-License-Identifier: GPL-2.0-or-later
# CMake toolchain for cross-building 32-bit Windows binaries with Debian's
# mingw-w64 (i686-w64-mingw32), e.g.
#   cmake -S . -B build/win32 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake
#
# The -posix compilers are used because their libstdc++ has std::thread and
# std::mutex (winpthreads); the -win32 ones do not.
#
# Tests run under wine through CMAKE_CROSSCOMPILING_EMULATOR; WINEPREFIX,
# WINEDEBUG and WINEDLLOVERRIDES are taken from the environment.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(MINGW_TRIPLE i686-w64-mingw32)

set(CMAKE_C_COMPILER   ${MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MINGW_TRIPLE}-g++-posix)
# binutils has no -posix variant of windres: the thread model only matters
# to the compilers.
set(CMAKE_RC_COMPILER  ${MINGW_TRIPLE}-windres)

# Libraries, headers and packages come from the mingw sysroot (plus any roots
# the caller adds on the command line); programs run on the build machine.
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${MINGW_TRIPLE})
list(REMOVE_DUPLICATES CMAKE_FIND_ROOT_PATH)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(MINGW_WINE wine)
if(MINGW_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${MINGW_WINE})
endif()
