// SPDX-License-Identifier: GPL-2.0-or-later
// The sample conversion on values no frame reaches easily, and the proof
// that the branch-free SSE2 conversion the output passes use is the same.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>

#include <gtest/gtest.h>

#include "filter/to_sample.h"

namespace {

using filter::ToSample;

constexpr double kInf = std::numeric_limits<double>::infinity();

const struct {
    double value;
    int16_t sample;
} kCases[] = {
    {2.9, 2},
    {-2.9, -2},
    {0.5, 0},
    {-0.5, 0},
    {-0.0, 0},
    {4096.0, 4096},
    {32767.99, 32767},
    {32768.0, -32768},
    {65536.0, 0},
    {65537.5, 1},
    {-65536.5, 0},
    {-32769.0, 32767},
    {2147483647.0, -1},
    {2147483647.9, -1},
    {2147483647.9999998, -1},  // the largest double below 2^31
    {2147483648.0, 0},         // beyond int32
    {-2147483648.0, 0},        // INT_MIN, low 16 bits 0
    {-2147483648.5, 0},        // truncates to INT_MIN
    {-2147483648.9999995, 0},  // the smallest double that still truncates into int32
    {-2147483647.0, 1},
    {-2147483647.5, 1},
    {-2147483649.0, 0},
    {4294967301.0, 0},  // a 64-bit conversion would keep 5
    {-4294967301.0, 0},
    {1e300, 0},
    {-1e300, 0},
    {kInf, 0},
    {-kInf, 0},
    {std::numeric_limits<double>::quiet_NaN(), 0},
    {-std::numeric_limits<double>::quiet_NaN(), 0},
    {std::numeric_limits<double>::denorm_min(), 0},
    {-std::numeric_limits<double>::denorm_min(), 0},
    {std::numeric_limits<double>::min(), 0},
};

TEST(ToSample, TruncatesAndKeepsLow16Bits) {
    for (const auto& c : kCases) EXPECT_EQ(ToSample(c.value), c.sample) << c.value;
}

#if FFT_FILTER_SSE2
using filter::ToSamplePair;

// Both lanes, each with another value beside it.
void ExpectPairMatches(double first, double second) {
    const filter::SamplePair pair = ToSamplePair(_mm_set_pd(second, first));
    EXPECT_EQ(pair.first, ToSample(first)) << first << " beside " << second;
    EXPECT_EQ(pair.second, ToSample(second)) << second << " beside " << first;
}

TEST(ToSample, Sse2TruncationIsTheSameOnTheEdgeValues) {
    for (const auto& a : kCases) {
        for (const auto& b : kCases) ExpectPairMatches(a.value, b.value);
    }
}

// Every exponent, both signs, and the neighbours of each integer near the
// int32 and int16 boundaries.
TEST(ToSample, Sse2TruncationIsTheSameOverAllMagnitudes) {
    std::mt19937_64 random(5);
    for (int i = 0; i < 200000; ++i) {
        const uint64_t bits = random();
        double value;
        std::memcpy(&value, &bits, sizeof value);
        ExpectPairMatches(value, -value);
    }
    for (double edge : {2147483648.0, 2147483647.0, 32768.0, 65536.0, 1.0, 0.0}) {
        double up = edge;
        double down = -edge;
        for (int step = 0; step < 64; ++step) {
            ExpectPairMatches(up, down);
            ExpectPairMatches(-up, -down);
            up = std::nextafter(up, kInf);
            down = std::nextafter(down, -kInf);
        }
    }
}
#endif

}  // namespace
