// SPDX-License-Identifier: GPL-2.0-or-later
// How far a periodic peak reaches in a spectrum of magnitudes, shared by
// the tool's peak finder and the automatic mode. `At(x, y)` is the
// magnitude at any bin, taken modulo the frame's size.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "filter/peak_rules.h"

namespace filter {

// A pattern that does not fit a whole number of cycles into the frame lies
// between bins, at k + d, and leaks into the bins around: bin k + m gets
// the share sin^2(pi d) / (pi (m - d))^2 of its energy. A peak's region
// reaches as far as it takes to leave out at most this share, split
// between the axes where both leak. Every bin more also takes out the
// picture's own.
inline constexpr double kLeakLeftOut = 0.035;
// Besides, it takes in the neighbours that stand at this share of the
// peak or more, as long as they fall: a pattern that is not a clean
// sinusoid spreads beyond its leakage.
inline constexpr double kShoulderOfPeak = 0.5;
inline constexpr int32_t kMostSpread = 16;
// A neighbour leaks when it stands this far above its line: rows and
// columns near an axis carry the picture's own lines, which do not.
inline constexpr double kLeakAboveLine = 3.0;

struct Reach {
    int32_t before = 0;
    int32_t after = 0;
};

// The bins beyond the peak's own that leave at most `leftOut` of a
// pattern at this offset outside, taken where the most leaks first.
Reach LeakReach(double offset, int32_t most, double leftOut);

// The median of the values; reorders them. Empty gives 0.
double MedianOf(std::vector<double>& values);

// How far a neighbourhood reaches along an axis of `size` bins: a frame of
// one row or one column has no neighbours across it (they would wrap onto
// the bin itself).
constexpr int64_t NeighbourReach(int32_t size, int64_t reach) { return size > 1 ? reach : 0; }

// The median magnitude of the ring around (x, y) (see kRingInner), into
// `ring` for its storage; it reaches `acrossX` and `acrossY` bins.
template <typename At>
double RingMedian(const At& at, int64_t x, int64_t y, std::vector<double>& ring,
                  int64_t acrossX = kRingOuter, int64_t acrossY = kRingOuter) {
    ring.clear();
    for (int64_t dy = -acrossY; dy <= acrossY; ++dy) {
        for (int64_t dx = -acrossX; dx <= acrossX; ++dx) {
            if (std::max(dx < 0 ? -dx : dx, dy < 0 ? -dy : dy) >= kRingInner) {
                ring.push_back(at(x + dx, y + dy));
            }
        }
    }
    return MedianOf(ring);
}

// Steps from (x, y) while the magnitudes fall and stay at `stop` or above.
template <typename At>
int32_t WalkShoulder(const At& at, int64_t x, int64_t y, int64_t stepX, int64_t stepY, double stop,
                     int32_t most) {
    double current = at(x, y);
    int32_t steps = 0;
    while (steps < most) {
        const double next = at(x + (steps + 1) * stepX, y + (steps + 1) * stepY);
        if (next < stop || next > current) {
            break;
        }
        current = next;
        ++steps;
    }
    return steps;
}

// The median magnitude along the line through a bin (its row, or its
// column), kRingInner to kRingOuter bins away on either side.
template <typename At>
double LineBackground(const At& at, int64_t x, int64_t y, int64_t stepX, int64_t stepY) {
    std::vector<double> line;
    for (int64_t distance = kRingInner; distance <= kRingOuter; ++distance) {
        for (const int64_t side : {-1, 1}) {
            line.push_back(at(x + side * distance * stepX, y + side * distance * stepY));
        }
    }
    return MedianOf(line);
}

// Where between the bin and a neighbour the frequency lies, from -0.5 to
// 0.5: the larger neighbour m(k + 1) stands at d / (1 - d) of m(k).
template <typename At>
double BinOffset(const At& at, int64_t x, int64_t y, int64_t stepX, int64_t stepY) {
    const double peak = at(x, y);
    const double before = at(x - stepX, y - stepY);
    const double after = at(x + stepX, y + stepY);
    if (std::max(before, after) < kLeakAboveLine * LineBackground(at, x, y, stepX, stepY)) {
        return 0.0;
    }
    const double ratio = std::max(before, after) / peak;
    const double offset = std::min(ratio / (1.0 + ratio), 0.5);
    return after >= before ? offset : -offset;
}

// Above its eight neighbours (or the two along a frame of one row or one
// column); of two equal ones the first in scanning order wins.
template <typename At>
bool IsLocalMaximum(const At& at, int64_t x, int64_t y, double magnitude, int64_t acrossX = 1,
                    int64_t acrossY = 1) {
    for (int64_t dy = -acrossY; dy <= acrossY; ++dy) {
        for (int64_t dx = -acrossX; dx <= acrossX; ++dx) {
            if (dx == 0 && dy == 0) {
                continue;
            }
            const double neighbour = at(x + dx, y + dy);
            const bool later = dy > 0 || (dy == 0 && dx > 0);
            if (neighbour > magnitude || (neighbour == magnitude && !later)) {
                return false;
            }
        }
    }
    return true;
}

// How many bins beyond its own a peak's spread reaches in each direction.
struct Spread {
    int32_t left = 0;
    int32_t right = 0;
    int32_t up = 0;
    int32_t down = 0;

    Spread Mirrored() const { return {right, left, down, up}; }
    bool operator==(const Spread&) const = default;
};

// The leakage of a peak at these offsets, and its shoulders, in a frame of
// this size.
// At most `leftOut` of the pattern's energy stays outside.
template <typename At>
Spread MeasureSpread(const At& at, int32_t width, int32_t height, int32_t x, int32_t y,
                     double offsetX, double offsetY, double leftOut = kLeakLeftOut) {
    const int32_t mostX = std::min(kMostSpread, width / 8);
    const int32_t mostY = std::min(kMostSpread, height / 8);
    if (offsetX != 0 && offsetY != 0) {
        leftOut /= 2;
    }
    const Reach across = LeakReach(offsetX, mostX, leftOut);
    const Reach down = LeakReach(offsetY, mostY, leftOut);
    const double shoulder = kShoulderOfPeak * at(x, y);
    return Spread{std::max(across.before, WalkShoulder(at, x, y, -1, 0, shoulder, mostX)),
                  std::max(across.after, WalkShoulder(at, x, y, 1, 0, shoulder, mostX)),
                  std::max(down.before, WalkShoulder(at, x, y, 0, -1, shoulder, mostY)),
                  std::max(down.after, WalkShoulder(at, x, y, 0, 1, shoulder, mostY))};
}

}  // namespace filter
