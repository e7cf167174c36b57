// SPDX-License-Identifier: GPL-2.0-or-later
// Several plug-in instances filtering at once, as MLT's real_time=-N runs
// them: each thread has an instance of a frame size of its own, so that
// the threads plan their transforms at the same time. Run under helgrind
// (valgrind sees FFTW's planner too, as it sees all code); exits 1 when a
// thread's frames differ from those of the same instance run alone.
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "frei0r_plugin_loader.h"

namespace {

using frei0r_tests::Instance;

struct Job {
    unsigned int width;
    unsigned int height;
    double spectrum;
    double lowpass;
    double highpass;
};

// Sizes with different factors, so that no two plans are alike.
constexpr Job kJobs[] = {
    {37, 23, 0, 1, 0}, {64, 48, 1, 0, 0}, {50, 30, 0, 0, 1},
    {96, 40, 1, 0, 1}, {45, 45, 0, 1, 0}, {81, 17, 1, 1, 0},
};
constexpr int kFrames = 3;

std::vector<std::vector<uint32_t>> Pictures(const Job& job, uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> sample(0, 255);
    std::vector<std::vector<uint32_t>> pictures(kFrames);
    for (auto& picture : pictures) {
        picture.resize(std::size_t{job.width} * job.height);
        for (uint32_t& pixel : picture) {
            pixel = frei0r_tests::Rgba(sample(random), sample(random), sample(random), 255);
        }
    }
    return pictures;
}

std::vector<std::vector<uint32_t>> Run(const Job& job,
                                       const std::vector<std::vector<uint32_t>>& pictures) {
    Instance instance(job.width, job.height);
    instance.Set(0, 0.5);
    instance.Set(1, 0.5);
    instance.Set(4, job.spectrum);
    instance.Set(5, job.lowpass);
    instance.Set(6, job.highpass);
    std::vector<std::vector<uint32_t>> results;
    for (const auto& picture : pictures) results.push_back(instance.Update(picture));
    return results;
}

// Holds every thread until all have started, so that they plan together.
class StartGate {
public:
    explicit StartGate(int count) : waiting_(count) {}
    void Arrive() {
        std::unique_lock lock(mutex_);
        if (--waiting_ == 0) {
            open_.notify_all();
        }
        open_.wait(lock, [this] { return waiting_ == 0; });
    }

private:
    std::mutex mutex_;
    std::condition_variable open_;
    int waiting_;
};

}  // namespace

int main() {
    constexpr int kJobCount = sizeof kJobs / sizeof kJobs[0];
    std::vector<std::vector<std::vector<uint32_t>>> pictures, alone(kJobCount), together(kJobCount);
    for (int job = 0; job < kJobCount; ++job) {
        pictures.push_back(Pictures(kJobs[job], 100 + job));
        alone[job] = Run(kJobs[job], pictures[job]);
    }

    StartGate gate(kJobCount);
    std::vector<std::thread> threads;
    for (int job = 0; job < kJobCount; ++job) {
        threads.emplace_back([&, job] {
            gate.Arrive();
            together[job] = Run(kJobs[job], pictures[job]);
        });
    }
    for (std::thread& thread : threads) thread.join();

    int failures = 0;
    for (int job = 0; job < kJobCount; ++job) {
        if (together[job] != alone[job]) {
            std::fprintf(stderr, "instance %u x %u: frames differ from its run alone\n",
                         kJobs[job].width, kJobs[job].height);
            ++failures;
        }
    }
    std::printf("%d instances, %d frames each, in parallel: %s\n", kJobCount, kFrames,
                failures == 0 ? "the frames of each run alone" : "DIFFERENT frames");
    return failures == 0 ? 0 : 1;
}
