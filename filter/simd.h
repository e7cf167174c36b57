// SPDX-License-Identifier: GPL-2.0-or-later
// Whether the per-pixel passes use SSE2: on x86-64 always, on 32-bit x86
// when built with -msse2 (the DLL is). FFT_FILTER_PORTABLE forces the
// scalar code, so that it can be built and tested on x86 too. Both paths
// do the same IEEE double operations in the same order and give the same
// bits.
#pragma once

#if defined(__SSE2__) && !defined(FFT_FILTER_PORTABLE)
#define FFT_FILTER_SSE2 1
#include <emmintrin.h>
#else
#define FFT_FILTER_SSE2 0
#endif
