// SPDX-License-Identifier: GPL-2.0-or-later
// The band the range settings select, observed through the spectrum
// display of an impulse: its spectrum is 1 everywhere, so with HighPass on
// exactly the band's pixels paint at 4096 and all others stay 0.
#include <climits>
#include <ostream>
#include <vector>

#include <gtest/gtest.h>

#include "frame_fill.h"
#include "testkit/module_frame.h"

namespace {

using testkit::Table;

struct BandCase {
    int32_t x, y, width, heigth;
    int32_t left, top, right, bottom;  // expected, on an 8 x 6 frame
};

const BandCase kBandCases[] = {
    {50, 50, 50, 50, 0, 0, 8, 6},          // the defaults cover small frames
    {3, 2, 1, 1, 2, 1, 4, 3},              // centre +- half-size, half-open
    {3, 2, 5, 5, 0, 0, 8, 6},              // cut to the frame on every side
    {7, 5, 1, 1, 6, 4, 8, 6},              // right = W and bottom = H reach the last column and row
    {3, 2, 0, 1, 3, 1, 3, 3},              // zero half-width: empty
    {3, 2, -2, 1, 5, 1, 1, 3},             // negative half-width, nothing wraps: empty
    {20, 2, 3, 1, 8, 1, 8, 3},             // centre beyond the frame: empty
    {-2, -1, 3, 2, 0, 0, 1, 1},            // centre before the frame: a corner
    {INT_MAX, 2, 1, 1, 8, 1, 0, 3},        // INT_MAX + 1 wraps negative: empty
    {INT_MIN, 2, 1, 1, 8, 1, 0, 3},        // INT_MIN - 1 wraps positive: empty
    {0, 0, INT_MIN, INT_MIN, 0, 0, 0, 0},  // 0 - INT_MIN wraps to INT_MIN
    {1, 1, INT_MAX, INT_MAX, 0, 0, 0, 0},  // 1 + INT_MAX wraps to INT_MIN: empty
    {-1, -1, INT_MAX, INT_MAX, 0, 0, 8, 6},  // -1 - INT_MAX = INT_MIN, -1 + INT_MAX fits
    // A negative half-size empties the band only when neither bound wraps:
    // a bound that wraps lands at the far end of int32, past the frame.
    {INT_MAX, 2, -1, 1, 0, 1, 8, 3},         // left wraps to INT_MIN: the whole width
    {3, INT_MAX, 1, -1, 2, 0, 4, 6},         // top wraps to INT_MIN: the whole height
    {INT_MIN, 2, -1, 1, 0, 1, 8, 3},         // right wraps to INT_MAX: the whole width
    {3, INT_MIN + 1, 1, -2, 2, 0, 4, 6},     // bottom wraps to INT_MAX: the whole height
    {INT_MAX, INT_MAX, -1, -1, 0, 0, 8, 6},  // both axes wrap: the whole frame
    {INT_MAX - 4, 2, -6, 1, 0, 1, 8, 3},     // left wraps, right = INT_MAX - 10
    {-1, 2, INT_MIN, 1, 8, 1, 8, 3},         // left = INT_MAX, right wraps to INT_MAX: empty
};

void PrintTo(const BandCase& c, std::ostream* out) {
    *out << "x " << c.x << ", y " << c.y << ", width " << c.width << ", heigth " << c.heigth;
}

class BandDerivation : public testing::TestWithParam<BandCase> {};

TEST_P(BandDerivation, HighPassSpectrumShowsExactlyTheBand) {
    const BandCase& c = GetParam();
    constexpr int32_t kWidth = 8, kHeight = 6;
    std::vector<int32_t> impulse(kWidth * kHeight, 0);
    impulse[0] = 1;
    testkit::ModuleFrame frame(kWidth, kHeight, kWidth + 1);
    tests::FillFrame(frame, impulse);
    testkit::CaseSettings settings{c.x, c.y, c.width, c.heigth};
    settings.spectrum = true;
    settings.highPass = true;
    testkit::AttachedValues values(settings);
    ASSERT_EQ(frame.Process(Table()), 1);
    for (int32_t r = 0; r < kHeight; ++r) {
        for (int32_t col = 0; col < kWidth; ++col) {
            const bool inside = col >= c.left && col < c.right && r >= c.top && r < c.bottom;
            EXPECT_EQ(frame.target(r, col).luma, inside ? 4096 : 0) << "at " << r << ", " << col;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Table, BandDerivation, testing::ValuesIn(kBandCases));

}  // namespace
