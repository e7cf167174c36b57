// SPDX-License-Identifier: GPL-2.0-or-later
// The natural logarithm of the spectrum display, the module's own: the
// C library's log is x87 code on 32-bit Windows, whose last bits follow the
// host's x87 precision setting, and one logarithm per coefficient must be
// cheap beside the transform. SSE2 takes two values at a time; the portable
// form does the same operations in the same order and gives the same bits.
//
// The method: x = 2^k * m with m in [sqrt(2)/2, sqrt(2)), f = m - 1,
// s = f / (2 + f), and ln(m) = f - f^2/2 + s (f^2/2 + R(s^2)) with a
// minimax polynomial R; ln 2 is split in two so that k ln 2 adds no
// rounding. The error stays below one ulp.
//
// Domain: positive normal x (the display's x is at least 1), +inf and NaN,
// which come back unchanged. Zero, negative and subnormal x are outside it.
#pragma once

#include <bit>
#include <cstdint>
#include <limits>

#include "filter/simd.h"

namespace filter {
namespace log_detail {

inline constexpr double kLn2High = 6.93147180369123816490e-01;  // 0x3FE62E42FEE00000
inline constexpr double kLn2Low = 1.90821492927058770002e-10;   // 0x3DEA39EF35793C76
inline constexpr double kR1 = 6.666666666666735130e-01;
inline constexpr double kR2 = 3.999999999940941908e-01;
inline constexpr double kR3 = 2.857142874366239149e-01;
inline constexpr double kR4 = 2.222219843214978396e-01;
inline constexpr double kR5 = 1.818357216161805012e-01;
inline constexpr double kR6 = 1.531383769920937332e-01;
inline constexpr double kR7 = 1.479819860511658591e-01;

// Adding kShift to the bits carries into the exponent exactly when the
// mantissa is at least sqrt(2); the mantissa is then rebuilt around
// sqrt(2)/2 (high word 0x3FE6A09E).
inline constexpr uint64_t kShift = uint64_t{0x3FF00000 - 0x3FE6A09E} << 32;
inline constexpr uint64_t kMantissaBits = 0x000FFFFFFFFFFFFF;
inline constexpr uint64_t kReducedBase = uint64_t{0x3FE6A09E} << 32;
inline constexpr int32_t kExponentBias = 1023;

}  // namespace log_detail

inline double LogPortable(double x) {
    using namespace log_detail;
    if (!(x < std::numeric_limits<double>::infinity())) {
        return x;
    }
    const uint64_t bits = std::bit_cast<uint64_t>(x) + kShift;
    const double k = static_cast<int32_t>(bits >> 52) - kExponentBias;
    const double f = std::bit_cast<double>((bits & kMantissaBits) + kReducedBase) - 1.0;
    const double halfSquare = 0.5 * f * f;
    const double s = f / (2.0 + f);
    const double z = s * s;
    const double w = z * z;
    const double odd = w * (kR2 + w * (kR4 + w * kR6));
    const double even = z * (kR1 + w * (kR3 + w * (kR5 + w * kR7)));
    const double r = even + odd;
    return s * (halfSquare + r) + k * kLn2Low - halfSquare + f + k * kLn2High;
}

#if FFT_FILTER_SSE2
inline __m128d LogPair(__m128d x) {
    using namespace log_detail;
    const __m128i bits = _mm_add_epi64(_mm_castpd_si128(x), _mm_set1_epi64x(kShift));
    // The exponents lie in the low 32 bits of each 64-bit lane.
    const __m128i exponents = _mm_shuffle_epi32(_mm_srli_epi64(bits, 52), _MM_SHUFFLE(3, 1, 2, 0));
    const __m128d k = _mm_sub_pd(_mm_cvtepi32_pd(exponents), _mm_set1_pd(kExponentBias));
    const __m128i reduced = _mm_add_epi64(_mm_and_si128(bits, _mm_set1_epi64x(kMantissaBits)),
                                          _mm_set1_epi64x(kReducedBase));
    const __m128d f = _mm_sub_pd(_mm_castsi128_pd(reduced), _mm_set1_pd(1.0));
    const __m128d halfSquare = _mm_mul_pd(_mm_mul_pd(_mm_set1_pd(0.5), f), f);
    const __m128d s = _mm_div_pd(f, _mm_add_pd(_mm_set1_pd(2.0), f));
    const __m128d z = _mm_mul_pd(s, s);
    const __m128d w = _mm_mul_pd(z, z);
    auto step = [&](double coefficient, __m128d rest) {
        return _mm_add_pd(_mm_set1_pd(coefficient), _mm_mul_pd(w, rest));
    };
    const __m128d odd = _mm_mul_pd(w, step(kR2, step(kR4, _mm_set1_pd(kR6))));
    const __m128d even = _mm_mul_pd(z, step(kR1, step(kR3, step(kR5, _mm_set1_pd(kR7)))));
    const __m128d r = _mm_add_pd(even, odd);
    __m128d result =
        _mm_add_pd(_mm_mul_pd(s, _mm_add_pd(halfSquare, r)), _mm_mul_pd(k, _mm_set1_pd(kLn2Low)));
    result = _mm_add_pd(_mm_add_pd(_mm_sub_pd(result, halfSquare), f),
                        _mm_mul_pd(k, _mm_set1_pd(kLn2High)));
    const __m128d finite = _mm_cmplt_pd(x, _mm_set1_pd(std::numeric_limits<double>::infinity()));
    return _mm_or_pd(_mm_and_pd(finite, result), _mm_andnot_pd(finite, x));
}
#endif

#if FFT_FILTER_SSE2
// A single-precision estimate of scale * ln x, four at a time, for finite
// x >= 1 (other lanes give garbage): the same reduction, then ln m =
// 2 atanh(s) as its series to s^7, with the scale folded into the
// constants. Its error, checked by the tests over the float range from 1
// up and for scales from 1e-3 to 1e7, stays below
// kEstimateRelativeError * scale * ln x. It only ever decides a painted
// sample where that sample is provably the one the double-precision Log
// gives (see the spectrum row).
inline constexpr float kEstimateRelativeError = 0x1p-21f;

class ScaledLogEstimate {
public:
    explicit ScaledLogEstimate(float scale)
        : ln2_(_mm_set1_ps(0.693147180559945f * scale)),
          c0_(_mm_set1_ps(2.0f * scale)),
          c1_(_mm_set1_ps(2.0f / 3 * scale)),
          c2_(_mm_set1_ps(2.0f / 5 * scale)),
          c3_(_mm_set1_ps(2.0f / 7 * scale)) {}

