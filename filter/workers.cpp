// SPDX-License-Identifier: GPL-2.0-or-later
#include "filter/workers.h"

#include <pthread.h>

#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "filter/adapter_messages.h"
#include "filter/process_limits.h"

namespace filter {
namespace {

using workers_detail::BlockFunction;

// More threads than this are never started, whatever is asked for.
constexpr int32_t kMostThreads = 1024;
constexpr std::size_t kStackBytes = std::size_t{1} << 20;

struct Job {
    Job(BlockFunction function, void* context, int32_t blockCount, int32_t helpersWanted)
        : function(function),
          context(context),
          blockCount(blockCount),
          helpersWanted(helpersWanted) {}

    BlockFunction function;
    void* context;
    int32_t blockCount;
    int32_t helpersWanted;
    int32_t nextBlock = 0;
    int32_t finishedBlocks = 0;
    int32_t slotsGiven = 0;
    int32_t helpersInside = 0;
    std::condition_variable done;
};

// The process's worker threads. One mutex guards the queue and every job's
// counters: a block takes tens of microseconds or more, so handing blocks
// out under it costs little, and every hand-over is a plain lock that
// thread checkers follow. The pool is never destroyed: its threads wait
// for work until the process ends (a host may unload the plug-in, which
// stays mapped for them).
class Pool {
public:
    void Run(Job& job) {
        std::unique_lock lock(mutex_);
        queue_.push_back(&job);
        StartThreads(job.helpersWanted);
        for (int32_t helper = 0; helper < job.helpersWanted; ++helper) {
            wanted_.notify_one();
        }
        Work(job, 0, lock);
        // No helper joins any more; wait for those inside to finish.
        Withdraw(job);
        job.done.wait(lock, [&] { return Finished(job); });
    }

private:
    static bool Finished(const Job& job) {
        return job.finishedBlocks == job.blockCount && job.helpersInside == 0;
    }

    // Runs blocks of the job until none is left; the lock is held on entry
    // and exit, and released while a block runs.
    static void Work(Job& job, int32_t slot, std::unique_lock<std::mutex>& lock) {
        while (job.nextBlock < job.blockCount) {
            const int32_t block = job.nextBlock++;
            lock.unlock();
            job.function(job.context, block, slot);
            lock.lock();
            ++job.finishedBlocks;
        }
    }

    void Withdraw(Job& job) {
        const auto found = std::find(queue_.begin(), queue_.end(), &job);
        if (found != queue_.end()) {
            queue_.erase(found);
        }
    }

    void Serve() {
        std::unique_lock lock(mutex_);
        --starting_;
        for (;;) {
            ++idle_;
            wanted_.wait(lock, [&] { return !queue_.empty(); });
            --idle_;
            Job& job = *queue_.front();
            const int32_t slot = ++job.slotsGiven;
            if (slot == job.helpersWanted) {
                queue_.erase(queue_.begin());
            }
            ++job.helpersInside;
            Work(job, slot, lock);
            --job.helpersInside;
            if (Finished(job)) {
                job.done.notify_all();  // under the lock: the job lives on the caller's stack
            }
        }
    }

    // Starts threads until `helpers` could be idle, within the limit. A
    // thread that cannot be started leaves its blocks to the others. The
    // blocks need little stack (FFTW keeps its larger buffers on the heap),
    // so the threads get a small one rather than the default 8 MB each,
    // which counts against a host's data limit.
    void StartThreads(int32_t helpers) {
        while (idle_ + starting_ < helpers && threads_ < kMostThreads) {
            pthread_attr_t attributes;
            if (pthread_attr_init(&attributes) != 0) {
                return;
            }
            pthread_attr_setstacksize(&attributes, kStackBytes);
            pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
            pthread_t thread;
            const int error = pthread_create(
                &thread, &attributes,
                [](void* pool) -> void* {
                    static_cast<Pool*>(pool)->Serve();
                    return nullptr;
                },
                this);
            pthread_attr_destroy(&attributes);
            if (error != 0) {
                return;
            }
            ++threads_;
            ++starting_;
        }
    }

    std::mutex mutex_;
    std::condition_variable wanted_;
    std::vector<Job*> queue_;  // jobs still wanting helpers
    int32_t threads_ = 0;
    int32_t idle_ = 0;
    // Started and not yet waiting: as good as idle for the next job.
    int32_t starting_ = 0;
};

Pool& ThePool() {
    static Pool* pool = new Pool;
    return *pool;
}

// The count beyond which more threads stopped paying off at a frame size:
// the fewest within about a tenth of the best speed-up measured (see
// docs/performance.md, "Threads inside a frame"). Small frames lose more to
// handing blocks over than the threads win.
int32_t UsefulThreads(int64_t pixels) {
    struct Step {
        int64_t fromPixels;
        int32_t threads;
    };
    constexpr Step kSteps[] = {
        {0, 1},
        {int64_t{320} * 240, 4},
        {int64_t{640} * 480, 8},
        {int64_t{3840} * 2160, 15},
    };
    int32_t threads = 1;
    for (const Step& step : kSteps) {
        if (pixels >= step.fromPixels) {
            threads = step.threads;
        }
    }
    return threads;
}

int32_t ParseForcedThreads(const char* text) {
    if (text == nullptr || *text == '\0') {
        return 0;
    }
    const char* end = text + std::strlen(text);
    int64_t value = 0;
    const auto [stop, error] = std::from_chars(text, end, value);
    if (error == std::errc::result_out_of_range && stop == end && *text != '-') {
        return kMostThreads;
    }
    if (error != std::errc() || stop != end || value < 1) {
        SayMessage(std::string("FFT_FILTER_THREADS=\"") + text +
                   "\" is not a positive integer; the default thread count is used");
        return 0;
    }
    return static_cast<int32_t>(std::min<int64_t>(value, kMostThreads));
}

std::mutex filteringMutex;
int32_t filteringInstances = 0;

}  // namespace

namespace workers_detail {

void RunBlocks(int32_t blockCount, int32_t threads, BlockFunction function, void* context) {
    const int32_t helpers = std::min(threads, blockCount) - 1;
    if (helpers <= 0) {
        for (int32_t block = 0; block < blockCount; ++block) {
            function(context, block, 0);
        }
        return;
    }
    Job job(function, context, blockCount, helpers);
    ThePool().Run(job);
}

}  // namespace workers_detail

int32_t ForcedThreads() {
    static const int32_t forced = ParseForcedThreads(std::getenv("FFT_FILTER_THREADS"));
    return forced;
}

int32_t AvailableCores() {
    static const int32_t cores = CurrentProcessLimits().cores;
    return cores;
}

int32_t ThreadsForFrame(int32_t width, int32_t height, int32_t filtering) {
    const int32_t forced = ForcedThreads();
    if (forced > 0) {
        return forced;
    }
    const int32_t share = std::max(1, AvailableCores() / std::max(1, filtering));
    return std::max(1, std::min(UsefulThreads(int64_t{width} * height), share));
}

FrameThreads::FrameThreads(int32_t width, int32_t height, bool shareable) {
    int32_t filtering = 0;
    {
        const std::lock_guard lock(filteringMutex);
        filtering = ++filteringInstances;
    }
    threads_ = shareable ? ThreadsForFrame(width, height, filtering) : 1;
}

FrameThreads::~FrameThreads() {
    const std::lock_guard lock(filteringMutex);
    --filteringInstances;
}

}  // namespace filter
