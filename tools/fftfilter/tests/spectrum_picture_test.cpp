// SPDX-License-Identifier: GPL-2.0-or-later
// The spectrum picture of a small synthetic frame: the zero frequency in
// the middle, a grating's two bins white where BinPosition puts them, and
// what the circles and the outlines change lying around the right bins.
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "filter/band.h"
#include "filter/band_set.h"
#include "peaks/peak_finder.h"
#include "tools/fftfilter/spectrum_picture.h"

namespace {

using fftfilter::BinPosition;
using fftfilter::DrawSpectrumPicture;
using fftfilter::OutlinedBands;

// 40 x 24 is drawn 12 times larger: bins are squares, easy to find.
constexpr int32_t kWidth = 40, kHeight = 24;

peaks::SpectrumMagnitudes GratingSpectrum(int32_t fx, int32_t fy) {
    std::vector<double> luma(kWidth * kHeight);
    std::mt19937 random(17);
    std::uniform_real_distribution<double> noise(-40, 40);
    for (int32_t r = 0; r < kHeight; ++r)
        for (int32_t c = 0; c < kWidth; ++c)
            luma[r * kWidth + c] =
                2000 + noise(random) +
                300 * std::cos(2 * std::numbers::pi *
                               (double(fx) * c / kWidth + double(fy) * r / kHeight));
    peaks::SpectrumMagnitudes spectrum(kWidth, kHeight);
    spectrum.Add(luma);
    return spectrum;
}

int Scale() { return BinPosition(1, 0, kWidth, kHeight).x - BinPosition(0, 0, kWidth, kHeight).x; }

bool IsWhite(const cv::Mat& picture, cv::Point at) {
    const cv::Mat block = picture(cv::Rect(at, cv::Size(Scale(), Scale())));
    return cv::countNonZero(block.reshape(1) != 255) == 0;
}

// The bounding box of the pixels that differ between two pictures.
cv::Rect Changed(const cv::Mat& before, const cv::Mat& after) {
    cv::Mat differ;
    cv::compare(before.reshape(1), after.reshape(1), differ, cv::CMP_NE);
    std::vector<cv::Point> points;
    cv::findNonZero(differ, points);
    for (cv::Point& point : points) point.x /= 3;  // back to pixels from samples
    return points.empty() ? cv::Rect() : cv::boundingRect(points);
}

// Every pixel of bins [left, right) x [top, bottom) lies in the box.
bool Encloses(cv::Rect box, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    const cv::Point first = BinPosition(left, top, kWidth, kHeight);
    const cv::Point last = BinPosition(right - 1, bottom - 1, kWidth, kHeight);
    return box.contains(first) && box.contains(last + cv::Point(Scale() - 1, Scale() - 1));
}

TEST(SpectrumPicture, ZeroFrequencyInTheMiddle) {
    EXPECT_GE(Scale(), 2);
    int minimum = INT32_MAX;
    for (int32_t x = 0; x < kWidth; ++x)
        minimum = std::min(minimum, BinPosition(x, 0, kWidth, kHeight).x);
    // Negative frequencies to the left, the highest (x = W / 2) at the edge.
    EXPECT_EQ(BinPosition(kWidth / 2, 0, kWidth, kHeight).x, minimum);
    EXPECT_EQ(BinPosition(0, 0, kWidth, kHeight).x - minimum, kWidth / 2 * Scale());
    EXPECT_EQ(BinPosition(kWidth - 1, 0, kWidth, kHeight).x,
              BinPosition(0, 0, kWidth, kHeight).x - Scale());
    EXPECT_EQ(BinPosition(0, kHeight - 1, kWidth, kHeight).y,
              BinPosition(0, 0, kWidth, kHeight).y - Scale());
}

TEST(SpectrumPicture, GratingWhiteOnItsBinsAndCircled) {
    const auto spectrum = GratingSpectrum(7, -5);  // bins (7, 19) and (33, 5)
    const cv::Mat plain = DrawSpectrumPicture(spectrum, {}, {});
    EXPECT_TRUE(IsWhite(plain, BinPosition(7, 19, kWidth, kHeight)));
    EXPECT_TRUE(IsWhite(plain, BinPosition(33, 5, kWidth, kHeight)));
    EXPECT_FALSE(IsWhite(plain, BinPosition(7, 5, kWidth, kHeight)));
    EXPECT_FALSE(IsWhite(plain, BinPosition(12, 19, kWidth, kHeight)));

    const auto peaks = peaks::FindPeaks(spectrum, {});
    ASSERT_EQ(peaks.size(), 1u);
    const cv::Rect circles = Changed(plain, DrawSpectrumPicture(spectrum, peaks, {}));
    EXPECT_TRUE(Encloses(circles, 7, 19, 8, 20));
    EXPECT_TRUE(Encloses(circles, 33, 5, 34, 6));
}

TEST(SpectrumPicture, BandAndItsMirrorOutlined) {
    const auto spectrum = GratingSpectrum(7, -5);
    const cv::Mat plain = DrawSpectrumPicture(spectrum, {}, {});
    OutlinedBands outlined{{filter::BandRect{5, 17, 9, 21}}, false};  // columns 5..8, rows 17..20
    const cv::Mat band = DrawSpectrumPicture(spectrum, {}, outlined);
    const cv::Rect box = Changed(plain, band);
    EXPECT_TRUE(Encloses(box, 5, 17, 9, 21));
    EXPECT_FALSE(Encloses(box, 4, 17, 9, 21));
    outlined.mirror = true;
    // Columns [5, 9) mirror to [32, 36), rows [17, 21) to [4, 8).
    const cv::Rect mirror = Changed(band, DrawSpectrumPicture(spectrum, {}, outlined));
    EXPECT_TRUE(Encloses(mirror, 32, 4, 36, 8));
    EXPECT_FALSE(Encloses(mirror, 31, 4, 36, 8));
}

TEST(SpectrumPicture, MirroredBandKeepsColumnZeroAtZero) {
    // Columns [0, 3) are 0, 1, 2; their conjugates 0, 39, 38.
    const auto mirrored = filter::MirroredBand(filter::BandRect{0, 4, 3, 6}, kWidth, kHeight);
    ASSERT_EQ(mirrored.size(), 2u);
    EXPECT_EQ(mirrored[0], (filter::BandRect{0, 19, 1, 21}));
    EXPECT_EQ(mirrored[1], (filter::BandRect{38, 19, 40, 21}));
}

}  // namespace
