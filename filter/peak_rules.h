// SPDX-License-Identifier: GPL-2.0-or-later
// What makes a bin of a frame's spectrum a periodic peak, shared by the
// tool's peak finder and the adapters' automatic mode, so that both find
// the same patterns.
#pragma once

#include <cmath>
#include <cstdint>
#include <span>

namespace filter {

// Peaks this far above their local background or more count as patterns.
inline constexpr double kDefaultThresholdDb = 20.0;

// Bins this close to the zero frequency (in both directions) are never
// taken: at so few cycles across the frame the picture's own layout (a
// dark flag on the left, a bright sky above) stands out of a background
// that falls steeply towards the higher frequencies.
inline constexpr int32_t kNearZeroBins = 6;

// The local background of a bin is the median magnitude of the square ring
// of bins from kRingInner to kRingOuter bins away in x or y: a 17 x 17
// window without its middle 7 x 7.
inline constexpr int32_t kRingInner = 4;
inline constexpr int32_t kRingOuter = 8;

// A peak goes whole from this many dB above the threshold; between, the
// share removed grows smoothly, so that a pattern near the threshold fades
// instead of flickering.
inline constexpr double kFullRemovalDb = 6.0;

// Signed frequency of an index along an axis of `size` bins.
constexpr int32_t SignedFrequency(int32_t index, int32_t size) {
    return index > size / 2 ? index - size : index;
}

constexpr bool NearZeroFrequency(int32_t x, int32_t y, int32_t width, int32_t height) {
    const int32_t cyclesX = SignedFrequency(x, width);
    const int32_t cyclesY = SignedFrequency(y, height);
    return cyclesX >= -kNearZeroBins && cyclesX <= kNearZeroBins && cyclesY >= -kNearZeroBins &&
           cyclesY <= kNearZeroBins;
}

// A screen (a halftone's dots, a moire's lattice) has at least this many
// peaks, one a conjugate pair, two of them at least kLeastScreenSine apart
// in direction: a grating's harmonics alone lie on one line through the
// zero frequency, and notches take those out well.
inline constexpr int32_t kLeastScreenPeaks = 3;
inline constexpr double kLeastScreenSine = 0.2;

// A peak's frequency in cycles a pixel along x and y.
struct PeakFrequency {
    double x;
    double y;
};

// Whether the peaks, strongest first, form a screen.
inline bool FormsAScreen(std::span<const PeakFrequency> peaks) {
    if (peaks.size() < std::size_t(kLeastScreenPeaks)) {
        return false;
    }
    const PeakFrequency& first = peaks.front();
    for (const PeakFrequency& peak : peaks.subspan(1)) {
        const double sine = (first.x * peak.y - first.y * peak.x) /
                            (std::hypot(first.x, first.y) * std::hypot(peak.x, peak.y));
        if (std::abs(sine) > kLeastScreenSine) {
            return true;
        }
    }
    return false;
}

}  // namespace filter
