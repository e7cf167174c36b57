// SPDX-License-Identifier: GPL-2.0-or-later
// Every switch combination on small frames against the slow reference, any
// non-zero switch value, and settings that change between frames.
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "expect_output.h"
#include "frame_fill.h"
#include "testkit/module_frame.h"

namespace {

using testkit::Table;
using tests::FillFrame;

struct Size {
    int32_t width, height;
};

struct Band {
    int32_t x, y, width, heigth;
};

// Frames up to 16 x 16, odd, even and prime sizes, one row or one column.
const Size kSizes[] = {{1, 1}, {1, 7}, {6, 1},   {2, 2},   {3, 5},  {4, 4},
                       {8, 6}, {7, 9}, {16, 12}, {13, 16}, {16, 16}};
// The default band, a band off the zero frequency, and one wider than any frame.
const Band kBands[] = {{50, 50, 50, 50}, {3, 2, 2, 1}, {0, 0, 100, 100}};

class AgainstReference : public testing::TestWithParam<std::tuple<Size, Band, int>> {};

std::string Describe(const Size& size, const testkit::CaseSettings& settings) {
    return std::to_string(size.width) + "x" + std::to_string(size.height) + " " +
           testkit::Describe(settings);
}

TEST_P(AgainstReference, MatchesUpToTruncation) {
    const auto [size, band, switches] = GetParam();
    const testkit::CaseSettings settings = testkit::WithSwitches(
        {.x = band.x, .y = band.y, .width = band.width, .heigth = band.heigth}, switches);
    SCOPED_TRACE(Describe(size, settings));

    std::mt19937 random(static_cast<unsigned>(size.width * 131 + size.height * 7 + switches));
    const std::vector<int32_t> luma = tests::RandomLuma(size.width, size.height, random);
    const std::vector<tests::reference::ExpectedSample> expected =
        tests::reference::ExpectedLuma(luma, size.width, size.height, settings);

    testkit::ModuleFrame frame(size.width, size.height, size.width + 3);
    FillFrame(frame, luma);
    testkit::AttachedValues values(settings);
    ASSERT_EQ(frame.Process(Table()), 1);
    tests::ExpectOutputMatches(frame, expected, settings);
}

std::string CaseName(const testing::TestParamInfo<AgainstReference::ParamType>& info) {
    const auto [size, band, switches] = info.param;
    std::ostringstream name;
    // Combine varies the switches fastest, then the bands.
    name << size.width << "x" << size.height << "_band" << info.index / 16 % std::size(kBands)
         << "_switches" << switches;
    return name.str();
}

INSTANTIATE_TEST_SUITE_P(AllSwitches, AgainstReference,
                         testing::Combine(testing::ValuesIn(kSizes), testing::ValuesIn(kBands),
                                          testing::Range(0, 16)),
                         CaseName);

// A 12 x 10 frame of random luma through the module, with the host values
// as they stand, against the reference for `settings`.
void ExpectFrameMatchesReference(const testkit::CaseSettings& settings, unsigned seed) {
    constexpr int32_t kWidth = 12, kHeight = 10;
    std::mt19937 random(seed);
    const std::vector<int32_t> luma = tests::RandomLuma(kWidth, kHeight, random);
    testkit::ModuleFrame frame(kWidth, kHeight, kWidth + 3);
    FillFrame(frame, luma);
    ASSERT_EQ(frame.Process(Table()), 1);
    tests::ExpectOutputMatches(
        frame, tests::reference::ExpectedLuma(luma, kWidth, kHeight, settings), settings);
}

// Any non-zero value turns a switch on, whatever its sign or size.
struct SwitchValue {
    int index;
    int32_t value;
};

class SwitchValues : public testing::TestWithParam<SwitchValue> {};

TEST_P(SwitchValues, AnyNonZeroValueIsOn) {
    const auto [index, value] = GetParam();
    const testkit::CaseSettings settings =
        testkit::WithSwitches(testkit::CaseSettings{4, 3, 3, 2}, 1 << index);
    SCOPED_TRACE(Describe(Size{12, 10}, settings));
    testkit::AttachedValues values(settings);
    values.switches[index] = value;
    ExpectFrameMatchesReference(settings, static_cast<unsigned>(index));
}

std::vector<SwitchValue> EverySwitchWithOddValues() {
    std::vector<SwitchValue> cases;
    for (int index = 0; index < SWITCH_COUNT; ++index)
        for (int32_t value : {-1, 2, INT32_MIN, INT32_MAX}) cases.push_back({index, value});
    return cases;
}

std::string SwitchValueName(const testing::TestParamInfo<SwitchValue>& info) {
    const char* const names[SWITCH_COUNT] = {"spectrum", "lowpass", "highpass", "colour"};
    const int32_t value = info.param.value;
    return std::string(names[info.param.index]) + (value < 0 ? "_minus" : "_") +
           std::to_string(value < 0 ? -int64_t{value} : int64_t{value});
}

INSTANTIATE_TEST_SUITE_P(EverySwitch, SwitchValues, testing::ValuesIn(EverySwitchWithOddValues()),
                         SwitchValueName);

// One host session whose settings change between frames of one size, the
// work buffers staying: each frame follows the values it is processed with.
TEST(SettingsBetweenFrames, BandAndModeFollowTheNewValues) {
    const testkit::CaseSettings bandA{4, 3, 3, 2}, bandB{9, 7, 2, 3};
    const std::pair<testkit::CaseSettings, int> steps[] = {
        {bandA, 10},  // LowPass
        {bandB, 10},  // the band moves
        {bandB, 12},  // HighPass
        {bandB, 5},   // the spectrum of the band alone
        {bandA, 3},   // the spectrum with the other band blanked
        {bandA, 0},   // nothing, colour cleared
        {bandA, 8},   // nothing, colour kept
    };
    unsigned seed = 100;
    for (const auto& [band, combination] : steps) {
        const testkit::CaseSettings settings = testkit::WithSwitches(band, combination);
        SCOPED_TRACE(Describe(Size{12, 10}, settings));
        testkit::AttachedValues values(settings);
        ExpectFrameMatchesReference(settings, ++seed);
    }
}

}  // namespace
