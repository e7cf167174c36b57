// SPDX-License-Identifier: GPL-2.0-or-later
// Bands given in cycles across and down the frame rather than in bins of
// one frame size. A pattern of k cycles across the frame stays at k cycles
// when a proxy or a preview scales the frame, so such a band stays on its
// pattern at any size; only the bins it covers change.
//
// The text form, which FFmpeg's filter graphs, melt's command line,
// GStreamer's properties and XML project files all take as it is:
//     X x Y + HALFWIDTH x HALFHEIGHT, written without spaces: 12x-3+2x1.5
// several bands joined by '/' (or spaces): 12x-3+2x1.5/0x40+3x2
// X and Y are signed (negative cycles are the far columns and rows of the
// spectrum); a band covers every frequency within its half-sizes of the
// centre, ends included.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "filter/band.h"

namespace filter {

struct CycleBand {
    double x;  // cycles across the frame
    double y;  // cycles down the frame
    double halfWidth;
    double halfHeight;

    bool operator==(const CycleBand&) const = default;
};

// Numbers beyond this many cycles are refused: no frame has that many bins.
inline constexpr double kMostCycles = 1e6;

// The bands of the text form, or nothing when any part of it is not one.
// An empty or blank text is an empty list.
std::optional<std::vector<CycleBand>> ParseCycleBands(std::string_view text);

// The text form of the bands, in the shortest decimals that read back the
// same.
std::string CycleBandsText(std::span<const CycleBand> bands);

// The rectangles of bins that a band covers in a width x height frame
// (both positive), appended to `out`: the signed frequencies from
// -(size - 1) / 2 to size / 2 are the bins there are, so a band reaching
// past them is cut, and one holding frequency 0 on an axis takes the near
// and the far bins of it. A negative half-size covers nothing.
void AppendCycleBandRects(const CycleBand& band, int32_t width, int32_t height,
                          std::vector<BandRect>& out);

// The band of a rectangle of bins of a width x height frame, in cycles:
// one, or two on an axis where the rectangle runs over the highest
// frequency (the middle of the spectrum). None for an empty rectangle.
std::vector<CycleBand> CycleBandsOfRect(BandRect rect, int32_t width, int32_t height);

}  // namespace filter
