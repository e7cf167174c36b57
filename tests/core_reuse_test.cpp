// SPDX-License-Identifier: GPL-2.0-or-later
// What an instance keeps between frames: its buffer and plans when only the
// width or only the height changes (also where the padded buffer keeps its
// shape, so that only the transform lengths differ), and instances of
// different sizes filtering side by side. Every frame is held to the
// module's own result (testkit's reference), never to another instance.
#include <cstdint>
#include <latch>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core_frames.h"
#include "testkit/module_reference.h"

namespace {

using testkit::CaseSettings;
using testkit::ReferenceCase;

struct Size {
    int32_t width, height;
};

std::string Named(Size size) {
    return std::to_string(size.width) + " x " + std::to_string(size.height);
}

// A band off the axes with its mirror (partial columns), the band that
// holds the zero frequency kept and stretched, and the spectrum with only
// a band shown: each pass of the instance depends on both dimensions.
std::vector<ReferenceCase> CasesFor(Size size) {
    const int32_t w = size.width, h = size.height;
    return {
        {{.x = w / 3, .y = h / 4, .width = 2, .heigth = 1, .lowPass = true}, {}, true},
        {{.x = 0, .y = 0, .width = w / 4 + 1, .heigth = h / 5 + 1, .highPass = true}},
        {{.x = w - 2, .y = h / 2, .width = 3, .heigth = 2, .spectrum = true, .highPass = true},
         {},
         true},
    };
}

std::vector<int16_t> Samples(const std::vector<int32_t>& luma) {
    return std::vector<int16_t>(luma.begin(), luma.end());
}

// One frame through the instance, held to the reference.
void ExpectModulesFrame(filter::FilterInstance& instance, Size size,
                        const std::vector<int32_t>& luma, const ReferenceCase& c,
                        const testkit::ModuleReference& reference, int32_t threads) {
    testkit::HostFrame frame(size.width, size.height, size.width + 3);
    tests::FillFrame(frame, luma);
    ASSERT_EQ(tests::RunCore(instance, frame, c.ToCore(), threads), filter::FrameStatus::kFiltered);
    const testkit::Agreement agreement = reference.Compare(tests::TargetLuma(frame));
    EXPECT_EQ(agreement.mismatches, 0u)
        << Named(size) << ", " << testkit::Describe(c) << ": " << agreement.firstMismatch;
}

// Each step changes one dimension. 24 -> 25 -> 26 columns keep 13 or 14
// coefficients a row in a stride of 16; 16 -> 15 -> 13 rows keep 16 padded
// rows: the buffer's size stays, its transforms do not.
TEST(CoreReuse, OneDimensionChangedAtATime) {
    const Size sizes[] = {{24, 16}, {24, 15}, {24, 20}, {25, 20}, {26, 20},
                          {26, 13}, {24, 13}, {24, 16}, {1, 16},  {1, 5},
                          {7, 5},   {7, 1},   {33, 1},  {33, 31}, {32, 31}};
    filter::FilterInstance kept;
    std::mt19937 random(41);
    for (const Size size : sizes) {
        const std::vector<int32_t> luma = tests::PictureLuma(size.width, size.height, random);
        for (const ReferenceCase& c : CasesFor(size)) {
            const testkit::ModuleReference reference(Samples(luma), size.width, size.height, c);
            for (const int32_t threads : {1, 3}) {
                ExpectModulesFrame(kept, size, luma, c, reference, threads);
            }
        }
    }
}

// Instances of other sizes (one the other's transpose, one that shares its
// width) filter at once, each on its own thread and a few of the pool's.
TEST(CoreReuse, InstancesOfDifferentSizesSideBySide) {
    const Size sizes[] = {{64, 48}, {48, 64}, {64, 37}, {101, 67}, {64, 48}, {37, 64}};
    struct Work {
        Size size;
        std::vector<int32_t> luma;
        std::vector<ReferenceCase> cases;
        std::vector<testkit::ModuleReference> references;
    };
    std::vector<Work> work;
    std::mt19937 random(43);
    for (const Size size : sizes) {
        Work item{size, tests::PictureLuma(size.width, size.height, random), CasesFor(size), {}};
        for (const ReferenceCase& c : item.cases) {
            item.references.emplace_back(Samples(item.luma), size.width, size.height, c);
        }
        work.push_back(std::move(item));
    }
    std::vector<std::thread> threads;
    std::latch start(std::ptrdiff_t(work.size()));
    for (const Work& item : work) {
        threads.emplace_back([&item, &start] {
            filter::FilterInstance instance;
            start.arrive_and_wait();
            for (int round = 0; round < 200; ++round) {
                const std::size_t k = std::size_t(round) % item.cases.size();
                ExpectModulesFrame(instance, item.size, item.luma, item.cases[k],
                                   item.references[k], 2);
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
}

}  // namespace
