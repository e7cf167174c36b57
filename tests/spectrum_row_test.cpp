// SPDX-License-Identifier: GPL-2.0-or-later
// The spectrum row's four-at-a-time path decides most samples from a
// single-precision estimate; every sample must still be the one the direct
// double-precision formula gives, above all where the painted value lies a
// hair from an integer.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "filter/spectrum_row.h"
#include "testkit/yc_pixel.h"

namespace {

using filter::PaintedSample;
using filter::PaintSpectrumRow;

struct Coefficient {
    double re, im;
};

// A coefficient whose painted value, before truncation, is `value`
// (through a long double inverse of the formula), moved by `ulps`.
Coefficient PaintingTo(long double value, double peak, int ulps, bool imaginary) {
    const long double x = std::exp(value * peak / 4096.9L);
    double magnitude = static_cast<double>(std::sqrt(x - 1));
    for (int i = 0; i < std::abs(ulps); ++i)
        magnitude = std::nextafter(magnitude, ulps > 0 ? 1e300 : 0.0);
    return imaginary ? Coefficient{0.0, magnitude} : Coefficient{magnitude, 0.0};
}

std::vector<Coefficient> Row(double peak, std::mt19937_64& random) {
    std::vector<Coefficient> row;
    std::uniform_real_distribution<double> exponent(-3.0, 45.0);
    std::uniform_int_distribution<int> sample(0, 5000);
    std::uniform_int_distribution<int> ulps(-3, 3);
    for (int i = 0; i < 4000; ++i) {
        const double sign = i % 2 == 0 ? 1.0 : -1.0;
        row.push_back({sign * std::exp2(exponent(random)), std::exp2(exponent(random)) * -sign});
        // On and around an integer painted value, and just below the next.
        const int n = sample(random);
        row.push_back(PaintingTo(n, peak, ulps(random), i % 3 == 0));
        row.push_back(PaintingTo(n + 1.0L - 1e-9L, peak, ulps(random), i % 3 == 1));
    }
    const double kInf = std::numeric_limits<double>::infinity();
    for (Coefficient odd : {Coefficient{0.0, 0.0}, Coefficient{kInf, 0.0}, Coefficient{0.0, -kInf},
                            Coefficient{std::nan(""), 1.0}, Coefficient{1e20, 1e20},
                            Coefficient{1e200, 0.0}, Coefficient{1e-300, 0.0}}) {
        row.insert(row.begin() + static_cast<std::ptrdiff_t>(row.size() / 3), odd);
        row.push_back(odd);
    }
    row.push_back({3.0, 4.0});  // a length that leaves a pair and a single after the fours
    return row;
}

TEST(SpectrumRow, EverySampleIsTheDirectFormulasOne) {
    std::mt19937_64 random(17);
    // A typical peak, small and tiny ones (huge scales), and a large one.
    for (const double peak : {41.3, 22.0, 1.0, 1e-3, 1e-12, 700.0}) {
        const std::vector<Coefficient> row = Row(peak, random);
        std::vector<fftw_complex> coefficients(row.size());
        for (std::size_t i = 0; i < row.size(); ++i) {
            coefficients[i][0] = row[i].re;
            coefficients[i][1] = row[i].im;
        }
        const int32_t count = static_cast<int32_t>(row.size());
        for (const int32_t first : {0, 1, 3}) {
            std::vector<YcPixel> pixels(row.size() + 1, YcPixel{-7, 5, 6});
            PaintSpectrumRow(coefficients.data(), pixels.data(), first, count, peak);
            const YcPixel& after = pixels[row.size()];
            ASSERT_EQ(after, (YcPixel{-7, 5, 6}));
            for (int32_t column = 0; column < count; ++column) {
                const int16_t expected =
                    column < first ? int16_t{-7} : PaintedSample(coefficients[column], peak);
                ASSERT_EQ(pixels[column].luma, expected)
                    << "peak " << peak << ", column " << column << ": " << row[column].re << " "
                    << row[column].im;
                // Painted pixels are grey; the ones before `first` untouched.
                const int16_t chroma1 = column < first ? int16_t{5} : int16_t{0};
                const int16_t chroma2 = column < first ? int16_t{6} : int16_t{0};
                ASSERT_TRUE(pixels[column].chroma1 == chroma1 && pixels[column].chroma2 == chroma2);
            }
        }
    }
}

#if FFT_FILTER_SSE2
// The estimate's bound, which the row's decisions rest on, over floats from
// 1 up (every 509th one, and every one just above 1) and over scales from
// those of tiny peaks to those of large ones.
TEST(SpectrumRow, LogEstimateStaysWithinItsBound) {
    for (const float scale : {1.0f, 101.6f, 4096.9f, 5.85f, 4.1e6f, 1e-3f}) {
        const filter::ScaledLogEstimate estimate(scale);
        auto check = [&](uint32_t firstBits) {
            uint32_t bits[4];
            float x[4];
            for (uint32_t i = 0; i < 4; ++i)
                bits[i] = std::min<uint32_t>(firstBits + i, 0x7F7FFFFF);
            std::memcpy(x, bits, sizeof x);
            float value[4];
            _mm_storeu_ps(value, estimate(_mm_loadu_ps(x)));
            for (int i = 0; i < 4; ++i) {
                const long double exact = scale * std::log(static_cast<long double>(x[i]));
                ASSERT_LE(std::fabs(value[i] - exact), filter::kEstimateRelativeError * exact)
                    << "x " << x[i] << ", scale " << scale;
            }
        };
        for (uint32_t bits = 0x3F800000; bits < 0x7F800000; bits += 509 * 4) check(bits);
        for (uint32_t bits = 0x3F800000; bits < 0x3F800000 + (1u << 16); bits += 4) check(bits);
    }
}
#endif

}  // namespace
