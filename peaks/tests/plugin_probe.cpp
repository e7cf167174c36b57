// SPDX-License-Identifier: GPL-2.0-or-later
// A shared object on the peak finder alone, as a plug-in would link it: it
// must link with nothing undefined, export only its own entry point, and
// keep the static FFTW hidden.
#include <cstddef>
#include <cstdint>
#include <span>

#include "peaks/peak_finder.h"

extern "C" __attribute__((visibility("default"))) int32_t CountPeaks(const double* luma,
                                                                     int32_t width,
                                                                     int32_t height) {
    peaks::SpectrumMagnitudes spectrum(width, height);
    spectrum.Add(std::span(luma, std::size_t(width) * std::size_t(height)));
    return int32_t(peaks::FindFramePeaks(spectrum, nullptr, nullptr, {}).size());
}
