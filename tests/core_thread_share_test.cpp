// SPDX-License-Identifier: GPL-2.0-or-later
// How many threads a frame gets: the table of docs/performance.md ("Threads
// inside a frame") at each of its steps and one pixel short of it, shared
// out among the cores this process may run on and the instances inside a
// frame at that moment.
#include <sched.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "filter/workers.h"

namespace {

int32_t Cores() {
    cpu_set_t set;
    return sched_getaffinity(0, sizeof set, &set) == 0 ? std::max(1, CPU_COUNT(&set)) : 1;
}

// A count forced from the environment would hide the table.
bool TableInForce() {
    unsetenv("FFT_FILTER_THREADS");  // read at the first frame of the process
    return filter::ForcedThreads() == 0;
}

// The count the documentation gives a frame, before the cores are shared.
struct Step {
    int32_t width, height;
    int32_t threads;
};

TEST(ThreadCount, TableAtEachStepAndOnePixelShort) {
    if (!TableInForce()) GTEST_SKIP() << "FFT_FILTER_THREADS was read before this test";
    const Step steps[] = {
        {1, 1, 1},        {76799, 1, 1},    {1, 76800, 4},    {320, 240, 4},
        {240, 320, 4},    {639, 480, 4},    {307199, 1, 4},   {640, 480, 8},
        {1, 307200, 8},   {1920, 1080, 8},  {3839, 2160, 8},  {8294399, 1, 8},
        {3840, 2160, 15}, {2160, 3840, 15}, {1, 8294400, 15}, {16384, 8191, 15},
    };
    for (const Step& step : steps) {
        EXPECT_EQ(filter::ThreadsForFrame(step.width, step.height, 1),
                  std::min(step.threads, Cores()))
            << step.width << " x " << step.height;
    }
}

// With n instances inside a frame each gets at most cores / n, and never
// fewer than one, however many there are.
TEST(ThreadCount, InstancesShareTheCores) {
    if (!TableInForce()) GTEST_SKIP() << "FFT_FILTER_THREADS was read before this test";
    const int32_t cores = Cores();
    auto share = [cores](int32_t instances, int32_t table) {
        return std::max(1, std::min(table, cores / instances));
    };
    for (int32_t instances = 1; instances <= cores + 2; ++instances) {
        EXPECT_EQ(filter::ThreadsForFrame(3840, 2160, instances), share(instances, 15))
            << instances;
        EXPECT_EQ(filter::ThreadsForFrame(640, 480, instances), share(instances, 8)) << instances;
        EXPECT_EQ(filter::ThreadsForFrame(100, 100, instances), 1) << instances;
    }

    // Frames that start while others run count them, one that runs on its
    // own thread only among them; the count falls back as they end.
    std::vector<std::unique_ptr<filter::FrameThreads>> running;
    running.push_back(std::make_unique<filter::FrameThreads>(3840, 2160, false));
    EXPECT_EQ(running.back()->threads(), 1);
    for (int32_t instances = 2; instances <= cores + 2; ++instances) {
        running.push_back(std::make_unique<filter::FrameThreads>(3840, 2160, true));
        EXPECT_EQ(running.back()->threads(), share(instances, 15)) << instances;
    }
    int32_t fromAnotherThread = 0;
    std::thread([&] {
        fromAnotherThread = filter::FrameThreads(3840, 2160, true).threads();
    }).join();
    EXPECT_EQ(fromAnotherThread, share(cores + 3, 15));
    running.resize(1);
    EXPECT_EQ(filter::FrameThreads(3840, 2160, true).threads(), share(2, 15));
    running.clear();
    EXPECT_EQ(filter::FrameThreads(3840, 2160, true).threads(), share(1, 15));
    EXPECT_EQ(filter::FrameThreads(320, 240, true).threads(), share(1, 4));
}

}  // namespace
