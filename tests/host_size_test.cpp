// SPDX-License-Identifier: GPL-2.0-or-later
// Frames of the sizes hosts send, against a second model of the filter:
// FFTW's transforms called here directly, and the band, the stretch and
// the display written out as their formulas read, in double precision.
//
// Tolerance: FFTW's error is bounded in norm, ||computed - exact|| <=
// g ||exact|| with g = 8 eps (log2 N + 1) (generous for its algorithms,
// prime sizes included). So every coefficient of the forward transform is
// within g sqrt(N) ||luma|| of the exact one, and every real part after
// the mask and the inverse transform within N g ||luma|| (2 + g). The
// module and this model each stray so far, so their values may differ by
// twice that; a sample may flip only where a value lies that close to an
// integer.
#include <cmath>
#include <cstddef>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <fftw3.h>
#include <gtest/gtest.h>

#include "expect_output.h"
#include "frame_fill.h"
#include "testkit/module_frame.h"

namespace {

using tests::reference::ExpectedSample;

constexpr double kEpsilon = std::numeric_limits<double>::epsilon();

struct FreeWithFftw {
    void operator()(fftw_complex* buffer) const { fftw_free(buffer); }
};
using ComplexBuffer = std::unique_ptr<fftw_complex[], FreeWithFftw>;

ComplexBuffer Allocate(std::size_t count) {
    return ComplexBuffer(static_cast<fftw_complex*>(fftw_malloc(count * sizeof(fftw_complex))));
}

void Transform(fftw_complex* in, fftw_complex* out, int32_t width, int32_t height, int sign) {
    fftw_plan plan = fftw_plan_dft_2d(height, width, in, out, sign, FFTW_ESTIMATE);
    ASSERT_NE(plan, nullptr);
    fftw_execute(plan);
    fftw_destroy_plan(plan);
}

bool Inside(const tests::reference::Rect& band, int32_t row, int32_t column) {
    return column >= band.left && column < band.right && row >= band.top && row < band.bottom;
}

class FftwModel {
public:
    FftwModel(const std::vector<int32_t>& luma, int32_t width, int32_t height,
              const testkit::CaseSettings& settings)
        : width_(width),
          height_(height),
          pixels_(double(width) * height),
          settings_(settings),
          band_(tests::reference::ClampedBand(settings, width, height)),
          spatial_(Allocate(luma.size())),
          spectrum_(Allocate(luma.size())) {
        double energy = 0;
        for (std::size_t i = 0; i < luma.size(); ++i) {
            spatial_[i][0] = luma[i];
            spatial_[i][1] = 0.0;
            energy += double(luma[i]) * luma[i];
        }
        const double growth = 8 * kEpsilon * (std::log2(pixels_) + 1);
        coefficientError_ = 2 * growth * std::sqrt(pixels_ * energy);
        realPartError_ = 2 * pixels_ * growth * std::sqrt(energy) * (2 + growth);
    }

    std::vector<ExpectedSample> Expected() {
        Transform(spatial_.get(), spectrum_.get(), width_, height_, FFTW_FORWARD);
        return settings_.spectrum ? Spectrum() : Filtered();
    }

private:
    std::vector<ExpectedSample> Filtered() {
        for (int32_t r = 0; r < height_; ++r) {
            for (int32_t c = 0; c < width_; ++c) {
                const bool inside = Inside(band_, r, c);
                if (settings_.highPass ? !inside : settings_.lowPass && inside) {
                    spectrum_[r * width_ + c][0] = 0.0;
                    spectrum_[r * width_ + c][1] = 0.0;
                }
            }
        }
        Transform(spectrum_.get(), spatial_.get(), width_, height_, FFTW_BACKWARD);
        const std::size_t count = std::size_t(width_) * height_;
        double offset = 0.0, scale = pixels_, error = realPartError_ / scale;
        if (settings_.highPass) {
            double lowest = pixels_, highest = 0.0;
            for (std::size_t i = 0; i < count; ++i) {
                if (lowest > spatial_[i][0]) lowest = spatial_[i][0];
                if (spatial_[i][0] > highest) highest = spatial_[i][0];
            }
            offset = lowest;
            scale = (highest - lowest) / 4096;
            // The value, the lowest and the highest each move by the error.
            error = 4 * realPartError_ / scale;
        }
        std::vector<ExpectedSample> out(count);
        for (std::size_t i = 0; i < count; ++i) {
            if (settings_.highPass && scale <= 4 * realPartError_) {
                out[i] = ExpectedSample{2048, 2049, false};  // only residue to stretch
                continue;
            }
            out[i].value = (spatial_[i][0] - offset) / scale;
            out[i].tolerance = error + 1e-9;
        }
        return out;
    }

