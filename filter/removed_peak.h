// SPDX-License-Identifier: GPL-2.0-or-later
// A periodic peak that the automatic mode took out of a frame, as the
// spectrum view marks it.
#pragma once

namespace filter {

struct RemovedPeak {
    // Bin in the spectrum as FFTW lays it out (0, 0 the zero frequency),
    // fractional for a pattern between bins.
    double column = 0.0;
    double row = 0.0;
    // How much of the peak went, 0 at the threshold to 1 well above it.
    double share = 0.0;
};

}  // namespace filter
