// SPDX-License-Identifier: GPL-2.0-or-later
// Frames filtered by several workers at once and handed back in the order
// they came in. Each worker owns its filter (and so its own work area);
// the caller decodes, submits, takes results and encodes on one thread.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "tools/fftfilter/av_support.h"
#include "tools/fftfilter/video_frame_filter.h"

namespace fftfilter {

class OrderedWorkers {
public:
    using MakeFilter = std::function<std::unique_ptr<VideoFrameFilter>()>;

    OrderedWorkers(int workers, const MakeFilter& makeFilter);
    // Stops the workers; frames still in flight are dropped.
    ~OrderedWorkers();
    OrderedWorkers(const OrderedWorkers&) = delete;
    OrderedWorkers& operator=(const OrderedWorkers&) = delete;

    void Submit(FramePtr frame);
    std::size_t InFlight() const;

    // The oldest frame's result, waiting for it, and the peaks --auto took
    // out of it; rethrows the error the worker met on it.
    FramePtr TakeOldest(std::vector<filter::RemovedPeak>* removed = nullptr);

private:
    struct Job {
        FramePtr input;
        FramePtr output;
        std::vector<filter::RemovedPeak> removed;
        std::exception_ptr error;
        bool done = false;
    };

    void Work(VideoFrameFilter& filter);
    void Stop();

    mutable std::mutex mutex_;
    std::condition_variable jobWaiting_;
    std::condition_variable jobDone_;
    std::deque<std::shared_ptr<Job>> jobs_;  // oldest first
    std::size_t claimed_ = 0;                // the first `claimed_` jobs have a worker
    bool stopping_ = false;
    std::vector<std::unique_ptr<VideoFrameFilter>> filters_;
    std::vector<std::thread> threads_;
};

}  // namespace fftfilter
