// SPDX-License-Identifier: GPL-2.0-or-later
// Worker threads for the adapters' filter instances: one pool for the
// process, which every instance's frames share, and the number of threads
// a frame may use. The exported module never uses them: it starts no thread.
#pragma once

#include <cstdint>
#include <type_traits>

namespace filter {

// Runs body(block, slot) for every block in 0..blockCount-1, on the calling
// thread and up to threads - 1 of the pool's, and returns when all are
// done. Blocks are handed out in order to whichever thread is free, so the
// work of a block must not depend on which thread runs it; `slot`, in
// 0..threads-1, names a scratch area no other thread uses meanwhile (the
// caller's is 0). The body must not throw.
template <typename Body>
void ParallelFor(int32_t blockCount, int32_t threads, Body&& body);

// The count of row blocks of `rows` rows, blockRows each (the last may be
// short), for a ParallelFor over rows.
constexpr int32_t BlockCount(int32_t rows, int32_t blockRows) {
    return (rows + blockRows - 1) / blockRows;
}

// How many threads a frame of this size gets while `filtering` instances
// (this one included) are inside a frame: FFT_FILTER_THREADS when it is
// set to a positive integer, else the count measured to pay off at this
// size, shared out among the cores so that instances run side by side do
// not oversubscribe them.
int32_t ThreadsForFrame(int32_t width, int32_t height, int32_t filtering);

// The count FFT_FILTER_THREADS forces, or 0. Read once, at the first frame;
// a value that is not a positive integer gets one message (see
// filter/adapter_messages.h) and counts as unset, and counts above 1024 are
// taken as 1024.
int32_t ForcedThreads();

// The cores this process may run on: its affinity mask, within its CPU
// quota (read once).
int32_t AvailableCores();

// While it lives, the instance counts as filtering a frame; threads() is
// the count its frame may use (1 when the instance runs on its own thread
// only).
class FrameThreads {
public:
    FrameThreads(int32_t width, int32_t height, bool shareable);
    ~FrameThreads();
    FrameThreads(const FrameThreads&) = delete;
    FrameThreads& operator=(const FrameThreads&) = delete;

    int32_t threads() const { return threads_; }

private:
    int32_t threads_;
};

namespace workers_detail {

using BlockFunction = void (*)(void* context, int32_t block, int32_t slot);
void RunBlocks(int32_t blockCount, int32_t threads, BlockFunction function, void* context);

}  // namespace workers_detail

template <typename Body>
void ParallelFor(int32_t blockCount, int32_t threads, Body&& body) {
    using Stored = std::remove_reference_t<Body>;
    workers_detail::RunBlocks(
        blockCount, threads,
        [](void* context, int32_t block, int32_t slot) {
            (*static_cast<Stored*>(context))(block, slot);
        },
        const_cast<void*>(static_cast<const void*>(&body)));
}

}  // namespace filter
