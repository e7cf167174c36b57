// The sample conversion on values no frame reaches easily.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "filter/to_sample.h"

namespace {

using fft_filter::ToSample;

TEST(ToSample, TruncatesAndKeepsLow16Bits) {
    constexpr double kInf = std::numeric_limits<double>::infinity();
    const struct {
        double value;
        int16_t sample;
    } cases[] = {
        {2.9, 2},
        {-2.9, -2},
        {-0.5, 0},
        {-0.0, 0},
        {4096.0, 4096},
        {32767.99, 32767},
        {32768.0, -32768},
        {65537.5, 1},
        {-32769.0, 32767},
        {2147483647.0, -1},
        {2147483647.9, -1},
        {2147483648.0, 0},  // beyond int32
        {-2147483648.0, 0},  // INT_MIN, low 16 bits 0
        {-2147483648.9, 0},
        {-2147483647.0, 1},
        {-2147483649.0, 0},
        {4294967301.0, 0},  // a 64-bit conversion would keep 5
        {1e300, 0},
        {-1e300, 0},
        {kInf, 0},
        {-kInf, 0},
        {std::numeric_limits<double>::quiet_NaN(), 0},
        {std::numeric_limits<double>::denorm_min(), 0},
    };
    for (const auto& c : cases) EXPECT_EQ(ToSample(c.value), c.sample) << c.value;
}

}  // namespace
