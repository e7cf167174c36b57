// SPDX-License-Identifier: GPL-2.0-or-later
// Periodic patterns followed from frame to frame: what fftfilter --auto
// sums up at the end and --peaks reports of a video over time. A pattern
// found in a frame continues the track of the one it lies within a few
// bins of in one of the frames just before; else it starts a track.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "filter/removed_peak.h"

namespace fftfilter {

// A pattern's frequency in cycles across the frame's width and height,
// signed and fractional.
struct PatternAt {
    double cyclesX = 0;
    double cyclesY = 0;
};

// The pattern of a removed peak.
PatternAt PatternOf(const filter::RemovedPeak& peak, int32_t width, int32_t height);

class PatternTracks {
public:
    struct Track {
        int64_t first = 0;  // frames, from 0
        int64_t last = 0;
        int64_t frames = 0;  // in which it was found
        PatternAt start;
        PatternAt end;
        double shortestPeriod = 0;  // pixels
        double longestPeriod = 0;
        double leastAngle = 0;  // of the stripes, degrees as the peak finder gives them
        double mostAngle = 0;
    };

    PatternTracks(int32_t width, int32_t height) : width_(width), height_(height) {}

    // The patterns of the next frame.
    void AddFrame(std::span<const PatternAt> patterns);

    int32_t width() const { return width_; }
    int32_t height() const { return height_; }
    int64_t frames() const { return frames_; }
    int64_t framesWithPatterns() const { return framesWithPatterns_; }
    // Those found in the most frames first.
    std::vector<Track> Tracks() const;

    // "period 6.4 px, stripes at 32.0°, frames 1-40 (40)", with the
    // ranges and the bins it moved between where it moved.
    std::string Describe(const Track& track) const;

    double Period(const PatternAt& pattern) const;
    double StripeAngle(const PatternAt& pattern) const;

private:
    int32_t width_;
    int32_t height_;
    int64_t frames_ = 0;
    int64_t framesWithPatterns_ = 0;
    std::vector<Track> tracks_;
};

// The patterns of one frame's removed peaks (one of each pair).
void AddRemoved(PatternTracks& tracks, std::span<const filter::RemovedPeak> removed);

// What --auto found, for the end of the run: how many frames had patterns,
// and each pattern's period, direction and frames.
std::string AutoSummary(const std::string& input, const PatternTracks& tracks);

}  // namespace fftfilter
