// Conversion of a computed value to a stored 16-bit sample.
#pragma once

#include <cstdint>

namespace fft_filter {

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

}  // namespace fft_filter