    __m128 operator()(__m128 x) const {
        constexpr int32_t kHalfSqrt2 = 0x3F3504F3;
        const __m128i bits =
            _mm_add_epi32(_mm_castps_si128(x), _mm_set1_epi32(0x3F800000 - kHalfSqrt2));
        const __m128 k = _mm_sub_ps(_mm_cvtepi32_ps(_mm_srli_epi32(bits, 23)), _mm_set1_ps(127.0f));
        const __m128i reduced = _mm_add_epi32(_mm_and_si128(bits, _mm_set1_epi32(0x007FFFFF)),
                                              _mm_set1_epi32(kHalfSqrt2));
        const __m128 f = _mm_sub_ps(_mm_castsi128_ps(reduced), _mm_set1_ps(1.0f));
        const __m128 s = _mm_div_ps(f, _mm_add_ps(_mm_set1_ps(2.0f), f));
        const __m128 z = _mm_mul_ps(s, s);
        // Two halves evaluated side by side: a shorter chain of dependent steps.
        const __m128 series =
            _mm_add_ps(_mm_add_ps(c0_, _mm_mul_ps(z, c1_)),
                       _mm_mul_ps(_mm_mul_ps(z, z), _mm_add_ps(c2_, _mm_mul_ps(z, c3_))));
        return _mm_add_ps(_mm_mul_ps(k, ln2_), _mm_mul_ps(s, series));
    }

private:
    __m128 ln2_;
    __m128 c0_;
    __m128 c1_;
    __m128 c2_;
    __m128 c3_;
};
#endif

// The one logarithm of the module, for single values too.
inline double Log(double x) {
#if FFT_FILTER_SSE2
    return _mm_cvtsd_f64(LogPair(_mm_set1_pd(x)));
#else
    return LogPortable(x);
#endif
}

}  // namespace filter
