# SPDX-License-Identifier: GPL-2.0-or-later
# The flags every target of this project shares, in the main build and in
# the fuzzing build alike.

# Sanitizers for every target, as a -fsanitize= list (empty: none). The
# runtime goes into each executable, as clang does by default; the module,
# a shared object, leaves the runtime's symbols to the host that loads it.
set(FFT_SANITIZE "" CACHE STRING "Sanitizers for every target (a -fsanitize= list), empty for none")

# Output truncates, so the rounding of every step decides pixels: no fused
# multiply-add, no value-changing optimisations.
add_library(fft_build_flags INTERFACE)
target_compile_options(fft_build_flags INTERFACE -Wall -Wextra -Werror -ffp-contract=off)
if(FFT_SANITIZE)
  target_compile_options(fft_build_flags INTERFACE
    -fsanitize=${FFT_SANITIZE} -fno-sanitize-recover=all -fno-omit-frame-pointer)
  target_link_options(fft_build_flags INTERFACE -fsanitize=${FFT_SANITIZE})
endif()

if(WIN32)
  # The 32-bit Windows DLL that hosts load. Arithmetic in SSE2 registers: the
  # x87 unit would compute in extended precision, or in whatever precision
  # the host application set, and change pixels.
  target_compile_options(fft_build_flags INTERFACE -msse2 -mfpmath=sse)
  # libgcc, libstdc++ and winpthread go into every binary, so that the DLL
  # (and each test program) needs only Windows' own DLLs.
  target_link_options(fft_build_flags INTERFACE -static)
endif()
