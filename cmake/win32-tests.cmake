# SPDX-License-Identifier: GPL-2.0-or-later
# The test suite of the 32-bit Windows build: GoogleTest compiled from
# Debian's sources for the target, and the test programs run under wine in
# a wine prefix of this build tree.

set(GOOGLETEST_SOURCE_DIR /usr/src/googletest/googletest CACHE PATH
  "GoogleTest sources, compiled for the target (Debian: package googletest)")
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
# (It defines the GTest::gtest and GTest::gtest_main aliases itself.)
add_subdirectory(${GOOGLETEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  message(FATAL_ERROR "The Windows tests run under wine, which was not found.")
endif()

# Every run goes through the emulator, test discovery included (which sees
# no test's ENVIRONMENT property), so the emulator sets wine's environment.
include(${CMAKE_CURRENT_LIST_DIR}/wine.cmake)
set(FFT_WINEPREFIX "${CMAKE_BINARY_DIR}/wine-prefix")
fft_wine_environment(FFT_WINE_ENVIRONMENT "${FFT_WINEPREFIX}")
list(GET CMAKE_CROSSCOMPILING_EMULATOR -1 FFT_WINE)
set(CMAKE_CROSSCOMPILING_EMULATOR env ${FFT_WINE_ENVIRONMENT} ${FFT_WINE})

# The first start of wine creates the prefix, which takes long enough to
# trip the discovery's timeout: do it while building.
find_program(FFT_WINESERVER NAMES wineserver wineserver-stable REQUIRED)
add_custom_command(OUTPUT ${FFT_WINEPREFIX}/system.reg
  COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} wineboot --init
  COMMAND env ${FFT_WINE_ENVIRONMENT} ${FFT_WINESERVER} --wait
  COMMENT "Creating the wine prefix ${FFT_WINEPREFIX}"
  VERBATIM)
add_custom_target(wine_prefix ALL DEPENDS ${FFT_WINEPREFIX}/system.reg)

set(FFT_DISCOVERY_OPTIONS DISCOVERY_TIMEOUT 60)
