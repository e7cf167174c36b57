// SPDX-License-Identifier: GPL-2.0-or-later
#include "filter/spectrum_display.h"

#include <cstring>

#include "filter/fast_log.h"
#include "filter/simd.h"
#include "filter/spectrum_row.h"

namespace filter {

namespace {

// ln is monotonic: the largest ln(x) of the quarter is ln of its largest x.
double QuarterPeak(std::span<const fftw_complex> spectrum, int32_t width, int32_t height) {
    double largest = 1.0;
    for (int32_t row = 0; row < height / 2; ++row) {
        largest =
            LargestPowerPlusOne(spectrum.data() + std::ptrdiff_t{row} * width, width / 2, largest);
    }
    return Log(largest);
}

void ClearPixels(YcPixel* pixels, int32_t first, int32_t end) {
    if (first < end) {
        std::memset(pixels + first, 0, static_cast<std::size_t>(end - first) * sizeof(YcPixel));
    }
}

bool HoldsRow(BandRect rect, int32_t row) {
    return !rect.Empty() && row >= rect.top && row < rect.bottom;
}

}  // namespace

// Row by row: the painted columns become grey pixels and the rest of the
// row, padding included, is cleared, so that together the rows are the
// byte fill of the whole H x P block followed by the painting.
void PaintSpectrum(std::span<const fftw_complex> spectrum, const FrameView& frame, BandRect band,
                   SpectrumOptions options) {
    const double peak = QuarterPeak(spectrum, frame.width, frame.height);
    // A zero peak makes every painted value 0/0 or x/0, which the sample
    // conversion turns into 0: the cleared target already shows that.
    const BandRect painted = peak == 0.0        ? BandRect{0, 0, 0, 0}
                             : options.onlyBand ? band
                                                : BandRect{0, 0, frame.width, frame.height};
    const bool blank = options.blankBand && !options.onlyBand;
    for (int32_t row = 0; row < frame.height; ++row) {
        YcPixel* pixels = frame.TargetRow(row);
        if (!HoldsRow(painted, row)) {
            ClearPixels(pixels, 0, frame.pitch);
            continue;
        }
        ClearPixels(pixels, 0, painted.left);
        PaintSpectrumRow(spectrum.data() + std::ptrdiff_t{row} * frame.width, pixels, painted.left,
                         painted.right, peak);
        ClearPixels(pixels, painted.right, frame.pitch);
        if (blank && HoldsRow(band, row)) {
            ClearPixels(pixels, band.left, band.right);
        }
    }
}

}  // namespace filter
