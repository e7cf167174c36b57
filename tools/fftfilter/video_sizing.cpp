// SPDX-License-Identifier: GPL-2.0-or-later
#include "tools/fftfilter/video_sizing.h"

#include <algorithm>
#include <cstdio>

namespace fftfilter {
namespace {

// Fitted to peak resident memory at 720p, 1080p and 4K with libx264 (see
// docs/performance.md, "Memory"): a worker's work buffers and its share of
// the frames in flight; the codecs' frame pools and the encoder's
// look-ahead, and their growth with every thread.
constexpr uint64_t kWorkerBytesPerPixel = 26;
constexpr uint64_t kWorkerBytes = uint64_t{1} << 20;
constexpr uint64_t kCodecBytes = uint64_t{128} << 20;
constexpr uint64_t kCodecBytesPerPixel = 155;
constexpr uint64_t kCodecThreadBytesPerPixel = 14;

// Of the memory the process may use, what the estimate may plan for: the
// rest is slack for what it misses (the libraries, sound, the muxer).
uint64_t Budget(uint64_t memory) { return memory / 10 * 9; }

}  // namespace

uint64_t WorkerBytes(uint64_t pixels) { return pixels * kWorkerBytesPerPixel + kWorkerBytes; }

uint64_t CodecBytes(uint64_t pixels, int threads) {
    return kCodecBytes + pixels * (kCodecBytesPerPixel + kCodecThreadBytesPerPixel * threads);
}

VideoSizing SizeVideo(const filter::ProcessLimits& limits, int width, int height, int jobs) {
    const uint64_t pixels = uint64_t(std::max(width, 1)) * uint64_t(std::max(height, 1));
    const int cores = std::max(1, limits.cores);
    VideoSizing sizing;
    sizing.workers = jobs > 0 ? jobs : cores;
    sizing.codecThreads = cores;
    if (limits.memoryBytes != 0) {
        // From one thread (and one worker, or those asked for) up, a
        // thread and a worker in turn while the memory holds them, so that
        // neither the codecs nor the filter starve the other.
        const uint64_t budget = Budget(limits.memoryBytes);
        const auto takes = [pixels](int threads, int workers) {
            return CodecBytes(pixels, threads) + uint64_t(workers) * WorkerBytes(pixels);
        };
        sizing.codecThreads = 1;
        sizing.workers = jobs > 0 ? jobs : 1;
        for (bool grown = true; grown;) {
            grown = false;
            if (sizing.codecThreads < cores &&
                takes(sizing.codecThreads + 1, sizing.workers) <= budget) {
                ++sizing.codecThreads;
                grown = true;
            }
            if (jobs <= 0 && sizing.workers < cores &&
                takes(sizing.codecThreads, sizing.workers + 1) <= budget) {
                ++sizing.workers;
                grown = true;
            }
        }
        sizing.heldByMemory = sizing.codecThreads < cores || (jobs <= 0 && sizing.workers < cores);
    }
    sizing.estimatedBytes =
        CodecBytes(pixels, sizing.codecThreads) + uint64_t(sizing.workers) * WorkerBytes(pixels);
    sizing.fits = limits.memoryBytes == 0 || sizing.estimatedBytes <= limits.memoryBytes;
    return sizing;
}

std::string MemoryText(uint64_t bytes) {
    char text[32];
    const double megabytes = double(bytes) / (1 << 20);
    if (megabytes >= 1024) {
        std::snprintf(text, sizeof text, "%.1f GB", megabytes / 1024);
    } else {
        std::snprintf(text, sizeof text, "%.0f MB", megabytes);
    }
    return text;
}

std::string SizingNote(const VideoSizing& sizing, const filter::ProcessLimits& limits, int width,
                       int height) {
    const std::string frames = std::to_string(width) + " x " + std::to_string(height) + " frames";
    const auto count = [](int n, const char* one, const char* many) {
        return std::to_string(n) + " " + (n == 1 ? one : many);
    };
    const std::string chosen = count(sizing.workers, "worker", "workers") + " and " +
                               count(sizing.codecThreads, "codec thread", "codec threads");
    if (!sizing.fits) {
        return frames + " take about " + MemoryText(sizing.estimatedBytes) + " with " + chosen +
               ", and this process may use " + MemoryText(limits.memoryBytes) +
               ": it may run out of memory" +
               (sizing.workers > 1 ? std::string(" (-j 1 takes the least)") : std::string());
    }
    if (sizing.heldByMemory) {
        return chosen + " for " + count(limits.cores, "core", "cores") + ": the " +
               MemoryText(limits.memoryBytes) + " this process may use hold no more at " + frames +
               " (-j N sets the workers)";
    }
    return "";
}

}  // namespace fftfilter
