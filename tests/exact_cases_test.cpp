// SPDX-License-Identifier: GPL-2.0-or-later
// Results that need no reference: the transform pair is exact on these
// frames, or the output is pinned by the stretch and the display's scale.
#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "expect_output.h"
#include "frame_fill.h"
#include "testkit/module_frame.h"

namespace {

using testkit::Table;
using tests::FillFrame;

struct FilterRun {
    testkit::ModuleFrame frame;
    int32_t result;
};

FilterRun Filter(int32_t width, int32_t height, const std::vector<int32_t>& luma,
                 const testkit::CaseSettings& settings) {
    FilterRun run{testkit::ModuleFrame(width, height, width + 2), 0};
    FillFrame(run.frame, luma);
    testkit::AttachedValues values(settings);
    run.result = run.frame.Process(Table());
    return run;
}

// HighPass with every coefficient in the band.
constexpr testkit::CaseSettings kWholeFrameHighPass{
    .x = 0, .y = 0, .width = 1000, .heigth = 1000, .highPass = true};

std::vector<int16_t> OutputLuma(FilterRun& run) {
    std::vector<int16_t> luma;
    for (int32_t r = 0; r < run.frame.height(); ++r)
        for (int32_t c = 0; c < run.frame.width(); ++c) luma.push_back(run.frame.target(r, c).luma);
    return luma;
}

// Sizes of 1, 2 and 4 need no rounding in either transform.
TEST(ExactCases, PowerOfTwoFramesUpToFourComeBackUnchanged) {
    std::mt19937 random(1);
    for (int32_t width : {1, 2, 4}) {
        for (int32_t height : {1, 2, 4}) {
            const auto luma = tests::RandomLuma(width, height, random, -32768, 32767);
            FilterRun run = Filter(width, height, luma, testkit::CaseSettings{});
            ASSERT_EQ(run.result, 1);
            const std::vector<int16_t> out = OutputLuma(run);
            for (std::size_t i = 0; i < luma.size(); ++i)
                EXPECT_EQ(out[i], luma[i]) << width << "x" << height << " pixel " << i;
        }
    }
}

// The smallest real part maps to 0 when it lies below N, where the stretch
// starts: a band without the zero frequency leaves a picture around 0.
TEST(ExactCases, HighPassMapsLargestToTopAndSmallestToZero) {
    std::mt19937 random(2);
    const testkit::CaseSettings settings{.x = 3, .y = 2, .width = 1, .heigth = 1, .highPass = true};
    for (auto [width, height] : {std::pair{9, 7}, {16, 16}, {5, 12}}) {
        const auto luma = tests::RandomLuma(width, height, random, 0, 4096);
        FilterRun run = Filter(width, height, luma, settings);
        ASSERT_EQ(run.result, 1);
        const std::vector<int16_t> out = OutputLuma(run);
        EXPECT_EQ(*std::max_element(out.begin(), out.end()), 4096) << width << "x" << height;
        EXPECT_EQ(*std::min_element(out.begin(), out.end()), 0) << width << "x" << height;
    }
}

// The stretch's range starts at luma 1 (N) and 0, so a picture running from
// 2 to 3 fills only the upper half of the scale.
TEST(ExactCases, StretchOfTwoToThreeStartsAtMiddle) {
    const testkit::CaseSettings settings = kWholeFrameHighPass;
    FilterRun run = Filter(2, 2, {2, 3, 3, 2}, settings);
    ASSERT_EQ(run.result, 1);
    EXPECT_EQ(OutputLuma(run), (std::vector<int16_t>{2048, 4096, 4096, 2048}));
}

// Real parts that are all negative leave the stretch's maximum at its
// start, 0.0, so luma 0 tops the scale and the largest luma stays below
// it. On 4 x 4 frames the transforms are exact (the real parts are 16 times
// the luma), so the result is the integer division of the stretch; the
// smallest luma, below N, maps to 0.
TEST(ExactCases, HighPassOfNegativeFramesStretchesUpToZero) {
    std::mt19937 random(5);
    for (auto [lowest, highest] : {std::pair{-3000, -1}, {-4096, -4000}, {-9, -2}}) {
        auto luma = tests::RandomLuma(4, 4, random, lowest, highest);
        luma[5] = lowest;  // pin both ends of the range
        luma[10] = highest;
        FilterRun run = Filter(4, 4, luma, kWholeFrameHighPass);
        ASSERT_EQ(run.result, 1);
        std::vector<int16_t> expected;
        for (int32_t value : luma) expected.push_back(int16_t(4096 * (value - lowest) / -lowest));
        EXPECT_EQ(OutputLuma(run), expected) << "luma " << lowest << ".." << highest;
        EXPECT_LT(expected[10], 4096);
    }
}

// The same on a size whose transforms round, with a band that keeps a few
// low frequencies besides the zero frequency (not mirrored, so the picture
// is complex and only its real part counts): the real parts stay negative.
TEST(ExactCases, HighPassOfNegativeFramesMatchesTheReference) {
    std::mt19937 random(6);
    const testkit::CaseSettings settings{.x = 0, .y = 0, .width = 2, .heigth = 2, .highPass = true};
    for (auto [width, height] : {std::pair{9, 7}, {5, 12}}) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        const auto luma = tests::RandomLuma(width, height, random, -4000, -3000);
        const auto expected = tests::reference::ExpectedLuma(luma, width, height, settings);
        FilterRun run = Filter(width, height, luma, settings);
        ASSERT_EQ(run.result, 1);
        tests::ExpectOutputMatches(run.frame, expected, settings);
        // The top of the scale is luma 0, far above the frame's largest.
        const std::vector<int16_t> out = OutputLuma(run);
        EXPECT_LT(*std::max_element(out.begin(), out.end()), 1024);
        EXPECT_EQ(*std::min_element(out.begin(), out.end()), 0);
    }
}

