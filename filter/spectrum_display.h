// SPDX-License-Identifier: GPL-2.0-or-later
// Paints the log-magnitude spectrum as a grey picture.
#pragma once

#include <span>

#include <fftw3.h>

#include "filter/band.h"
#include "filter/frame_view.h"

namespace filter {

struct SpectrumOptions {
    bool onlyBand;   // HighPass: show the band alone
    bool blankBand;  // LowPass without HighPass: show all but the band
};

// Clears the whole target, padding and colour included, then paints
// ln(|X|^2 + 1) scaled so that the peak of the top-left quarter of the
// spectrum lands on 4096.
void PaintSpectrum(std::span<const fftw_complex> spectrum, const FrameView& frame, BandRect band,
                   SpectrumOptions options);

}  // namespace filter
