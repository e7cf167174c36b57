// SPDX-License-Identifier: GPL-2.0-or-later
// Conversion of a computed value to a stored 16-bit sample.
#pragma once

#include <cstdint>

#include "filter/simd.h"

namespace filter {

// Truncates toward zero to int32 and keeps the low 16 bits (so 32768.0 is
// stored as -32768). NaN, infinities and values whose truncation leaves the
// int32 range give 0, which is also what x86's truncating conversion leaves
// in the low 16 bits; checking the range first keeps the C++ defined.
constexpr int16_t ToSample(double value) {
    if (!(value > -2147483649.0 && value < 2147483648.0)) {
        return 0;
    }
    return static_cast<int16_t>(static_cast<int32_t>(value));
}

#if FFT_FILTER_SSE2
struct SamplePair {
    int16_t first;
    int16_t second;
};

// ToSample of both lanes, without a branch: cvttpd2dq truncates, and gives
// 0x80000000 for NaN and for everything beyond int32, whose low 16 bits are
// the 0 that ToSample gives there.
inline SamplePair ToSamplePair(__m128d values) {
    const __m128i truncated = _mm_cvttpd_epi32(values);
    return SamplePair{static_cast<int16_t>(_mm_cvtsi128_si32(truncated)),
                      static_cast<int16_t>(_mm_extract_epi16(truncated, 2))};
}
#endif

}  // namespace filter
