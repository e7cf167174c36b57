// SPDX-License-Identifier: GPL-2.0-or-later
// The filter's per-frame work on a work area of the caller's: the exported
// module runs it on its one shared area, adapters for hosts that run
// several instances at once give each instance an area of its own.
#pragma once

#include <cstdint>
#include <span>

#include "filter/band.h"
#include "filter/frame_view.h"
#include "filter/work_area.h"
#include "host/filter_api.h"

namespace filter {

// Frames of 2^27 pixels or more are refused: their buffers of 16 bytes per
// pixel would not have a byte count below 2^31.
inline constexpr uint64_t kPixelLimit = uint64_t{1} << 27;

// Whether a frame of this many columns and rows is below the pixel limit
// (any negative size is not).
constexpr bool FrameSizeAccepted(int64_t width, int64_t height) {
    return width >= 0 && height >= 0 && uint64_t(width) * uint64_t(height) < kPixelLimit;
}

// What the band does to the spectrum.
enum class BandUse {
    kNone,      // all of the spectrum is used
    kRemove,    // LowPass: the band is removed, or blanked in the display
    kKeepOnly,  // HighPass (wins over LowPass): only the band is kept, or shown
};

// HighPass wins over LowPass.
constexpr BandUse BandUseOf(bool lowPass, bool highPass) {
    return highPass ? BandUse::kKeepOnly : lowPass ? BandUse::kRemove : BandUse::kNone;
}

// The four switches, decoded once.
struct FilterMode {
    bool spectrum;  // paint the log-magnitude spectrum instead of filtering
    BandUse band;
    bool keepColour;  // the filtered picture keeps the source's colour samples

    bool operator==(const FilterMode&) const = default;
};

struct FilterSettings {
    BandRect band;  // as derived from the range values, not yet cut to the frame
    FilterMode mode;

    bool operator==(const FilterSettings&) const = default;
};

// The settings from the host's values, in the table's order (a switch is
// on when non-zero).
FilterSettings DecodeSettings(std::span<const int32_t, RANGE_COUNT> rangeValues,
                              std::span<const int32_t, SWITCH_COUNT> switchValues);

enum class FrameStatus {
    kFiltered,  // the target holds the result
    kEmpty,     // width or height 0: nothing to write
    kRefused,   // nothing was written
};

// Filters the frame, or paints its spectrum, into frame.target. A frame is
// refused when its size is negative or beyond the pixel limit, its pitch
// is below its width, its rows would pass the end of the address space, or
// FFTW cannot supply buffers or a plan; after a failure of FFTW the area
// is back in its load state, so that the next frame retries.
FrameStatus FilterFrame(WorkArea& area, const FrameView& frame, const FilterSettings& settings);

}  // namespace filter
