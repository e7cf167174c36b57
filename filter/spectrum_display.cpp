#include "filter/spectrum_display.h"

#include <cmath>
#include <cstring>

#include "filter/to_sample.h"

namespace fft_filter {

namespace {

// Kept in exactly this order of operations: the painted value truncates,
// so the rounding of every step decides pixels.
double PowerPlusOne(const fftw_complex& value) {
    return value[0] * value[0] + value[1] * value[1] + 1.0;
}

// ln is monotonic, so the largest ln(x) of the quarter is ln of its largest
// x: one logarithm instead of one per coefficient.
double QuarterPeak(std::span<const fftw_complex> spectrum, int32_t width, int32_t height) {
    double largest = 1.0;
    for (int32_t row = 0; row < height / 2; ++row) {
        const fftw_complex* coefficients = spectrum.data() + std::ptrdiff_t{row} * width;
        for (int32_t column = 0; column < width / 2; ++column) {
            const double x = PowerPlusOne(coefficients[column]);
            if (x > largest) {
                largest = x;
            }
        }
    }
    return std::log(largest);
}

void ClearTarget(const FrameView& frame) {
    std::memset(frame.target, 0,
                static_cast<std::size_t>(frame.height) * static_cast<std::size_t>(frame.pitch) *
                    sizeof(YcPixel));
}

void PaintRect(std::span<const fftw_complex> spectrum, const FrameView& frame, BandRect rect,
               double peak) {
    for (int32_t row = rect.top; row < rect.bottom; ++row) {
        const fftw_complex* coefficients = spectrum.data() + std::ptrdiff_t{row} * frame.width;
        YcPixel* pixels = frame.TargetRow(row);
        for (int32_t column = rect.left; column < rect.right; ++column) {
            const double magnitude = std::log(PowerPlusOne(coefficients[column]));
            pixels[column].luma = ToSample(magnitude * 4096.9 / peak);
        }
    }
}

void BlankRect(const FrameView& frame, BandRect rect) {
    for (int32_t row = rect.top; row < rect.bottom; ++row) {
        YcPixel* pixels = frame.TargetRow(row);
        for (int32_t column = rect.left; column < rect.right; ++column) {
            pixels[column].luma = 0;
        }
    }
}

}  // namespace

void PaintSpectrum(std::span<const fftw_complex> spectrum, const FrameView& frame, BandRect band,
                   SpectrumView view) {
    ClearTarget(frame);
    const double peak = QuarterPeak(spectrum, frame.width, frame.height);
    // A zero peak makes every painted value 0/0 or x/0, which the sample
    // conversion turns into 0: the cleared target already shows that.
    if (peak == 0.0) {
        return;
    }
    if (view.onlyBand) {
        PaintRect(spectrum, frame, band, peak);
        return;
    }
    PaintRect(spectrum, frame, BandRect{0, 0, frame.width, frame.height}, peak);
    if (view.blankBand) {
        BlankRect(frame, band);
    }
}

}  // namespace fft_filter