    double Magnitude(const fftw_complex& value) const {
        return std::log(value[0] * value[0] + value[1] * value[1] + 1.0);
    }

    // |X|^2 moves by 2 |X| e + e^2 for an error e of X, its logarithm by
    // that over |X|^2 + 1; the logarithms and the sum round a few eps more.
    double MagnitudeError(const fftw_complex& value) const {
        const double e = coefficientError_;
        const double power = value[0] * value[0] + value[1] * value[1];
        return (2 * std::sqrt(power) * e + e * e) / (power + 1) +
               4 * kEpsilon * (Magnitude(value) + 1);
    }

    std::vector<ExpectedSample> Spectrum() const {
        double peak = 0.0, peakError = 0.0;
        for (int32_t r = 0; r < height_ / 2; ++r) {
            for (int32_t c = 0; c < width_ / 2; ++c) {
                const double m = Magnitude(spectrum_[r * width_ + c]);
                if (m > peak) {
                    peak = m;
                    peakError = MagnitudeError(spectrum_[r * width_ + c]);
                }
            }
        }
        std::vector<ExpectedSample> out(std::size_t(width_) * height_);
        for (int32_t r = 0; r < height_; ++r) {
            for (int32_t c = 0; c < width_; ++c) {
                ExpectedSample& sample = out[r * width_ + c];
                const bool inside = Inside(band_, r, c);
                const bool shown = settings_.highPass ? inside : !(settings_.lowPass && inside);
                if (!shown || peak == 0.0) {
                    sample.zero = true;
                    continue;
                }
                const fftw_complex& value = spectrum_[r * width_ + c];
                const double m = Magnitude(value);
                sample.value = m * 4096.9 / peak;
                sample.tolerance =
                    4096.9 * (MagnitudeError(value) / peak + m * peakError / (peak * peak)) +
                    4 * kEpsilon * sample.value + 1e-9;
            }
        }
        return out;
    }

    int32_t width_, height_;
    double pixels_;
    testkit::CaseSettings settings_;
    tests::reference::Rect band_;
    ComplexBuffer spatial_, spectrum_;
    double coefficientError_ = 0, realPartError_ = 0;
};

struct HostSize {
    int32_t width, height;
};

// NTSC DV, a prime size on both axes, and CIF.
const HostSize kHostSizes[] = {{720, 480}, {101, 67}, {352, 288}};
// Off, LowPass, HighPass, and the spectrum with each; colour off once.
const int kHostModes[] = {8, 10, 12, 1, 3, 5, 2};

// Band 0 is the host's default, around the zero frequency; band 1 lies in
// the middle of the spectrum, away from it.
testkit::CaseSettings HostBand(const HostSize& size, int band) {
    if (band == 0) return testkit::CaseSettings{};
    return testkit::CaseSettings{size.width / 2, size.height / 2, size.width / 5, size.height / 7};
}

class HostSizes : public testing::TestWithParam<std::tuple<HostSize, int, int>> {};

TEST_P(HostSizes, MatchFftwModelUpToTruncation) {
    const auto [size, band, combination] = GetParam();
    const testkit::CaseSettings settings = testkit::WithSwitches(HostBand(size, band), combination);
    std::mt19937 random(static_cast<unsigned>(size.width + combination));
    const std::vector<int32_t> luma = tests::RandomLuma(size.width, size.height, random);
    const std::vector<ExpectedSample> expected =
        FftwModel(luma, size.width, size.height, settings).Expected();

    testkit::ModuleFrame frame(size.width, size.height, size.width + 5);
    tests::FillFrame(frame, luma);
    testkit::AttachedValues values(settings);
    ASSERT_EQ(frame.Process(testkit::Table()), 1);
    tests::ExpectOutputMatches(frame, expected, settings);
}

std::string HostCaseName(const testing::TestParamInfo<HostSizes::ParamType>& info) {
    const auto [size, band, combination] = info.param;
    std::ostringstream name;
    name << size.width << "x" << size.height << "_band" << band << "_switches" << combination;
    return name.str();
}

INSTANTIATE_TEST_SUITE_P(EveryMode, HostSizes,
                         testing::Combine(testing::ValuesIn(kHostSizes), testing::Values(0, 1),
                                          testing::ValuesIn(kHostModes)),
                         HostCaseName);

}  // namespace
