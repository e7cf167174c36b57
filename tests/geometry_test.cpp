// SPDX-License-Identifier: GPL-2.0-or-later
// Frames and records the module must refuse, the hand-back of the pixel
// pointers, and one buffer as both source and target.
#include <climits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "frame_fill.h"
#include "testkit/decoy_frame.h"
#include "testkit/module_frame.h"

namespace {

using testkit::Table;

using testkit::DecoyFrame;
using testkit::Geometry;

class RefusedGeometry : public testing::TestWithParam<Geometry> {};

TEST_P(RefusedGeometry, ReturnsZeroAndTouchesNothing) {
    const Geometry g = GetParam();
    for (int32_t spectrum : {0, 1}) {
        testkit::AttachedValues values;
        values.switches[SWITCH_SPECTRUM] = spectrum;
        DecoyFrame frame(g);
        EXPECT_EQ(Table().processFrame(&Table(), &frame.record), 0);
        EXPECT_TRUE(frame.Untouched());
    }
}

INSTANTIATE_TEST_SUITE_P(
    TooLargeOrInconsistent, RefusedGeometry,
    testing::Values(Geometry{65536, 65536, 65536}, Geometry{46341, 46341, 46341},
                    Geometry{16384, 8193, 16384}, Geometry{8192, 16384, 8192},
                    Geometry{INT_MAX, 2, INT_MAX}, Geometry{2, INT_MAX, 2},
                    Geometry{1, INT_MAX, INT_MAX},  // too many pixels even one column wide
                    Geometry{4, 4, 3}, Geometry{4, 4, 0}, Geometry{4, 4, -4},  // overlapping rows
                    Geometry{-1, 4, 4}, Geometry{4, -1, 4}, Geometry{INT_MIN, INT_MIN, 0}));

#if UINTPTR_MAX == 0xFFFFFFFFu
// Few pixels, but H x P x 6 bytes of rows that would run past a 32-bit
// address space; 2 x 178956971 x 6 is the first byte count above 2^31 - 1.
// A 64-bit build accepts these frames, so only a 32-bit one may claim them
// over small buffers.
INSTANTIATE_TEST_SUITE_P(RowsPast32BitAddressSpace, RefusedGeometry,
                         testing::Values(Geometry{1, 1 << 20, 1 << 12}, Geometry{1, 2, 178956971},
                                         Geometry{4096, 4096, 87382}, Geometry{2, 2, INT_MAX}));
#endif

TEST(EmptyFrame, IsDoneAtOnceAndHandedBack) {
    testkit::AttachedValues values;
    for (Geometry g :
         {Geometry{0, 4, 4}, Geometry{4, 0, 4}, Geometry{0, 0, 0}, Geometry{0, 3, -5}}) {
        DecoyFrame frame(g);
        EXPECT_EQ(Table().processFrame(&Table(), &frame.record), 1);
        EXPECT_EQ(frame.record.sourcePixels, frame.target.data());
        EXPECT_EQ(frame.record.targetPixels, frame.source.data());
        frame.record.sourcePixels = frame.source.data();
        frame.record.targetPixels = frame.target.data();
        EXPECT_TRUE(frame.Untouched());  // no pixel written
    }
}

TEST(HostRecords, NullPointersAreRefused) {
    testkit::AttachedValues values;
    DecoyFrame frame({4, 4, 4});
    EXPECT_EQ(Table().processFrame(&Table(), nullptr), 0);
    EXPECT_EQ(Table().processFrame(nullptr, &frame.record), 0);
    frame.record.sourcePixels = nullptr;
    EXPECT_EQ(Table().processFrame(&Table(), &frame.record), 0);
    frame.record.sourcePixels = frame.source.data();
    frame.record.targetPixels = nullptr;
    EXPECT_EQ(Table().processFrame(&Table(), &frame.record), 0);
    frame.record.targetPixels = frame.target.data();

    Table().rangeValues = nullptr;
    EXPECT_EQ(Table().processFrame(&Table(), &frame.record), 0);
    values.Attach(Table());
    Table().switchValues = nullptr;
    EXPECT_EQ(Table().processFrame(&Table(), &frame.record), 0);
    EXPECT_TRUE(frame.Untouched());
    values.Attach(Table());
    EXPECT_EQ(Table().processFrame(&Table(), &frame.record), 1);
}

TEST(HandBack, PointersAlternateBetweenCalls) {
    testkit::AttachedValues values;
    DecoyFrame frame({4, 4, 4});
    ASSERT_EQ(Table().processFrame(&Table(), &frame.record), 1);
    EXPECT_EQ(frame.record.sourcePixels, frame.target.data());
    EXPECT_EQ(frame.record.targetPixels, frame.source.data());
    ASSERT_EQ(Table().processFrame(&Table(), &frame.record), 1);
    EXPECT_EQ(frame.record.sourcePixels, frame.source.data());
    EXPECT_EQ(frame.record.targetPixels, frame.target.data());
}

// Filtering reads only the source; the result lands in the target.
TEST(HandBack, SourceIsNeverWritten) {
    for (int32_t spectrum : {0, 1}) {
        testkit::AttachedValues values;
        values.switches[SWITCH_SPECTRUM] = spectrum;
        values.switches[SWITCH_HIGHPASS] = 1;
        DecoyFrame frame({5, 4, 7});
        const std::vector<YcPixel> before = frame.source;
        ASSERT_EQ(Table().processFrame(&Table(), &frame.record), 1);
        for (std::size_t i = 0; i < before.size(); ++i) EXPECT_EQ(frame.source[i], before[i]);
    }
}

// Source and target may be one buffer, in every mode: the luma is taken
// into the transform buffer before anything is written, and the colour of
// each pixel is read before that pixel is written. The result is then what
// separate buffers give when the target starts as a copy of the source (the
// filtered picture leaves the padding as it was).
class OneBuffer : public testing::TestWithParam<int> {};

TEST_P(OneBuffer, AsSourceAndTargetGivesTheResultOfTwo) {
    const testkit::CaseSettings settings =
        testkit::WithSwitches(testkit::CaseSettings{4, 3, 3, 2}, GetParam());
    testkit::AttachedValues values(settings);
    testkit::ModuleFrame frame(12, 10, 15);
    std::mt19937 random(static_cast<unsigned>(GetParam()));
    tests::FillFrame(frame, tests::RandomLuma(12, 10, random));
    std::vector<YcPixel> buffer = frame.sourceBuffer();
    frame.targetBuffer() = frame.sourceBuffer();
    ASSERT_EQ(frame.Process(Table()), 1);
    const std::vector<YcPixel>& expected = frame.targetBuffer();

    FrameInfo record = frame.FreshRecord();
    record.sourcePixels = buffer.data();
    record.targetPixels = buffer.data();
    ASSERT_EQ(Table().processFrame(&Table(), &record), 1);
    EXPECT_EQ(record.sourcePixels, buffer.data());
    EXPECT_EQ(record.targetPixels, buffer.data());
    int differences = 0;
    for (std::size_t i = 0; i < buffer.size(); ++i) {
        const YcPixel& got = buffer[i];
        const YcPixel& want = expected[i];
        if (!(got == want) && ++differences <= 5)
            ADD_FAILURE() << "pixel " << i << " is " << got << ", with two buffers " << want;
    }
    EXPECT_EQ(differences, 0);
}

INSTANTIATE_TEST_SUITE_P(EveryMode, OneBuffer, testing::Range(0, 16));

}  // namespace
