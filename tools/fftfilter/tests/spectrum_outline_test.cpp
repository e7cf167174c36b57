// SPDX-License-Identifier: GPL-2.0-or-later
// The band outlines of --peaks-picture on frames of odd and even sizes:
// each outline is the box one pixel around a run of a band's bins that lie
// side by side on the centred display, which wraps between the highest
// negative and the highest positive frequency (on odd sizes not at W / 2).
// The runs are found here from where BinPosition puts each bin, not from
// the picture's own seam.
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "filter/band.h"
#include "peaks/peak_finder.h"
#include "tools/fftfilter/spectrum_picture.h"

namespace {

using fftfilter::BinPosition;

struct Size {
    int32_t width, height;
};

// Runs of a set of indices that are neighbours both as indices (a band
// does not wrap around the frame) and on the display: the first and last
// display offset (from the picture's top-left bin) of each.
std::vector<std::pair<int, int>> DisplayRuns(const std::set<int32_t>& indices, bool columns,
                                             Size size, int scale) {
    std::vector<std::pair<int, int>> runs;
    int32_t previous = -2;
    for (const int32_t index : indices) {
        const cv::Point at = columns ? BinPosition(index, 0, size.width, size.height)
                                     : BinPosition(0, index, size.width, size.height);
        const int offset = columns ? at.x : at.y;
        if (index == previous + 1 && offset == runs.back().second + scale) {
            runs.back().second = offset;
        } else {
            runs.emplace_back(offset, offset);
        }
        previous = index;
    }
    return runs;
}

// The outlines of the bins columns x rows, one pixel around each run.
void DrawOutlines(cv::Mat& mask, const std::set<int32_t>& columns, const std::set<int32_t>& rows,
                  Size size, int scale) {
    for (const auto& [left, right] : DisplayRuns(columns, true, size, scale)) {
        for (const auto& [top, bottom] : DisplayRuns(rows, false, size, scale)) {
            cv::rectangle(mask, cv::Point(left - 1, top - 1),
                          cv::Point(right + scale, bottom + scale), cv::Scalar(255), 1);
        }
    }
}

std::set<int32_t> Indices(int32_t first, int32_t end) {
    std::set<int32_t> indices;
    for (int32_t index = first; index < end; ++index) indices.insert(index);
    return indices;
}

std::set<int32_t> Conjugates(const std::set<int32_t>& indices, int32_t size) {
    std::set<int32_t> conjugates;
    for (const int32_t index : indices) conjugates.insert((size - index) % size);
    return conjugates;
}

// The pixels that differ between two pictures, as a mask.
cv::Mat Differing(const cv::Mat& before, const cv::Mat& after) {
    cv::Mat differ;
    cv::compare(before, after, differ, cv::CMP_NE);
    cv::Mat channels[3];
    cv::split(differ, channels);
    return channels[0] | channels[1] | channels[2];
}

bool SameMask(const cv::Mat& a, const cv::Mat& b) { return cv::countNonZero(a != b) == 0; }

TEST(SpectrumOutline, ZeroFrequencyInTheMiddleOnOddSizes) {
    for (const Size size : {Size{41, 25}, Size{7, 5}, Size{40, 25}, Size{41, 24}}) {
        for (const bool columns : {true, false}) {
            const int32_t length = columns ? size.width : size.height;
            const auto offset = [&](int32_t index) {
                const cv::Point at = columns ? BinPosition(index, 0, size.width, size.height)
                                             : BinPosition(0, index, size.width, size.height);
                return columns ? at.x : at.y;
            };
            int before = 0, after = 0;
            for (int32_t index = 1; index < length; ++index) {
                (offset(index) < offset(0) ? before : after) += 1;
            }
            // Odd: as many on each side; even: the highest one on the left.
            EXPECT_EQ(before, length / 2) << size.width << " x " << size.height;
            EXPECT_EQ(after, (length - 1) / 2) << size.width << " x " << size.height;
        }
    }
}

TEST(SpectrumOutline, BandsAndMirrorsAcrossTheWrapOnOddAndEvenSizes) {
    const Size sizes[] = {{41, 25}, {39, 23}, {41, 24}, {40, 25}, {7, 5}};
    for (const Size size : sizes) {
        const int32_t w = size.width, h = size.height;
        const int scale = BinPosition(1, 0, w, h).x - BinPosition(0, 0, w, h).x;
        peaks::SpectrumMagnitudes spectrum(w, h);
        std::vector<double> luma(std::size_t(w) * h);
        for (std::size_t k = 0; k < luma.size(); ++k) luma[k] = double((k * 7919) % 4096);
        spectrum.Add(luma);
        const cv::Mat plain = fftfilter::DrawSpectrumPicture(spectrum, {}, {});
        // Across the wrap in x, in y and in both; at the zero frequency;
        // on the last column and row; the whole frame; past its edges.
        const filter::BandRect bands[] = {
            {w / 2 - 2, 1, w / 2 + 3, 3},
            {1, h / 2 - 1, 3, h / 2 + 2},
            {w / 2, h / 2, w / 2 + 2, h / 2 + 2},
            {0, 0, 2, 1},
            {w - 1, h - 2, w, h},
            {0, 0, w, h},
            {-3, -2, 2, h + 5},
        };
        for (const filter::BandRect& band : bands) {
            SCOPED_TRACE(testing::Message()
                         << w << " x " << h << ", band " << band.left << ".." << band.right << " x "
                         << band.top << ".." << band.bottom);
            const filter::BandRect cut = filter::ClampBand(band, w, h);
            const std::set<int32_t> columns = Indices(cut.left, cut.right);
            const std::set<int32_t> rows = Indices(cut.top, cut.bottom);

            const cv::Mat outlined = fftfilter::DrawSpectrumPicture(spectrum, {}, {{band}, false});
            cv::Mat expected = cv::Mat::zeros(plain.size(), CV_8U);
            DrawOutlines(expected, columns, rows, size, scale);
            EXPECT_TRUE(SameMask(Differing(plain, outlined), expected));

            // The mirror goes beneath the band's own outline.
            const cv::Mat mirrored = fftfilter::DrawSpectrumPicture(spectrum, {}, {{band}, true});
            cv::Mat mirror = cv::Mat::zeros(plain.size(), CV_8U);
            DrawOutlines(mirror, Conjugates(columns, w), Conjugates(rows, h), size, scale);
            mirror.setTo(0, expected);
            EXPECT_TRUE(SameMask(Differing(outlined, mirrored), mirror));
        }
    }
}

}  // namespace
