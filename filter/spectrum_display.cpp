#include "filter/spectrum_display.h"

#include <cstring>

#include "filter/fast_log.h"
#include "filter/simd.h"
#include "filter/to_sample.h"

namespace fft_filter {

namespace {

// Kept in exactly this order of operations: the painted value truncates,
// so the rounding of every step decides pixels.
double PowerPlusOne(const fftw_complex& value) {
    return value[0] * value[0] + value[1] * value[1] + 1.0;
}

#if FFT_FILTER_SSE2
// PowerPlusOne of two coefficients, operation for operation.
__m128d PowerPlusOnePair(const fftw_complex* pair) {
    const __m128d first = _mm_loadu_pd(pair[0]);
    const __m128d second = _mm_loadu_pd(pair[1]);
    const __m128d firstSquares = _mm_mul_pd(first, first);
    const __m128d secondSquares = _mm_mul_pd(second, second);
    const __m128d sum = _mm_add_pd(_mm_unpacklo_pd(firstSquares, secondSquares),
                                   _mm_unpackhi_pd(firstSquares, secondSquares));
    return _mm_add_pd(sum, _mm_set1_pd(1.0));
}
#endif

// The largest x of a row part; maxpd(x, largest) is x > largest ? x :
// largest, and x is never NaN, so the lanes may share the work.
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

// ln is monotonic, so the largest ln(x) of the quarter is ln of its largest
// x: one logarithm instead of one per coefficient.
double QuarterPeak(std::span<const fftw_complex> spectrum, int32_t width, int32_t height) {
    double largest = 1.0;
    for (int32_t row = 0; row < height / 2; ++row) {
        largest = LargestPowerPlusOne(spectrum.data() + std::ptrdiff_t{row} * width, width / 2,
                                      largest);
    }
    return Log(largest);
}

void ClearTarget(const FrameView& frame) {
    std::memset(frame.target, 0,
                static_cast<std::size_t>(frame.height) * static_cast<std::size_t>(frame.pitch) *
                    sizeof(YcPixel));
}

// Multiplies first and divides second, as the scale is defined.
void PaintRow(const fftw_complex* coefficients, YcPixel* pixels, int32_t first, int32_t end,
              double peak) {
    int32_t column = first;
#if FFT_FILTER_SSE2
    const __m128d top = _mm_set1_pd(4096.9);
    const __m128d divisor = _mm_set1_pd(peak);
    for (; column + 2 <= end; column += 2) {
        const __m128d magnitude = LogPair(PowerPlusOnePair(coefficients + column));
        const SamplePair samples = ToSamplePair(_mm_div_pd(_mm_mul_pd(magnitude, top), divisor));
        pixels[column].luma = samples.first;
        pixels[column + 1].luma = samples.second;
    }
#endif
    for (; column < end; ++column) {
        const double magnitude = Log(PowerPlusOne(coefficients[column]));
        pixels[column].luma = ToSample(magnitude * 4096.9 / peak);
    }
}

void PaintRect(std::span<const fftw_complex> spectrum, const FrameView& frame, BandRect rect,
               double peak) {
    for (int32_t row = rect.top; row < rect.bottom; ++row) {
        PaintRow(spectrum.data() + std::ptrdiff_t{row} * frame.width, frame.TargetRow(row),
                 rect.left, rect.right, peak);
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
