// One row of the painted spectrum: luma = ToSample(ln(re*re + im*im + 1)
// * 4096.9 / peak) for the columns first..end-1.
//
// With SSE2, four coefficients at a time first get a single-precision
// estimate of the painted value v and a bound b on how far the value the
// double-precision path computes can lie from it. When v - b and v + b
// truncate to the same integer below 32768, that integer is the sample the
// double-precision path gives, and it is stored as is; otherwise (near an
// integer, large values, inf or NaN anywhere) the four are computed in
// double precision. The samples are therefore those of the direct formula
// with the module's Log, bit for bit; the estimate only saves the time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>

#include <fftw3.h>

#include "filter/fast_log.h"
#include "filter/simd.h"
#include "filter/to_sample.h"
#include "host/filter_api.h"

namespace fft_filter {

// Kept in exactly this order of operations: the painted value truncates,
// so the rounding of every step decides pixels.
inline double PowerPlusOne(const fftw_complex& value) {
    return value[0] * value[0] + value[1] * value[1] + 1.0;
}

// Multiplies first and divides second, as the scale is defined.
inline int16_t PaintedSample(const fftw_complex& value, double peak) {
    return ToSample(Log(PowerPlusOne(value)) * 4096.9 / peak);
}

#if FFT_FILTER_SSE2
// PowerPlusOne of two coefficients, operation for operation.
inline __m128d PowerPlusOnePair(const fftw_complex* pair) {
    const __m128d first = _mm_loadu_pd(pair[0]);
    const __m128d second = _mm_loadu_pd(pair[1]);
    const __m128d firstSquares = _mm_mul_pd(first, first);
    const __m128d secondSquares = _mm_mul_pd(second, second);
    const __m128d sum = _mm_add_pd(_mm_unpacklo_pd(firstSquares, secondSquares),
                                   _mm_unpackhi_pd(firstSquares, secondSquares));
    return _mm_add_pd(sum, _mm_set1_pd(1.0));
}

class SpectrumRowPainter {
public:
    explicit SpectrumRowPainter(double peak)
        : peak_(peak),
          top_(_mm_set1_pd(4096.9)),
          divisor_(_mm_set1_pd(peak)),
          scale_(_mm_set1_ps(static_cast<float>(4096.9 / peak))),
          // The estimate's own error, the float rounding of x, of the
          // scale, of v and of v +- b, and the double path's 2 ulps, each
          // bounded twice over: relative to v, and absolute times the scale.
          relativeBound_(_mm_set1_ps(0x1p-20f)),
          absoluteBound_(_mm_mul_ps(scale_, _mm_set1_ps(0x1p-21f))) {
        static_assert(kEstimateRelativeError <= 0x1p-21f);
    }

    void Paint(const fftw_complex* coefficients, YcPixel* pixels, int32_t first, int32_t end) const {
        int32_t column = first;
        for (; column + 4 <= end; column += 4) {
            PaintFour(coefficients + column, pixels + column);
        }
        for (; column + 2 <= end; column += 2) {
            PaintPair(PowerPlusOnePair(coefficients + column), pixels + column);
        }
        for (; column < end; ++column) {
            pixels[column].luma = PaintedSample(coefficients[column], peak_);
        }
    }

private:
    void PaintPair(__m128d x, YcPixel* pixels) const {
        const SamplePair samples = ToSamplePair(_mm_div_pd(_mm_mul_pd(LogPair(x), top_), divisor_));
        pixels[0].luma = samples.first;
        pixels[1].luma = samples.second;
    }

    void PaintFour(const fftw_complex* coefficients, YcPixel* pixels) const {
        const __m128d low = PowerPlusOnePair(coefficients);
        const __m128d high = PowerPlusOnePair(coefficients + 2);
        const __m128 x = _mm_movelh_ps(_mm_cvtpd_ps(low), _mm_cvtpd_ps(high));
        const __m128 value = _mm_mul_ps(LogEstimate(x), scale_);
        const __m128 bound = _mm_add_ps(_mm_mul_ps(value, relativeBound_), absoluteBound_);
        const __m128 upper = _mm_add_ps(value, bound);
        const __m128i upperSample = _mm_cvttps_epi32(upper);
        const __m128i lowerSample = _mm_cvttps_epi32(_mm_sub_ps(value, bound));
        const __m128 finite = _mm_cmplt_ps(x, _mm_set1_ps(std::numeric_limits<float>::infinity()));
        const __m128 decided = _mm_and_ps(
            _mm_and_ps(finite, _mm_cmplt_ps(upper, _mm_set1_ps(32768.0f))),
            _mm_castsi128_ps(_mm_cmpeq_epi32(upperSample, lowerSample)));
        if (_mm_movemask_ps(decided) != 0xF) {
            PaintPair(low, pixels);
            PaintPair(high, pixels + 2);
            return;
        }
        // Each sample lies in 0..32767: its low 16 bits are the int16.
        pixels[0].luma = static_cast<int16_t>(_mm_extract_epi16(upperSample, 0));
        pixels[1].luma = static_cast<int16_t>(_mm_extract_epi16(upperSample, 2));
        pixels[2].luma = static_cast<int16_t>(_mm_extract_epi16(upperSample, 4));
        pixels[3].luma = static_cast<int16_t>(_mm_extract_epi16(upperSample, 6));
    }

    double peak_;
    __m128d top_;
    __m128d divisor_;
    __m128 scale_;
    __m128 relativeBound_;
    __m128 absoluteBound_;
};
#endif

inline void PaintSpectrumRow(const fftw_complex* coefficients, YcPixel* pixels, int32_t first,
                             int32_t end, double peak) {
#if FFT_FILTER_SSE2
    SpectrumRowPainter(peak).Paint(coefficients, pixels, first, end);
#else
    for (int32_t column = first; column < end; ++column) {
        pixels[column].luma = PaintedSample(coefficients[column], peak);
    }
#endif
}

}  // namespace fft_filter
