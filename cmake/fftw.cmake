# FFTW 3, double precision: Debian's libfftw3 natively, or the static
# cross-built one under FFTW_ROOT.
if(FFTW_ROOT)
  # An explicit directory: not to be re-rooted under a cross sysroot.
  find_path(FFTW3_INCLUDE_DIR fftw3.h PATHS "${FFTW_ROOT}/include"
    NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
  find_library(FFTW3_LIBRARY NAMES libfftw3.a fftw3 PATHS "${FFTW_ROOT}/lib"
    NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
else()
  find_path(FFTW3_INCLUDE_DIR fftw3.h REQUIRED)
  find_library(FFTW3_LIBRARY NAMES fftw3 REQUIRED)
endif()
add_library(FFTW3::fftw3 UNKNOWN IMPORTED)
set_target_properties(FFTW3::fftw3 PROPERTIES
  IMPORTED_LOCATION "${FFTW3_LIBRARY}"
  INTERFACE_INCLUDE_DIRECTORIES "${FFTW3_INCLUDE_DIR}")

# FFTW's threads library, for hosts that run several filter instances at
# once: they make the planner thread-safe with fftw_make_planner_thread_safe().
if(NOT WIN32)
  if(FFTW_ROOT)
    find_library(FFTW3_THREADS_LIBRARY NAMES libfftw3_threads.a fftw3_threads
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
endif()
