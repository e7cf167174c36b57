# SPDX-License-Identifier: GPL-2.0-or-later
# The environment of the project's Windows programs under wine: a prefix of
# the build tree's own, and the settings of cmake/wine-environment.
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/wine-environment FFT_WINE_SETTINGS REGEX "^[A-Z]")
function(fft_wine_environment variable prefix)
  set(${variable} "WINEPREFIX=${prefix}" ${FFT_WINE_SETTINGS} PARENT_SCOPE)
endfunction()
