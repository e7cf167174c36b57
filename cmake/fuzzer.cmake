# SPDX-License-Identifier: GPL-2.0-or-later
# The frame fuzzer, built with clang as a sub-build of its own (fuzz/), so
# that the main build keeps its compiler. Without clang's libFuzzer runtime
# there is no fuzzer, and the rest builds as before.
find_program(FFT_CLANG NAMES clang clang-14)
find_program(FFT_CLANGXX NAMES clang++ clang++-14)

set(fuzzer_runtime "")
if(FFT_CLANG AND FFT_CLANGXX)
  execute_process(
    COMMAND ${FFT_CLANGXX} -print-file-name=libclang_rt.fuzzer-${CMAKE_SYSTEM_PROCESSOR}.a
    OUTPUT_VARIABLE fuzzer_runtime OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
endif()

if(IS_ABSOLUTE "${fuzzer_runtime}" AND EXISTS "${fuzzer_runtime}")
  include(ExternalProject)
  set(FFT_FUZZ_BINARY_DIR "${CMAKE_BINARY_DIR}/fuzz")
  ExternalProject_Add(frame_fuzzer
    SOURCE_DIR "${PROJECT_SOURCE_DIR}/fuzz"
    BINARY_DIR "${FFT_FUZZ_BINARY_DIR}"
    CMAKE_ARGS
      -DCMAKE_C_COMPILER=${FFT_CLANG}
      -DCMAKE_CXX_COMPILER=${FFT_CLANGXX}
      -DCMAKE_BUILD_TYPE=RelWithDebInfo
      -DFFTW_ROOT=${FFTW_ROOT}
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON)  # its sources are the module's: let its own make decide what is stale
  if(FFT_BUILD_TESTS)
    # Each seed once, quickly: the timed fuzzing run is scripts/test's.
    add_test(NAME fuzz_seed_corpus
      COMMAND "${FFT_FUZZ_BINARY_DIR}/frame_fuzzer" -runs=0
              "-artifact_prefix=${FFT_FUZZ_BINARY_DIR}/" "${PROJECT_SOURCE_DIR}/fuzz/corpus")
    set_tests_properties(fuzz_seed_corpus PROPERTIES LABELS fuzz)
  endif()
else()
  message(STATUS "No clang with libFuzzer: the frame fuzzer is not built")
endif()
