// SPDX-License-Identifier: GPL-2.0-or-later
// The check of one processed frame against expected luma: the samples up
// to the truncation their tolerance allows, colour copied or cleared as the
// settings say, padding untouched by the filtered picture and cleared by
// the spectrum display.
#pragma once

#include <vector>

#include <gtest/gtest.h>

#include "frame_fill.h"

namespace tests {

inline void ExpectOutputMatches(testkit::HostFrame& frame,
                                const std::vector<tests::reference::ExpectedSample>& expected,
                                const testkit::CaseSettings& settings) {
    int mismatches = 0;
    for (int32_t r = 0; r < frame.height(); ++r) {
        for (int32_t c = 0; c < frame.width(); ++c) {
            const YcPixel& out = frame.target(r, c);
            const YcPixel& in = frame.source(r, c);
            const tests::reference::ExpectedSample& want = expected[r * frame.width() + c];
            if (!tests::reference::SampleMatches(out.luma, want) && ++mismatches <= 5) {
                ADD_FAILURE() << "luma at (" << r << ", " << c << ") is " << out.luma
                              << ", expected " << static_cast<double>(want.value) << " +- "
                              << static_cast<double>(want.tolerance)
                              << (want.zero ? " (exactly 0)" : "");
            }
            const bool copied = settings.colour && !settings.spectrum;
            EXPECT_EQ(out.chroma1, copied ? in.chroma1 : 0) << "at " << r << ", " << c;
            EXPECT_EQ(out.chroma2, copied ? in.chroma2 : 0) << "at " << r << ", " << c;
        }
    }
    EXPECT_EQ(mismatches, 0);
    if (settings.spectrum) {
        for (int32_t r = 0; r < frame.height(); ++r) {
            for (int32_t c = frame.width(); c < frame.pitch(); ++c) {
                const YcPixel& pad = frame.target(r, c);
                EXPECT_EQ(pad, (YcPixel{0, 0, 0}))
                    << "padding at " << r << ", " << c << " not cleared";
            }
        }
    } else {
        EXPECT_TRUE(PaddingUntouched(frame));
    }
}

}  // namespace tests
