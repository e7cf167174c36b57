// SPDX-License-Identifier: GPL-2.0-or-later
// The filter's per-frame work on a work area of the caller's: the exported
// module runs it on its one shared area, adapters for hosts that run
// several instances at once give each instance an area of its own.
#pragma once

#include <cstdint>
#include <span>

#include "filter/band.h"
#include "filter/frame_pixels.h"
#include "filter/frame_view.h"
#include "filter/work_area.h"
#include "host/filter_api.h"

namespace filter {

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

// Whether the output keeps the source's colour samples: the filtered
// picture does when asked to; the spectrum display is grey.
constexpr bool OutputKeepsColour(FilterMode mode) { return mode.keepColour && !mode.spectrum; }

struct ModuleSettings {
    BandRect band;  // as derived from the range values, not yet cut to the frame
    FilterMode mode;

    bool operator==(const ModuleSettings&) const = default;
};

// The settings from the host's values, in the table's order (a switch is
// on when non-zero).
ModuleSettings DecodeSettings(std::span<const int32_t, RANGE_COUNT> rangeValues,
                              std::span<const int32_t, SWITCH_COUNT> switchValues);

// Filters the frame, or paints its spectrum, into frame.target. A frame is
// refused when its size is negative or beyond the pixel limit, its pitch
// is below its width, its rows would pass the end of the address space, or
// FFTW cannot supply buffers or a plan; after a failure of FFTW the area
// is back in its load state, so that the next frame retries.
FrameStatus FilterFrame(WorkArea& area, const FrameView& frame, const ModuleSettings& settings);

}  // namespace filter
