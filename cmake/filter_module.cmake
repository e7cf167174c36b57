# SPDX-License-Identifier: GPL-2.0-or-later
# The filter module, as the main build and the fuzzing build both make it.
set(FFT_SOURCE_ROOT "${CMAKE_CURRENT_LIST_DIR}/..")

if(WIN32)
  # For the DLL's version resource.
  enable_language(RC)
  set(FFT_DEFAULT_MODULE_SUFFIX ".dll")
else()
  set(FFT_DEFAULT_MODULE_SUFFIX ".so")
endif()

# What the DLL's version resource says about it; its numbers are the project
# version.
set(FFT_PRODUCT_NAME "FFT spectral band filter")
set(FFT_AUTHORS "the FFT filter authors")
set(FFT_COPYRIGHT "Copyright (C) 2026 ${FFT_AUTHORS}. GPL-2.0-or-later, see LICENSE and NOTICE.")

# The module's core: the filter's work on a work area of the caller's
# (filter/filter_core.h), the band and the spectrum display.
set(FFT_FILTER_CORE_SOURCES
  ${FFT_SOURCE_ROOT}/filter/band.cpp
  ${FFT_SOURCE_ROOT}/filter/filter_core.cpp
  ${FFT_SOURCE_ROOT}/filter/spectrum_display.cpp
  ${FFT_SOURCE_ROOT}/filter/work_area.cpp)

# The module's core as a static library, beneath the adapters' core (for
# the adapters that own one instance each: frei0r, fftfilter's workers).
# Its symbols stay hidden in the shared objects that link it;
# fft_hide_static_libraries (cmake/fftw.cmake) hides the static FFTW it
# brings along too.
function(fft_hide_library_symbols target)
  set_target_properties(${target} PROPERTIES
    POSITION_INDEPENDENT_CODE ON
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
endfunction()

function(fft_add_module_core target)
  add_library(${target} STATIC ${FFT_FILTER_CORE_SOURCES})
  target_include_directories(${target} PUBLIC ${FFT_SOURCE_ROOT})
  target_link_libraries(${target} PUBLIC fft_build_flags FFTW3::fftw3)
  fft_hide_library_symbols(${target})
endfunction()

# The adapters' filter instances (filter/filter_instance.h): the real
# transforms on the half spectrum, several bands and their mirror, worker
# threads. Never part of the exported module, which starts no thread and
# reads no environment.
set(FFT_ADAPTER_CORE_SOURCES
  ${FFT_SOURCE_ROOT}/filter/adapter_messages.cpp
  ${FFT_SOURCE_ROOT}/filter/band_set.cpp
  ${FFT_SOURCE_ROOT}/filter/adapter_settings.cpp
  ${FFT_SOURCE_ROOT}/filter/cycle_band.cpp
  ${FFT_SOURCE_ROOT}/filter/filter_instance.cpp
  ${FFT_SOURCE_ROOT}/filter/half_spectrum.cpp
  ${FFT_SOURCE_ROOT}/filter/pattern_removal.cpp
  ${FFT_SOURCE_ROOT}/filter/peak_shape.cpp
  ${FFT_SOURCE_ROOT}/filter/planner_lock.cpp
  ${FFT_SOURCE_ROOT}/filter/process_limits.cpp
  ${FFT_SOURCE_ROOT}/filter/spectrum_view.cpp
  ${FFT_SOURCE_ROOT}/filter/workers.cpp)

# The adapters' core as a static library on top of the module's core.
function(fft_add_adapters_core target core)
  find_package(Threads REQUIRED)
  add_library(${target} STATIC ${FFT_ADAPTER_CORE_SOURCES})
  target_link_libraries(${target} PUBLIC ${core} Threads::Threads)
  fft_hide_library_symbols(${target})
endfunction()

# A MODULE library exporting GetFilterTable alone, named output_name plus
# the platform's (or the FFT_MODULE_SUFFIX cache setting's) extension. It
# links FFTW3::fftw3, or the FFTW target given third; a static FFTW stays
# hidden inside it.
function(fft_add_filter_module target output_name)
  set(fftw FFTW3::fftw3)
  if(ARGC GREATER 2)
    set(fftw "${ARGV2}")
  endif()
  add_library(${target} MODULE
    ${FFT_SOURCE_ROOT}/host/filter_table.cpp
    ${FFT_SOURCE_ROOT}/filter/process_frame.cpp
    ${FFT_FILTER_CORE_SOURCES})
  target_include_directories(${target} PRIVATE ${FFT_SOURCE_ROOT})
  target_link_libraries(${target} PRIVATE fft_build_flags ${fftw})
  fft_hide_static_libraries(${target})
  if(DEFINED FFT_MODULE_SUFFIX)
    set(suffix "${FFT_MODULE_SUFFIX}")
  else()
    set(suffix "${FFT_DEFAULT_MODULE_SUFFIX}")
  endif()
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME "${output_name}"
    PREFIX ""
    SUFFIX "${suffix}"
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    LIBRARY_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}"
    RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}")
  # A sanitized module takes the sanitizer runtime from its host, so only
  # an uninstrumented one can insist on resolving everything itself.
  if(NOT WIN32 AND NOT FFT_SANITIZE)
    target_link_options(${target} PRIVATE -Wl,--no-undefined)
  endif()
  # Only what is marked dllexport (GetFilterTable) leaves the DLL; without a
  # dllexport the linker would export every symbol.
  if(WIN32)
    target_link_options(${target} PRIVATE -Wl,--exclude-all-symbols)
    fft_add_version_resource(${target} "${output_name}${suffix}")
  endif()
endfunction()

# A Windows version resource (FileVersion, ProductVersion, ProductName,
# LegalCopyright, ...) for the DLL file_name; it adds a resource section and
# changes neither exports nor imports.
function(fft_add_version_resource target file_name)
  set(version_parts ${PROJECT_VERSION_MAJOR} ${PROJECT_VERSION_MINOR})
  foreach(part PATCH TWEAK)
    if("${PROJECT_VERSION_${part}}" STREQUAL "")
      list(APPEND version_parts 0)
    else()
      list(APPEND version_parts ${PROJECT_VERSION_${part}})
    endif()
  endforeach()
  list(JOIN version_parts "," FFT_VERSION_COMMAS)
  set(FFT_DESCRIPTION "FFT video filter plug-in")
  get_filename_component(FFT_INTERNAL_NAME "${file_name}" NAME_WLE)
  set(FFT_ORIGINAL_FILENAME "${file_name}")
  set(rc "${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc")
  configure_file(${FFT_SOURCE_ROOT}/host/version.rc.in "${rc}" @ONLY)
  target_sources(${target} PRIVATE "${rc}")
endfunction()
