// SPDX-License-Identifier: GPL-2.0-or-later
// The output never depends on how many threads a frame uses: every block of
// rows or columns is transformed by the same plan on its own part of the
// buffer, whichever thread runs it. And the workers run every block once.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core_frames.h"
#include "filter/workers.h"
#include "testkit/module_reference.h"

namespace {

using testkit::CaseSettings;
using testkit::ReferenceCase;

struct Size {
    int32_t width, height;
};

// GoogleTest finds this by argument lookup and uses it in failure messages; without it a Size
// would be printed as raw bytes.
void PrintTo(const Size& size, std::ostream* out) { *out << size.width << " x " << size.height; }

// Returns the whole target buffer, padding columns included, so a thread that writes past the
// width is noticed too. The status is checked with EXPECT because ASSERT cannot be used in a
// function that returns a value.
std::vector<YcPixel> Filtered(filter::FilterInstance& instance, const std::vector<int32_t>& luma,
                              Size size, const filter::AdapterSettings& settings, int32_t threads) {
    testkit::HostFrame frame(size.width, size.height, size.width + 3);
    tests::FillFrame(frame, luma);
    EXPECT_EQ(tests::RunCore(instance, frame, settings, threads), filter::FrameStatus::kFiltered);
    return frame.targetBuffer();
}

bool SameBytes(const std::vector<YcPixel>& a, const std::vector<YcPixel>& b) {
    // The sizes are compared first, so memcmp never reads past the shorter buffer.
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof a[0]) == 0;
}

class ThreadCounts : public testing::TestWithParam<Size> {};

TEST_P(ThreadCounts, GiveTheSameBytes) {
    const Size size = GetParam();
    std::mt19937 random(size.width * 7 + size.height);
    const std::vector<int32_t> luma = tests::PictureLuma(size.width, size.height, random);
    const int32_t w = size.width, h = size.height;
    // Band positions follow the frame size, and on small frames some fall outside: at width 1, w -
    // 5 is -4. Such cases stay in, since the bytes must agree there as well.
    const ReferenceCase cases[] = {
        {{.x = w / 3, .y = 0, .width = w / 5 + 1, .heigth = 2, .lowPass = true}},
        {{.x = 0, .y = 0, .width = w / 4 + 1, .heigth = h / 4 + 1, .highPass = true}, {}, true},
        {{.x = w / 2, .y = h / 2, .width = 3, .heigth = 3, .spectrum = true, .lowPass = true}},
        {{.x = 2, .y = 1, .width = 2, .heigth = 1, .spectrum = true, .highPass = true},
         {{w / 2, h / 3, 4, 2}},
         true},
        {{.x = 5, .y = 3, .width = 2, .heigth = 2, .lowPass = true, .colour = false},
         {{w - 5, h / 2, 3, 1}},
         true},
    };
    for (const ReferenceCase& c : cases) {
        SCOPED_TRACE(testkit::Describe(c));
        const filter::AdapterSettings settings = c.ToCore();
        filter::FilterInstance single;
        const std::vector<YcPixel> expected = Filtered(single, luma, size, settings, 1);
        // One instance goes through the rising thread counts, so whatever it keeps from a run with
        // 2 threads is in place when 3, 7 and 16 follow. On a 7 x 5 frame, 16 threads are more
        // than there are rows or columns.
        filter::FilterInstance instance;
        for (const int32_t threads : {2, 3, 7, 16}) {
            EXPECT_TRUE(SameBytes(Filtered(instance, luma, size, settings, threads), expected))
                << threads << " threads";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, ThreadCounts,
                         testing::Values(Size{1, 1}, Size{1, 37}, Size{37, 1}, Size{7, 5},
                                         Size{101, 67}, Size{255, 129}, Size{720, 480},
                                         Size{1920, 1080}),
                         [](const auto& info) {
                             // Test names may hold only letters, digits and underscores, so the
                             // spaces that PrintTo writes are left out.
                             return std::to_string(info.param.width) + "x" +
                                    std::to_string(info.param.height);
                         });

TEST(Workers, RunEveryBlockOnceInItsOwnSlot) {
    // With 0 blocks the callback must not run at all, as the vectors are empty; 1 and 5 blocks
    // leave some of 16 threads without work.
    for (const int32_t blocks : {0, 1, 5, 333}) {
        for (const int32_t threads : {1, 2, 3, 16}) {
            std::vector<int> runs(blocks, 0);
            // Starts at -1, outside the valid 0..threads - 1, so a block that never ran also fails
            // the slot check.
            std::vector<int> slots(blocks, -1);
            filter::ParallelFor(blocks, threads, [&](int32_t block, int32_t slot) {
                // Plain ints are enough: each block writes only its own elements, so threads share
                // none unless a block is run twice.
                ++runs[block];
                slots[block] = slot;
            });
            EXPECT_TRUE(std::all_of(runs.begin(), runs.end(), [](int n) { return n == 1; }))
                << blocks << " blocks, " << threads << " threads";
            EXPECT_TRUE(std::all_of(slots.begin(), slots.end(),
                                    [&](int slot) { return slot >= 0 && slot < threads; }));
        }
    }
}

// Two callers at once, as two instances filtering side by side: each gets
// its own blocks done, none of the other's.
TEST(Workers, CallersSideBySide) {
    constexpr int32_t kBlocks = 2000;
    std::vector<int> first(kBlocks, 0), second(kBlocks, 0);
    auto run = [](std::vector<int>& runs) {
        for (int round = 0; round < 20; ++round) {
            // The next round increments the same elements without atomics, so this relies on
            // ParallelFor returning only after its blocks are done.
            filter::ParallelFor(kBlocks, 4, [&](int32_t block, int32_t) { ++runs[block]; });
        }
    };
    std::thread other([&] { run(second); });
    run(first);
    // Must come before the check below, which reads the vector the other thread writes.
    other.join();
    for (const auto* runs : {&first, &second}) {
        // 20 rounds give exactly 20 runs a block: a block lost once leaves 19, and one run for the
        // wrong caller gives 21.
        EXPECT_TRUE(std::all_of(runs->begin(), runs->end(), [](int n) { return n == 20; }));
    }
}

}  // namespace
