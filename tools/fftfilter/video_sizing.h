// SPDX-License-Identifier: GPL-2.0-or-later
// How many workers filter a video's frames and how many threads its
// decoder and encoder get, from the cores and the memory the process may
// use (filter/process_limits.h). The codecs' own memory grows with the
// frame and with their threads, and at 4K outweighs the workers'.
#pragma once

#include <cstdint>
#include <string>

#include "filter/process_limits.h"

namespace fftfilter {

struct VideoSizing {
    int workers = 1;
    int codecThreads = 1;  // the decoder's and the encoder's each
    // The memory allowed fewer workers or codec threads than the cores.
    bool heldByMemory = false;
    // The memory this sizing is estimated to take, and whether the process
    // may use that much (false: it may run out of memory; unknown memory
    // counts as enough).
    uint64_t estimatedBytes = 0;
    bool fits = true;
};

// Estimated memory of one worker and of the codecs with `threads` threads
// each, for frames of `pixels` (measured: docs/performance.md).
uint64_t WorkerBytes(uint64_t pixels);
uint64_t CodecBytes(uint64_t pixels, int threads);

// `jobs` above 0 is the workers asked for (-j), which are never changed;
// otherwise one a core as memory allows, and at least one.
VideoSizing SizeVideo(const filter::ProcessLimits& limits, int width, int height, int jobs);

// What a user should hear of the sizing: why there are fewer workers or
// threads than cores, or that the memory may not suffice; "" when all is
// as usual.
std::string SizingNote(const VideoSizing& sizing, const filter::ProcessLimits& limits, int width,
                       int height);

// "1.5 GB", "230 MB".
std::string MemoryText(uint64_t bytes);

}  // namespace fftfilter
