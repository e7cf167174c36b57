// SPDX-License-Identifier: GPL-2.0-or-later
// Reference-free checks: a circular shift of the frame only turns the phases
// of its spectrum, so the spectrum display stays put and every filtered mode
// commutes with the shift, up to one level of truncation flip.
#include <cstdlib>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "frame_fill.h"
#include "testkit/module_frame.h"

namespace {

using testkit::Table;

constexpr int32_t kWidth = 12, kHeight = 10, kShiftRows = 3, kShiftColumns = 5;

std::vector<int16_t> Process(const std::vector<int32_t>& luma,
                             const testkit::CaseSettings& settings) {
    testkit::ModuleFrame frame(kWidth, kHeight, kWidth + 2);
    tests::FillFrame(frame, luma);
    testkit::AttachedValues values(settings);
    EXPECT_EQ(frame.Process(Table()), 1);
    std::vector<int16_t> out;
    for (int32_t r = 0; r < kHeight; ++r)
        for (int32_t c = 0; c < kWidth; ++c) out.push_back(frame.target(r, c).luma);
    return out;
}

template <typename T>
std::vector<T> Shift(const std::vector<T>& picture) {
    std::vector<T> shifted(picture.size());
    for (int32_t r = 0; r < kHeight; ++r)
        for (int32_t c = 0; c < kWidth; ++c)
            shifted[((r + kShiftRows) % kHeight) * kWidth + (c + kShiftColumns) % kWidth] =
                picture[r * kWidth + c];
    return shifted;
}

class CircularShift : public testing::TestWithParam<int> {};

TEST_P(CircularShift, CommutesWithEveryMode) {
    // The colour stays on: the shift concerns the luma alone.
    const testkit::CaseSettings settings =
        testkit::WithSwitches({.x = 4, .y = 3, .width = 3, .heigth = 2}, GetParam() | 8);
    std::mt19937 random(static_cast<unsigned>(GetParam()));
    const std::vector<int32_t> luma = tests::RandomLuma(kWidth, kHeight, random, 0, 4096);

    const std::vector<int16_t> plain = Process(luma, settings);
    const std::vector<int16_t> ofShifted = Process(Shift(luma), settings);
    const std::vector<int16_t> expected = settings.spectrum ? plain : Shift(plain);
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_LE(std::abs(ofShifted[i] - expected[i]), 1) << "pixel " << i;
}

INSTANTIATE_TEST_SUITE_P(Modes, CircularShift, testing::Range(0, 8));

}  // namespace
