# SPDX-License-Identifier: GPL-2.0-or-later
# FFTW 3, double precision: the static build of scripts/build-fftw under
# FFTW_ROOT (the DLL's and the native products' own), or else Debian's
# shared libfftw3.
#
#   FFTW3::fftw3     what the products link
#   FFTW3::threads   FFTW's threads library (fftw_make_planner_thread_safe)
#   FFTW3::shared    Debian's shared libfftw3 (native only), for the test
#                    build of the module that the tests' FFTW seam reaches
#                    and for the benchmarks' comparison with it
#   FFTW3_STATIC     true when FFTW3::fftw3 is a static library

# A tree configured before with another FFTW_ROOT (or none) looks again.
if(NOT "${FFTW_ROOT}" STREQUAL "${FFTW3_FOUND_FOR_ROOT}")
  unset(FFTW3_INCLUDE_DIR CACHE)
  unset(FFTW3_LIBRARY CACHE)
  unset(FFTW3_THREADS_LIBRARY CACHE)
  set(FFTW3_FOUND_FOR_ROOT "${FFTW_ROOT}" CACHE INTERNAL "FFTW_ROOT the FFTW3 paths were found for")
endif()
if(FFTW_ROOT)
  if(NOT EXISTS "${FFTW_ROOT}/lib/libfftw3.a")
    get_filename_component(fftw_build "${FFTW_ROOT}" DIRECTORY)
    get_filename_component(fftw_build "${fftw_build}" NAME)
    string(REGEX REPLACE "^fftw-" "" fftw_target "${fftw_build}")
    message(FATAL_ERROR "No FFTW in ${FFTW_ROOT}: build it first with "
      "scripts/build-fftw ${fftw_target}")
  endif()
  # An explicit directory: not to be re-rooted under a cross sysroot.
  find_path(FFTW3_INCLUDE_DIR fftw3.h PATHS "${FFTW_ROOT}/include"
    NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
  find_library(FFTW3_LIBRARY NAMES libfftw3.a PATHS "${FFTW_ROOT}/lib"
    NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
  set(FFTW3_STATIC TRUE)
else()
  find_path(FFTW3_INCLUDE_DIR fftw3.h REQUIRED)
  find_library(FFTW3_LIBRARY NAMES fftw3 REQUIRED)
  set(FFTW3_STATIC FALSE)
endif()
add_library(FFTW3::fftw3 UNKNOWN IMPORTED)
set_target_properties(FFTW3::fftw3 PROPERTIES
  IMPORTED_LOCATION "${FFTW3_LIBRARY}"
  INTERFACE_INCLUDE_DIRECTORIES "${FFTW3_INCLUDE_DIR}")

# FFTW's threads library, for hosts that run several filter instances at
# once: they make the planner thread-safe with fftw_make_planner_thread_safe().
if(NOT WIN32)
  if(FFTW_ROOT)
    find_library(FFTW3_THREADS_LIBRARY NAMES libfftw3_threads.a
      PATHS "${FFTW_ROOT}/lib" NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  else()
    find_library(FFTW3_THREADS_LIBRARY NAMES fftw3_threads)
  endif()
  if(FFTW3_THREADS_LIBRARY)
    find_package(Threads REQUIRED)
    add_library(FFTW3::threads UNKNOWN IMPORTED)
    set_target_properties(FFTW3::threads PROPERTIES
      IMPORTED_LOCATION "${FFTW3_THREADS_LIBRARY}"
      INTERFACE_LINK_LIBRARIES "FFTW3::fftw3;Threads::Threads")
  endif()

  find_path(FFTW3_SHARED_INCLUDE_DIR fftw3.h NO_CMAKE_PATH)
  find_library(FFTW3_SHARED_LIBRARY NAMES libfftw3.so fftw3 NO_CMAKE_PATH)
  if(FFTW3_SHARED_LIBRARY AND FFTW3_SHARED_INCLUDE_DIR)
    add_library(FFTW3::shared SHARED IMPORTED)
    set_target_properties(FFTW3::shared PROPERTIES
      IMPORTED_LOCATION "${FFTW3_SHARED_LIBRARY}"
      INTERFACE_INCLUDE_DIRECTORIES "${FFTW3_SHARED_INCLUDE_DIR}")
  endif()
endif()

# Keeps the symbols of every static library that target links (FFTW, the
# filter core) out of the shared object's dynamic symbol table: the target
# then neither offers them to the process nor takes them from it, so a host
# that has Debian's libfftw3 loaded too keeps the two apart.
function(fft_hide_static_libraries target)
  if(NOT WIN32 AND NOT APPLE)
    target_link_options(${target} PRIVATE "LINKER:--exclude-libs,ALL")
  endif()
endfunction()
