// SPDX-License-Identifier: GPL-2.0-or-later
// A slow, independent model of the filter: a naive DFT in long double and
// the band, stretch and display written out directly. It gives each output
// sample as the value before truncation together with a bound on how far
// the module's double-precision FFT may stray from it.
#pragma once

#include <cstdint>
#include <vector>

#include "testkit/case_settings.h"

namespace tests::reference {

using testkit::CaseSettings;

// Expected luma of one pixel: truncation of `value`, where any value within
// `tolerance` of it is as right. `zero` marks samples that must be exactly 0
// (cleared, blanked, or a division by zero).
struct ExpectedSample {
    long double value = 0;
    long double tolerance = 0;
    bool zero = false;
};

struct Rect {
    int32_t left, top, right, bottom;
};

// The band in spectrum coordinates after clamping to width x height.
Rect ClampedBand(const CaseSettings& settings, int32_t width, int32_t height);

// Luma of a height x width frame, row-major, in; expected luma out.
std::vector<ExpectedSample> ExpectedLuma(const std::vector<int32_t>& luma, int32_t width,
                                         int32_t height, const CaseSettings& settings);

// The sample stored for a value: truncate to int32 (0 outside it or for
// NaN), keep the low 16 bits.
int16_t StoredSample(long double value);

// Whether `actual` is what some value within the tolerance would store.
bool SampleMatches(int16_t actual, const ExpectedSample& expected);

}  // namespace tests::reference
