// SPDX-License-Identifier: GPL-2.0-or-later
#include "tools/fftfilter/ordered_workers.h"

namespace fftfilter {

// Keeps frames in one queue in the order submitted. A worker claims the next job by index, filters
// it outside the lock and marks it done, while TakeOldest waits for the front job alone, so a
// later frame that finishes first stays queued. mutex_ guards the queue, the claim count and the
// stop and done flags.
OrderedWorkers::OrderedWorkers(int workers, const MakeFilter& makeFilter) {
    for (int i = 0; i < workers; ++i) {
        filters_.push_back(makeFilter());
    }
    try {
        // The threads hold references to elements of filters_, so it has to be complete before the
        // first thread starts.
        for (auto& filter : filters_) {
            threads_.emplace_back([this, &filter] { Work(*filter); });
        }
    } catch (...) {
        // The destructor does not run when a constructor throws, and destroying a joinable thread
        // would end the process.
        Stop();
        throw;
    }
}

OrderedWorkers::~OrderedWorkers() { Stop(); }

void OrderedWorkers::Stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    jobWaiting_.notify_all();
    for (std::thread& thread : threads_) {
        if (thread.joinable()) {
            thread.join();
        }
    }
}

void OrderedWorkers::Submit(FramePtr frame) {
    auto job = std::make_shared<Job>();
    job->input = std::move(frame);
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    jobWaiting_.notify_one();
}

std::size_t OrderedWorkers::InFlight() const {
    std::lock_guard lock(mutex_);
    return jobs_.size();
}

FramePtr OrderedWorkers::TakeOldest(std::vector<filter::RemovedPeak>* removed) {
    std::unique_lock lock(mutex_);
    jobDone_.wait(lock, [this] { return !jobs_.empty() && jobs_.front()->done; });
    const std::shared_ptr<Job> job = jobs_.front();
    jobs_.pop_front();
    // The finished job was a claimed one; its removal shifts the others down, so the index of the
    // next unclaimed job drops too.
    --claimed_;
    lock.unlock();
    if (job->error) {
        std::rethrow_exception(job->error);
    }
    if (removed != nullptr) {
        *removed = std::move(job->removed);
    }
    return std::move(job->output);
}

void OrderedWorkers::Work(VideoFrameFilter& filter) {
    for (;;) {
        std::shared_ptr<Job> job;
        {
            std::unique_lock lock(mutex_);
            jobWaiting_.wait(lock, [this] { return stopping_ || claimed_ < jobs_.size(); });
            if (stopping_) {
                return;
            }
            job = jobs_[claimed_++];
        }
        try {
            job->output = filter.Filter(*job->input);
            job->removed = filter.RemovedPeaks();
        } catch (...) {
            job->error = std::current_exception();
        }
        job->input.reset();
        {
            std::lock_guard lock(mutex_);
            job->done = true;
        }
        jobDone_.notify_all();
    }
}

}  // namespace fftfilter
