// SPDX-License-Identifier: GPL-2.0-or-later
// The spectrum as a person reads it: centred (the zero frequency in the
// middle), its contrast stretched to the strongest peak, the peaks circled
// and numbered, bands outlined, and ticks labelled with the bins as -x and
// -y take them.
#pragma once

#include <vector>

#include <opencv2/core.hpp>

#include "filter/band.h"
#include "peaks/peak_finder.h"

namespace fftfilter {

using peaks::Peak;
using peaks::SpectrumMagnitudes;

struct OutlinedBands {
    std::vector<filter::BandRect> bands;  // as the settings derive them, not yet cut
    bool mirror = false;                  // outline their conjugates too
};

// A BGR picture, scaled up by a whole factor when the spectrum is small.
cv::Mat DrawSpectrumPicture(const SpectrumMagnitudes& spectrum, const std::vector<Peak>& peaks,
                            const OutlinedBands& outlined);

// Where bin (x, y) of a spectrum of this size lies in that picture: the
// top-left pixel of its square.
cv::Point BinPosition(int32_t x, int32_t y, int32_t width, int32_t height);

}  // namespace fftfilter
