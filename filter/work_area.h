// SPDX-License-Identifier: GPL-2.0-or-later
// The two transform buffers, kept across frames of one size.
#pragma once

#include <cstdint>

#include <fftw3.h>

namespace filter {

struct WorkArea {
    fftw_complex* spatialBuffer = nullptr;
    fftw_complex* spectrumBuffer = nullptr;
    int32_t cachedWidth = -1;
    int32_t cachedHeight = -1;
};

// Makes both buffers width x height complex values, reallocating on any
// change of width or height. On failure the area is back in its load state.
bool EnsureBuffers(WorkArea& area, int32_t width, int32_t height);

// Frees both buffers and forgets the size, so the next frame allocates.
void ReleaseBuffers(WorkArea& area);

}  // namespace filter
