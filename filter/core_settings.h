// SPDX-License-Identifier: GPL-2.0-or-later
// What the adapters' filter instances take beyond the host's eight values:
// several bands, and each band mirrored onto the conjugate frequencies.
#pragma once

#include <cstdint>
#include <vector>

#include "filter/band.h"
#include "filter/filter_core.h"

namespace filter {

struct CoreSettings {
    // As derived from centres and half-sizes, not yet cut to the frame.
    // LowPass removes their union, HighPass keeps it.
    std::vector<BandRect> bands;
    FilterMode mode;
    // A coefficient counts as inside when it or its conjugate is: a real
    // picture's pattern has a peak at both.
    bool mirror = false;
    // With the spectrum on: the readable view instead of the module's
    // display (see filter/spectrum_view.h).
    bool view = false;

    bool operator==(const CoreSettings&) const = default;
};

// The host's single band, unmirrored: the module's own settings.
CoreSettings FromModuleSettings(const FilterSettings& settings);

// centre +- half-size, wrapping as 32-bit integers do, like the host's band.
BandRect BandFromCentre(int32_t x, int32_t y, int32_t halfWidth, int32_t halfHeight);

}  // namespace filter
