// SPDX-License-Identifier: GPL-2.0-or-later
// The work buffers' life: kept while the size stays, reallocated on any
// change, released by ShutdownFilter, and back at the start after a failure.
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "frame_fill.h"
#include "testkit/fftw_seam.h"
#include "testkit/module_frame.h"

namespace {

using testkit::Table;

class WorkArea : public testing::Test {
protected:
    void SetUp() override {
        values_ = testkit::HostSettings::Defaults(Table());
        values_.Attach(Table());
        Table().shutdown();
        testkit::fftw_seam::Reset();
    }
    void TearDown() override {
        Table().shutdown();
        EXPECT_EQ(testkit::fftw_seam::Outstanding(), 0u);
        testkit::fftw_seam::Reset();
    }
    int32_t RunFrame(int32_t width, int32_t height) {
        testkit::ModuleFrame frame(width, height, width + 1);
        for (int32_t r = 0; r < height; ++r)
            for (int32_t c = 0; c < width; ++c) frame.source(r, c).luma = int16_t(r * 40 + c);
        return frame.Process(Table());
    }
    testkit::HostSettings values_;
};

TEST_F(WorkArea, SameSizeReusesBothBuffers) {
    for (int32_t spectrum : {0, 1}) {
        values_.switches[SWITCH_SPECTRUM] = spectrum;
        ASSERT_EQ(RunFrame(5, 3), 1);
        ASSERT_EQ(RunFrame(5, 3), 1);
        ASSERT_EQ(RunFrame(5, 3), 1);
    }
    EXPECT_EQ(testkit::fftw_seam::Current().allocations, 2);
    EXPECT_EQ(testkit::fftw_seam::Current().releases, 0);
    // Two transforms a filtered frame, one a spectrum, each planned afresh.
    EXPECT_EQ(testkit::fftw_seam::Current().plans, 3 * 2 + 3 * 1);
}

// Each step against the one before: a change of the width alone, of the
// height alone, or of the shape at the same byte count releases both
// buffers and allocates two; the same size again keeps them.
TEST_F(WorkArea, AnyChangeOfWidthOrHeightReallocates) {
    struct Step {
        int32_t width, height;
        bool reallocates;
    };
    const Step steps[] = {
        {3, 2, true},   // the first frame
        {4, 2, true},   // the width alone
        {4, 3, true},   // the height alone
        {4, 3, false},  // the same size
        {3, 4, true},   // the same byte count, another shape
        {4, 3, true},   // only one size is remembered
    };
    ASSERT_EQ(RunFrame(steps[0].width, steps[0].height), 1);
    ASSERT_EQ(testkit::fftw_seam::Current().allocations, 2);
    for (std::size_t i = 1; i < std::size(steps); ++i) {
        const Step& step = steps[i];
        SCOPED_TRACE(std::to_string(step.width) + "x" + std::to_string(step.height) + " after " +
                     std::to_string(steps[i - 1].width) + "x" +
                     std::to_string(steps[i - 1].height));
        const testkit::fftw_seam::Counts before = testkit::fftw_seam::Current();
        ASSERT_EQ(RunFrame(step.width, step.height), 1);
        const testkit::fftw_seam::Counts after = testkit::fftw_seam::Current();
        EXPECT_EQ(after.allocations - before.allocations, step.reallocates ? 2 : 0);
        EXPECT_EQ(after.releases - before.releases, step.reallocates ? 2 : 0);
        EXPECT_EQ(testkit::fftw_seam::Outstanding(), 2u);
    }
}

TEST_F(WorkArea, ShutdownReleasesAndNextFrameAllocatesAfresh) {
    ASSERT_EQ(RunFrame(4, 4), 1);
    EXPECT_EQ(Table().shutdown(), 1);
    EXPECT_EQ(testkit::fftw_seam::Outstanding(), 0u);
    EXPECT_EQ(Table().shutdown(), 1);  // a second shutdown is harmless
    EXPECT_EQ(testkit::fftw_seam::Current().releases, 2);
    ASSERT_EQ(RunFrame(4, 4), 1);  // the same size as before: must not reuse freed memory
    EXPECT_EQ(testkit::fftw_seam::Current().allocations, 4);
}

// A frame whose buffers or plans cannot be had writes nothing, hands back
// nothing, returns 0 and leaves no buffer behind; the next frame retries.
class FailedFrame : public WorkArea, public testing::WithParamInterface<std::pair<bool, int>> {};

TEST_P(FailedFrame, TouchesNothingAndNextFrameRetries) {
    const auto [failPlan, which] = GetParam();
    for (int32_t spectrum : {0, 1}) {
        if (failPlan && which == 2 && spectrum == 1) continue;  // the display makes one plan
        values_.switches[SWITCH_SPECTRUM] = spectrum;
        ASSERT_EQ(RunFrame(6, 5), 1);  // a cached size, then a new one that fails
        testkit::fftw_seam::Reset();
        failPlan ? testkit::fftw_seam::FailPlan(which) : testkit::fftw_seam::FailAllocation(which);

        testkit::ModuleFrame frame(4, 3, 6);
        for (YcPixel& pixel : frame.targetBuffer()) pixel = YcPixel{7, 8, 9};
        EXPECT_EQ(frame.Process(Table()), 0);
        EXPECT_EQ(frame.record().sourcePixels, frame.sourceBuffer().data());
        EXPECT_EQ(frame.record().targetPixels, frame.targetBuffer().data());
        for (const YcPixel& pixel : frame.targetBuffer()) EXPECT_EQ(pixel, (YcPixel{7, 8, 9}));
        EXPECT_EQ(testkit::fftw_seam::Outstanding(), 0u);

        const int allocationsBefore = testkit::fftw_seam::Current().allocations;
        EXPECT_EQ(frame.Process(Table()), 1);
        EXPECT_EQ(testkit::fftw_seam::Current().allocations, allocationsBefore + 2);
        Table().shutdown();
    }
}

INSTANTIATE_TEST_SUITE_P(AllocationOrPlan, FailedFrame,
                         testing::Values(std::pair{false, 1}, std::pair{false, 2},
                                         std::pair{true, 1}, std::pair{true, 2}));

}  // namespace
