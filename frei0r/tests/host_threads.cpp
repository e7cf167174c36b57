// SPDX-License-Identifier: GPL-2.0-or-later
// The plug-in driven from several threads, by hosts that keep frei0r's
// rules and by hosts that break them:
// - instances filtering at once, as MLT's real_time=-N runs them, each of a
//   frame size of its own, so that the threads plan their transforms at
//   the same time;
// - one instance called from two threads at once (frei0r allows one thread
//   an instance; MLT's threads=N does not keep to that);
// - f0r_deinit and f0r_init again while an instance filters.
// Run under helgrind (valgrind sees FFTW's planner too, as it sees all
// code); exits 1 when a call's output is not its own input filtered, as the
// same instance settings give it in a run alone.
#include <atomic>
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
using frei0r_tests::Plugin;
using Frames = std::vector<std::vector<uint32_t>>;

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

Frames Pictures(const Job& job, uint32_t seed, int count = kFrames) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> sample(0, 255);
    Frames pictures(count);
    for (auto& picture : pictures) {
        picture.resize(std::size_t{job.width} * job.height);
        for (uint32_t& pixel : picture) {
            pixel = frei0r_tests::Rgba(sample(random), sample(random), sample(random), 255);
        }
    }
    return pictures;
}

void Configure(Instance& instance, const Job& job) {
    instance.Set(0, 0.5);
    instance.Set(1, 0.5);
    instance.Set(4, job.spectrum);
    instance.Set(5, job.lowpass);
    instance.Set(6, job.highpass);
}

Frames Filter(Instance& instance, const Frames& pictures) {
    Frames results;
    for (const auto& picture : pictures) results.push_back(instance.Update(picture));
    return results;
}

Frames Run(const Job& job, const Frames& pictures) {
    Instance instance(job.width, job.height);
    Configure(instance, job);
    return Filter(instance, pictures);
}

// Holds every thread until all have started, so that they work together.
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

int Check(bool same, const char* scenario, const Job& job) {
    if (same) {
        return 0;
    }
    std::fprintf(stderr, "%s, %u x %u: frames differ from a run alone\n", scenario, job.width,
                 job.height);
    return 1;
}

// Every job on an instance of its own, all at once.
int InstancesInParallel() {
    constexpr int kJobCount = sizeof kJobs / sizeof kJobs[0];
    std::vector<Frames> pictures, alone(kJobCount), together(kJobCount);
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
        failures += Check(together[job] == alone[job], "instances in parallel", kJobs[job]);
    }
    std::printf("%d instances, %d frames each, in parallel: %s\n", kJobCount, kFrames,
                failures == 0 ? "the frames of each run alone" : "DIFFERENT frames");
    return failures;
}

// One instance, two threads calling it with pictures of their own.
int OneInstanceFromTwoThreads() {
    const Job& job = kJobs[1];
    constexpr int kCallers = 2;
    std::vector<Frames> pictures, alone(kCallers), together(kCallers);
    for (int caller = 0; caller < kCallers; ++caller) {
        pictures.push_back(Pictures(job, 200 + caller, 4));
        alone[caller] = Run(job, pictures[caller]);
    }
    Instance shared(job.width, job.height);
    Configure(shared, job);
    StartGate gate(kCallers);
    std::vector<std::thread> threads;
    for (int caller = 0; caller < kCallers; ++caller) {
        threads.emplace_back([&, caller] {
            gate.Arrive();
            together[caller] = Filter(shared, pictures[caller]);
        });
    }
    for (std::thread& thread : threads) thread.join();
    int failures = 0;
    for (int caller = 0; caller < kCallers; ++caller) {
        failures += Check(together[caller] == alone[caller], "one instance, two threads", job);
    }
    std::printf("one instance called from %d threads at once: %s\n", kCallers,
                failures == 0 ? "each call's own frame filtered" : "MIXED frames");
    return failures;
}

// f0r_deinit, then f0r_init, over and over while an instance filters (some
// hosts pair them with each instance).
int DeinitWhileFiltering() {
    const Job& job = kJobs[4];
    const Frames pictures = Pictures(job, 300, 6);
    const Frames alone = Run(job, pictures);
    Instance instance(job.width, job.height);
    Configure(instance, job);
    std::atomic<bool> done = false;
    StartGate gate(2);
    Frames filtered;
    std::thread filtering([&] {
        gate.Arrive();
        filtered = Filter(instance, pictures);
        done = true;
    });
    gate.Arrive();
    // Bounded, since valgrind runs one thread at a time and a spinning one
    // would take most turns.
    constexpr int kMostCycles = 2000;
    int cycles = 0;
    while ((!done || cycles == 0) && cycles < kMostCycles) {
        Plugin().deinit();
        if (Plugin().init() != 1) {
            std::fprintf(stderr, "f0r_init failed while an instance filters\n");
            filtering.join();
            return 1;
        }
        ++cycles;
    }
    filtering.join();
    const int failures = Check(filtered == alone, "f0r_deinit while filtering", job);
    std::printf("f0r_deinit and f0r_init %d times while an instance filters: %s\n", cycles,
                failures == 0 ? "its frames as alone" : "DIFFERENT frames");
    return failures;
}

}  // namespace

int main() {
    const int failures =
        InstancesInParallel() + OneInstanceFromTwoThreads() + DeinitWhileFiltering();
    return failures == 0 ? 0 : 1;
}
