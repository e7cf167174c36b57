# SPDX-License-Identifier: GPL-2.0-or-later
# Fails unless the shared object's dynamic symbol table defines exactly the
# symbols of EXPORTS (comma-separated; the module's GetFilterTable if not
# given): everything else stays hidden from the host. With OWN_FFTW (FFTW
# linked in statically) it must not take any FFTW symbol from the process
# either, nor need a shared libfftw3.
if(NOT DEFINED EXPORTS)
  set(EXPORTS GetFilterTable)
endif()
string(REPLACE "," ";" expected "${EXPORTS}")
list(SORT expected)
execute_process(COMMAND nm -D --defined-only "${MODULE}" OUTPUT_VARIABLE symbols RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "nm failed on ${MODULE}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${symbols}")
set(names "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^.* " "" name "${line}")
  list(APPEND names "${name}")
endforeach()
list(SORT names)
if(NOT names STREQUAL expected)
  message(FATAL_ERROR "${MODULE} exports: ${names}")
endif()

if(OWN_FFTW)
  execute_process(COMMAND nm -D --undefined-only "${MODULE}" OUTPUT_VARIABLE imports
    RESULT_VARIABLE failed)
  execute_process(COMMAND readelf -d "${MODULE}" OUTPUT_VARIABLE dynamic)
  if(failed OR NOT dynamic MATCHES "NEEDED")
    message(FATAL_ERROR "nm or readelf failed on ${MODULE}")
  endif()
  string(REGEX MATCHALL "fftwl?f?q?_[A-Za-z0-9_]+" fftw_imports "${imports}")
  if(fftw_imports)
    message(FATAL_ERROR "${MODULE} takes FFTW symbols from the process: ${fftw_imports}")
  endif()
  if(dynamic MATCHES "libfftw3")
    message(FATAL_ERROR "${MODULE} needs a shared libfftw3")
  endif()
endif()
