# SPDX-License-Identifier: GPL-2.0-or-later
# How Windows programs of this project run under wine: in a prefix of the
# build tree's own, quietly, and without offering to install Mono or Gecko.
function(fft_wine_environment variable prefix)
  set(${variable} "WINEPREFIX=${prefix}" "WINEDEBUG=-all" "WINEDLLOVERRIDES=mscoree,mshtml="
    PARENT_SCOPE)
endfunction()
