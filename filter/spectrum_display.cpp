// SPDX-License-Identifier: GPL-2.0-or-later
#include "filter/spectrum_display.h"

#include <algorithm>

#include "filter/fast_log.h"
#include "filter/frame_pixels.h"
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

bool HoldsRow(BandRect rect, int32_t row) {
    return !rect.Empty() && row >= rect.top && row < rect.bottom;
}

// The columns of one row that show the spectrum: the painted rectangle's,
// less the blanked band's where it crosses the row. At most two.
struct RowSpans {
    struct Columns {
        int32_t first;
        int32_t end;
    };
    Columns columns[2];
    int32_t count = 0;

    void Add(int32_t first, int32_t end) {
        if (first < end) {
            columns[count++] = Columns{first, end};
        }
    }
    const Columns* begin() const { return columns; }
    const Columns* end() const { return columns + count; }
};

RowSpans PaintedColumns(BandRect painted, BandRect blanked, bool blank, int32_t row) {
    RowSpans spans;
    if (!HoldsRow(painted, row)) {
        return spans;
    }
    if (!blank || !HoldsRow(blanked, row)) {
        spans.Add(painted.left, painted.right);
        return spans;
    }
    spans.Add(painted.left, std::min(painted.right, blanked.left));
    spans.Add(std::max(painted.left, blanked.right), painted.right);
    return spans;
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
        const fftw_complex* coefficients = spectrum.data() + std::ptrdiff_t{row} * frame.width;
        PaintSpectrumSpans(pixels, frame.pitch, PaintedColumns(painted, band, blank, row),
                           [&](int32_t first, int32_t end) {
                               PaintSpectrumRow(coefficients, pixels, first, end, peak);
                           });
    }
}

}  // namespace filter