TEST(ExactCases, HighPassOfConstantFrames) {
    const testkit::CaseSettings settings = kWholeFrameHighPass;
    struct Case {
        int32_t width, height, luma;
        int16_t lowest, highest;
    };
    const Case cases[] = {
        {7, 7, 2, 4095, 4096}, {5, 3, 4096, 4095, 4096}, {16, 9, 37, 4095, 4096},
        {7, 7, 0, 0, 0},       {6, 5, -3, 0, 0},         {4, 2, 1, 0, 0},
        {1, 1, 1, 0, 0},       {2, 4, 1, 0, 0},          {1, 1, 5, 4096, 4096},
    };
    for (const Case& c : cases) {
        FilterRun run =
            Filter(c.width, c.height, std::vector<int32_t>(std::size_t(c.width) * c.height, c.luma),
                   settings);
        ASSERT_EQ(run.result, 1);
        for (int16_t value : OutputLuma(run)) {
            EXPECT_GE(value, c.lowest) << c.width << "x" << c.height << " luma " << c.luma;
            EXPECT_LE(value, c.highest) << c.width << "x" << c.height << " luma " << c.luma;
        }
    }
}

// The zero frequency outside the band leaves only rounding residue, which
// the stretch spreads over the scale: the range still holds.
TEST(ExactCases, HighPassStaysInRangeWithZeroFrequencyRemoved) {
    const testkit::CaseSettings settings{.x = 3, .y = 3, .width = 1, .heigth = 1, .highPass = true};
    FilterRun run = Filter(7, 7, std::vector<int32_t>(49, 1), settings);
    ASSERT_EQ(run.result, 1);
    for (int16_t value : OutputLuma(run)) {
        EXPECT_GE(value, 0);
        EXPECT_LE(value, 4096);
    }
}

TEST(ExactCases, EmptyBandGivesZeroWithHighPassAndNoChangeWithLowPass) {
    std::mt19937 random(3);
    const auto luma = tests::RandomLuma(4, 4, random);
    // A negative half-width empties the band when neither bound wraps.
    FilterRun highPass = Filter(4, 4, luma, {.width = -1, .highPass = true});
    EXPECT_EQ(OutputLuma(highPass), std::vector<int16_t>(16, 0));
    FilterRun lowPass = Filter(4, 4, luma, {.width = -1, .lowPass = true});
    EXPECT_EQ(OutputLuma(lowPass), std::vector<int16_t>(luma.begin(), luma.end()));
}

TEST(ExactCases, ConstantFrameSpectrumShowsOnlyTheZeroFrequency) {
    const testkit::CaseSettings settings{.spectrum = true};
    for (auto [width, height, luma] : {std::tuple{2, 2, 5}, {7, 5, 4096}, {16, 9, -3}}) {
        FilterRun run = Filter(width, height,
                               std::vector<int32_t>(std::size_t(width) * height, luma), settings);
        ASSERT_EQ(run.result, 1);
        std::vector<int16_t> expected(std::size_t(width) * height, 0);
        expected[0] = 4096;
        EXPECT_EQ(OutputLuma(run), expected) << width << "x" << height;
    }
}

// One row or one column leaves the searched quarter empty: the peak stays
// 0 and every painted value is a division by zero, stored as 0.
TEST(ExactCases, SpectrumOfOneRowOrColumnIsZero) {
    std::mt19937 random(4);
    const testkit::CaseSettings settings{.spectrum = true};
    for (auto [width, height] : {std::pair{1, 1}, {1, 9}, {12, 1}}) {
        FilterRun run =
            Filter(width, height, tests::RandomLuma(width, height, random, 1, 4096), settings);
        ASSERT_EQ(run.result, 1);
        EXPECT_EQ(OutputLuma(run), std::vector<int16_t>(std::size_t(width) * height, 0));
    }
}

TEST(ExactCases, SpectrumWithZeroQuarterIsZero) {
    const testkit::CaseSettings settings{.spectrum = true};
    FilterRun checkerboard = Filter(2, 2, {1, -1, -1, 1}, settings);
    EXPECT_EQ(OutputLuma(checkerboard), std::vector<int16_t>(4, 0));
    FilterRun black = Filter(6, 4, std::vector<int32_t>(24, 0), settings);
    EXPECT_EQ(OutputLuma(black), std::vector<int16_t>(24, 0));
}

// Luma 2 and 1 on one diagonal, -1 on the other: the coefficients are 1, 1,
// 1 and 5, the quarter holds only the 1, and the 5 paints far above 4096.
TEST(ExactCases, TwoByTwoSpectrumPaintsAboveTheScale) {
    const testkit::CaseSettings settings{.spectrum = true};
    FilterRun run = Filter(2, 2, {2, -1, -1, 1}, settings);
    ASSERT_EQ(run.result, 1);
    const std::vector<int16_t> out = OutputLuma(run);
    const int32_t small = static_cast<int32_t>(std::log(2.0) * 4096.9 / std::log(2.0));
    const int32_t large = static_cast<int32_t>(std::log(26.0) * 4096.9 / std::log(2.0));
    EXPECT_EQ(out[0], 4096);  // the peak of the quarter tops the scale
    EXPECT_GT(out[3], 4096);  // the coefficient beyond it is not clamped
    EXPECT_EQ(out, (std::vector<int16_t>{int16_t(small), int16_t(small), int16_t(small),
                                         int16_t(large)}));
}

}  // namespace
