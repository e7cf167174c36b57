// SPDX-License-Identifier: GPL-2.0-or-later
#include "filter/adapter_settings.h"

namespace filter {

// Translates the settings' bands between bins and cycles for a given frame size. BandRects appends
// the cycle bands' bins to the plain rectangles, neither clamping nor merging them, while InCycles
// goes the other way.
std::vector<BandRect> BandRects(const AdapterSettings& settings, int32_t width, int32_t height) {
    std::vector<BandRect> rects = settings.bands;
    for (const CycleBand& band : settings.cycleBands) {
        AppendCycleBandRects(band, width, height, rects);
    }
    return rects;
}

AdapterSettings InCycles(const AdapterSettings& settings, int32_t width, int32_t height) {
    AdapterSettings inCycles = settings;
    // The copy keeps the other settings; both lists are rebuilt, with converted rectangles ahead
    // of the existing cycle bands.
    inCycles.bands.clear();
    inCycles.cycleBands.clear();
    for (const BandRect& band : settings.bands) {
        const std::vector<CycleBand> cycles = CycleBandsOfRect(band, width, height);
        inCycles.cycleBands.insert(inCycles.cycleBands.end(), cycles.begin(), cycles.end());
    }
    inCycles.cycleBands.insert(inCycles.cycleBands.end(), settings.cycleBands.begin(),
                               settings.cycleBands.end());
    return inCycles;
}

}  // namespace filter
