// SPDX-License-Identifier: GPL-2.0-or-later
#include "tools/fftfilter/pattern_tracks.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

namespace fftfilter {
namespace {

// How far a pattern may move from one frame to the next and stay the one
// pattern, in bins, and for how many frames it may go unseen.
constexpr double kMostStep = 8.0;
// Measured as a difference of frame numbers: a track last seen in frame 5 can go on in frame 8,
// after two unseen frames, but not in frame 9.
constexpr int64_t kMostGap = 3;

// Of a pattern and its conjugate, the one with positive x (or y on the
// column x = 0): the same pattern always has the same sign.
PatternAt Canonical(PatternAt pattern) {
    if (pattern.cyclesX < 0 || (pattern.cyclesX == 0 && pattern.cyclesY < 0)) {
        return PatternAt{-pattern.cyclesX, -pattern.cyclesY};
    }
    return pattern;
}

// Turns a spectrum index into a signed frequency: with size 100, index 90 becomes -10, while 50
// stays 50.
double Signed(double index, int32_t size) { return index > size / 2.0 ? index - size : index; }

std::string Number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

// Compares the rounded texts, not the values, so 6.41 and 6.44 print as a single 6.4.
std::string Range(double least, double most, const char* unit) {
    const std::string low = Number(least);
    const std::string high = Number(most);
    return (low == high ? low : low + "-" + high) + unit;
}

}  // namespace

// The sign is settled last: column 90, row 5 of a 100 x 100 frame is first -10,5 and then 10,-5.
PatternAt PatternOf(const filter::RemovedPeak& peak, int32_t width, int32_t height) {
    return Canonical(PatternAt{Signed(peak.column, width), Signed(peak.row, height)});
}

// Dividing by the frame size gives cycles per pixel, and the period is the inverse of their
// length: 30 and 40 cycles on 1000 x 1000 pixels give 0.05, so 20 pixels.
double PatternTracks::Period(const PatternAt& pattern) const {
    return 1.0 / std::hypot(pattern.cyclesX / width_, pattern.cyclesY / height_);
}

// As the peak finder gives a stripe's direction: counter-clockwise from
// horizontal on the screen, 0 to 180.
double PatternTracks::StripeAngle(const PatternAt& pattern) const {
    // x comes first in atan2 because stripes run at right angles to their frequency: with cyclesY
    // 0 the stripes are vertical and the angle is 90.
    double angle =
        std::atan2(pattern.cyclesX / width_, pattern.cyclesY / height_) * 180.0 / std::numbers::pi;
    // Adding 180 to a negative angle, and folding 180 itself to 0, gives a pattern and its
    // conjugate the same direction.
    if (angle < 0) {
        angle += 180.0;
    }
    return angle >= 180.0 ? angle - 180.0 : angle;
}

// Takes the patterns in the order given and joins each to the nearest track end within kMostStep
// bins, or starts a track. Call it for frames without patterns too, since the call itself advances
// the frame number that gaps are measured by.
void PatternTracks::AddFrame(std::span<const PatternAt> patterns) {
    const int64_t frame = frames_++;
    framesWithPatterns_ += patterns.empty() ? 0 : 1;
    for (const PatternAt& found : patterns) {
        const PatternAt pattern = Canonical(found);
        Track* nearest = nullptr;
        double best = kMostStep;
        for (Track& track : tracks_) {
            const double distance = std::hypot(pattern.cyclesX - track.end.cyclesX,
                                               pattern.cyclesY - track.end.cyclesY);
            // The first test keeps two patterns of one frame from sharing a track, as a track
            // continued or started in this frame has `last` equal to it. A distance of exactly 8
            // still counts, and a tie goes to the later track.
            if (track.last < frame && track.last + kMostGap >= frame && distance <= best) {
                best = distance;
                nearest = &track;
            }
        }
        const double period = Period(pattern);
        const double angle = StripeAngle(pattern);
        if (nearest == nullptr) {
            tracks_.push_back(
                Track{frame, frame, 1, pattern, pattern, period, period, angle, angle});
            continue;
        }
        Track& track = *nearest;
        track.last = frame;
        ++track.frames;
        track.end = pattern;
        track.shortestPeriod = std::min(track.shortestPeriod, period);
        track.longestPeriod = std::max(track.longestPeriod, period);
        track.leastAngle = std::min(track.leastAngle, angle);
        track.mostAngle = std::max(track.mostAngle, angle);
    }
}

std::vector<PatternTracks::Track> PatternTracks::Tracks() const {
    std::vector<Track> tracks = tracks_;
    // Sorting is stable, so tracks seen in equally many frames stay in the order they began.
    std::stable_sort(tracks.begin(), tracks.end(),
                     [](const Track& a, const Track& b) { return a.frames > b.frames; });
    return tracks;
}

std::string PatternTracks::Describe(const Track& track) const {
    std::string text = "period " + Range(track.shortestPeriod, track.longestPeriod, " px") +
                       ", stripes at " + Range(track.leastAngle, track.mostAngle, "°");
    // Frames count from 0 inside and from 1 in the text. The number in brackets can be lower than
    // the span, as in 1-40 (38), when some frames missed the pattern.
    if (frames_ > 1) {
        text += ", frames " + std::to_string(track.first + 1) + "-" +
                std::to_string(track.last + 1) + " (" + std::to_string(track.frames) + ")";
    }
    // Only the two ends are compared, so a pattern that wandered off and came back to within half
    // a bin is not called moving.
    const bool moved = std::hypot(track.end.cyclesX - track.start.cyclesX,
                                  track.end.cyclesY - track.start.cyclesY) >= 0.5;
    if (moved) {
        text += ", moving from " + Number(track.start.cyclesX) + "," + Number(track.start.cyclesY) +
                " to " + Number(track.end.cyclesX) + "," + Number(track.end.cyclesY) + " cycles";
    }
    return text;
}

// Reads every second entry, so the two of a pair must stand side by side in `removed`.
void AddRemoved(PatternTracks& tracks, std::span<const filter::RemovedPeak> removed) {
    std::vector<PatternAt> patterns;
    // Each peak comes with its conjugate, the same pattern.
    for (std::size_t i = 0; i < removed.size(); i += 2) {
        if (removed[i].share > 0) {
            patterns.push_back(PatternOf(removed[i], tracks.width(), tracks.height()));
        }
    }
    tracks.AddFrame(patterns);
}

std::string AutoSummary(const std::string& input, const PatternTracks& tracks) {
    constexpr std::size_t kMostListed = 10;
    std::string text = "fftfilter: " + input + ": --auto found patterns in " +
                       std::to_string(tracks.framesWithPatterns()) + " of " +
                       std::to_string(tracks.frames()) +
                       (tracks.frames() == 1 ? " frame" : " frames");
    const std::vector<PatternTracks::Track> all = tracks.Tracks();
    text += all.empty() ? "\n" : ":\n";
    for (std::size_t i = 0; i < all.size() && i < kMostListed; ++i) {
        text += "    " + tracks.Describe(all[i]) + "\n";
    }
    // With 13 tracks, ten are listed and the last line says "and 3 more".
    if (all.size() > kMostListed) {
        text += "    and " + std::to_string(all.size() - kMostListed) + " more\n";
    }
    return text;
}

}  // namespace fftfilter
