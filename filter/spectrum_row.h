// SPDX-License-Identifier: GPL-2.0-or-later
// One row of the painted spectrum: the pixels of columns first..end-1
// become grey, (luma, 0, 0) with luma = ToSample(ln(re*re + im*im + 1)
// * 4096.9 / peak).
//
// With SSE2, four coefficients at a time first get a single-precision
// estimate of the painted value v and a bound b on how far the value the
// double-precision path computes can lie from it. When v - b and v + b
// (v (1 -+ 2^-20) -+ scale 2^-21) truncate to the same integer below
// 32768, that integer is the sample the double-precision path gives, and it
// is stored as is; otherwise (near an integer, large values, inf or NaN
// anywhere) the four are computed in double precision. The samples are
// therefore those of the direct formula with the module's Log, bit for bit;
// the estimate only saves the time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>

#include <fftw3.h>

#include "filter/fast_log.h"
#include "filter/simd.h"
#include "filter/to_sample.h"
#include "host/filter_api.h"

namespace filter {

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
          estimate_(static_cast<float>(4096.9 / peak)),
          // The estimate's own error, the float rounding of x, of the
          // scale and of v +- b, and the double path's 2 ulps, each
          // bounded twice over: relative to v, and absolute times the scale.
          upperFactor_(_mm_set1_ps(1.0f + 0x1p-20f)),
          lowerFactor_(_mm_set1_ps(1.0f - 0x1p-20f)),
          absoluteBound_(_mm_set1_ps(static_cast<float>(4096.9 / peak) * 0x1p-21f)) {
        static_assert(kEstimateRelativeError <= 0x1p-21f);
    }

    void Paint(const fftw_complex* coefficients, YcPixel* pixels, int32_t first,
               int32_t end) const {
        int32_t column = first;
        for (; column + 4 <= end; column += 4) {
            PaintFour(coefficients + column, pixels + column);
        }
        for (; column + 2 <= end; column += 2) {
            PaintPair(PowerPlusOnePair(coefficients + column), pixels + column);
        }
        for (; column < end; ++column) {
            pixels[column] = YcPixel{PaintedSample(coefficients[column], peak_), 0, 0};
        }
    }

private:
    // Four samples in 0..32767, one in each 32-bit lane (so their high 16
    // bits are 0), spread into the 24 bytes of four (luma, 0, 0) pixels.
    static void StoreGreyFour(__m128i samples, YcPixel* pixels) {
        // Words t0 0 t1 0 | t2 0 t3 0 become t0 0 0 t1 | 0 0 t2 0, then 0 t3 0 0.
        const __m128i firstEight = _mm_shufflehi_epi16(
            _mm_shufflelo_epi16(samples, _MM_SHUFFLE(2, 1, 1, 0)), _MM_SHUFFLE(1, 0, 1, 1));
        const __m128i lastFour =
            _mm_shufflelo_epi16(_mm_srli_si128(samples, 8), _MM_SHUFFLE(1, 1, 2, 1));
        char* bytes = reinterpret_cast<char*>(pixels);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes), firstEight);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(bytes + 16), lastFour);
    }

    void PaintPair(__m128d x, YcPixel* pixels) const {
        const SamplePair samples = ToSamplePair(_mm_div_pd(_mm_mul_pd(LogPair(x), top_), divisor_));
        pixels[0] = YcPixel{samples.first, 0, 0};
        pixels[1] = YcPixel{samples.second, 0, 0};
    }

    void PaintFour(const fftw_complex* coefficients, YcPixel* pixels) const {
        const __m128d low = PowerPlusOnePair(coefficients);
        const __m128d high = PowerPlusOnePair(coefficients + 2);
        const __m128 x = _mm_movelh_ps(_mm_cvtpd_ps(low), _mm_cvtpd_ps(high));
        const __m128 value = estimate_(x);
        const __m128 upper = _mm_add_ps(_mm_mul_ps(value, upperFactor_), absoluteBound_);
        const __m128 lower = _mm_sub_ps(_mm_mul_ps(value, lowerFactor_), absoluteBound_);
        const __m128i upperSample = _mm_cvttps_epi32(upper);
        const __m128i lowerSample = _mm_cvttps_epi32(lower);
        const __m128 finite = _mm_cmplt_ps(x, _mm_set1_ps(std::numeric_limits<float>::infinity()));
        const __m128 decided =
            _mm_and_ps(_mm_and_ps(finite, _mm_cmplt_ps(upper, _mm_set1_ps(32768.0f))),
                       _mm_castsi128_ps(_mm_cmpeq_epi32(upperSample, lowerSample)));
        if (_mm_movemask_ps(decided) != 0xF) {
            PaintPair(low, pixels);
            PaintPair(high, pixels + 2);
            return;
        }
        StoreGreyFour(upperSample, pixels);
    }

    double peak_;
    __m128d top_;
    __m128d divisor_;
    ScaledLogEstimate estimate_;
    __m128 upperFactor_;
    __m128 lowerFactor_;
    __m128 absoluteBound_;
};
#endif

// The largest PowerPlusOne of count coefficients and `largest`; _mm_max_pd(x, largest) is exactly
// x > largest ? x : largest, the comparison of the scalar loop.
inline double LargestPowerPlusOne(const fftw_complex* coefficients, int32_t count, double largest) {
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

inline void PaintSpectrumRow(const fftw_complex* coefficients, YcPixel* pixels, int32_t first,
                             int32_t end, double peak) {
#if FFT_FILTER_SSE2
    SpectrumRowPainter(peak).Paint(coefficients, pixels, first, end);
#else
    for (int32_t column = first; column < end; ++column) {
        pixels[column] = YcPixel{PaintedSample(coefficients[column], peak), 0, 0};
    }
#endif
}

}  // namespace filter
