// SPDX-License-Identifier: GPL-2.0-or-later
// The spectrum display's own logarithm over every input it can meet:
// x = re^2 + im^2 + 1 from 1 up to far beyond any transform of 16-bit luma,
// and +inf and NaN. Bound: within 1 ulp of the exact value (a long double
// logarithm, 11 bits more precise) and within 1 ulp of std::log.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "filter/fast_log.h"

namespace {

using filter::Log;
using filter::LogPortable;

constexpr double kInf = std::numeric_limits<double>::infinity();

// The spacing of doubles at `value`, a normal double.
long double UlpAt(double value) { return std::ldexp(1.0L, std::ilogb(value) - 52); }

std::vector<double> Inputs() {
    std::vector<double> inputs;
    std::mt19937_64 random(11);
    std::uniform_real_distribution<double> exponent(0.0, 100.0);
    std::uniform_int_distribution<uint64_t> atLeastOne(0x3FF0000000000000, 0x7FEFFFFFFFFFFFFF);
    std::uniform_int_distribution<int64_t> real(-(int64_t{1} << 43), int64_t{1} << 43);
    for (int i = 0; i < 200000; ++i) {
        inputs.push_back(std::exp2(exponent(random)));  // 1 to about 1e30, evenly in ln
        const uint64_t bits = atLeastOne(random);       // every finite x >= 1
        double x;
        std::memcpy(&x, &bits, sizeof x);
        inputs.push_back(x);
        const double re = static_cast<double>(real(random));
        const double im = static_cast<double>(real(random) >> (i % 44));
        inputs.push_back(re * re + im * im + 1.0);
    }
    // Just above 1, where the result is tiny and only relative accuracy counts.
    double x = 1.0;
    for (int i = 0; i < 2000; ++i) inputs.push_back(x = std::nextafter(x, kInf));
    for (double small = 1e-15; small < 1.0; small *= 1.7) inputs.push_back(1.0 + small);
    // Both sides of every power of 2 and of sqrt(2) times it, where the
    // reduction changes its exponent.
    for (double p = 1.0; p < 1e300; p *= 2.0) {
        for (double edge : {p, p * 1.4142135623730951}) {
            inputs.push_back(edge);
            inputs.push_back(std::nextafter(edge, 0.0));
            inputs.push_back(std::nextafter(edge, kInf));
        }
    }
    inputs.push_back(std::numeric_limits<double>::max());
    return inputs;
}

TEST(FastLog, WithinOneUlpOfExactAndOfStdLog) {
    long double worstExact = 0;
    long double worstStd = 0;
    for (const double x : Inputs()) {
        const double got = Log(x);
        const long double exact = std::log(static_cast<long double>(x));
        const double library = std::log(x);
        if (x == 1.0) {
            ASSERT_EQ(got, 0.0);
            continue;
        }
        const long double ulp = UlpAt(static_cast<double>(exact));
        worstExact = std::max(worstExact, std::fabs(got - exact) / ulp);
        worstStd = std::max(worstStd, std::fabs(static_cast<long double>(got) - library) / ulp);
        ASSERT_LE(std::fabs(got - exact), ulp) << "x = " << x;
        ASSERT_LE(std::fabs(static_cast<long double>(got) - library), ulp) << "x = " << x;
    }
    RecordProperty("worst_ulp_vs_exact", std::to_string(static_cast<double>(worstExact)));
    RecordProperty("worst_ulp_vs_std_log", std::to_string(static_cast<double>(worstStd)));
}

TEST(FastLog, ExactAndSpecialValues) {
    EXPECT_EQ(Log(1.0), 0.0);
    EXPECT_FALSE(std::signbit(Log(1.0)));
    EXPECT_EQ(Log(kInf), kInf);
    EXPECT_TRUE(std::isnan(Log(std::numeric_limits<double>::quiet_NaN())));
    EXPECT_EQ(LogPortable(kInf), kInf);
    EXPECT_TRUE(std::isnan(LogPortable(std::numeric_limits<double>::quiet_NaN())));
    EXPECT_NEAR(Log(std::numeric_limits<double>::max()), 709.782712893384, 1e-12);
}

#if FFT_FILTER_SSE2
// The SSE2 form and the portable one give the same bits, lane by lane,
// whatever stands in the other lane.
TEST(FastLog, Sse2AndPortableGiveTheSameBits) {
    const std::vector<double> inputs = Inputs();
    const double specials[] = {kInf, std::numeric_limits<double>::quiet_NaN(), 1.0};
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const double first = inputs[i];
        const double second = i % 100 == 0 ? specials[i / 100 % 3] : inputs[inputs.size() - 1 - i];
        double lanes[2];
        _mm_storeu_pd(lanes, filter::LogPair(_mm_set_pd(second, first)));
        const double expected[2] = {LogPortable(first), LogPortable(second)};
        ASSERT_EQ(std::memcmp(lanes, expected, sizeof lanes), 0) << first << ", " << second;
    }
}
#endif

}  // namespace
