// SPDX-License-Identifier: GPL-2.0-or-later
#include "filter/spectrum_display.h"

#include <cstring>

#include "filter/fast_log.h"
#include "filter/simd.h"
#include "filter/spectrum_row.h"

namespace filter {

namespace {

// The largest x of a row part; _mm_max_pd(x, largest) is exactly
// x > largest ? x : largest, the comparison of the scalar loop.
double LargestPowerPlusOne(const fftw_complex* coefficients, int32_t count, double largest) {
    int32_t column = 0;
#if FFT_FILTER_SSE2
    __m128d lanes = _mm_set1_pd(largest);
    for (; column + 2 <= count; column += 2) {
        lanes = _mm_max_pd(PowerPlusOnePair(coefficients + column), lanes);
    }
    largest = _mm_cvtsd_f64(_mm_max_sd(_mm_unpackhi_pd(lanes, lanes), lanes));
#endif
    for (; column < count; ++column) {
        const double x = PowerPlusOne(coefficients[column]);
        if (x > largest) {
            largest = x;
        }
    }
    return largest;
}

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
