// SPDX-License-Identifier: GPL-2.0-or-later
// The settings of the adapters' core: the one form every adapter turns its
// host's settings into, once, at its edge (the frei0r plug-in its
// parameters, fftfilter its options). Beyond the module's band and switches:
// several bands, in bins and in cycles, mirrored onto the conjugate
// frequencies, soft bands, chroma, the automatic mode, descreening and the
// readable view.
#pragma once

#include <cstdint>
#include <vector>

#include "filter/band.h"
#include "filter/cycle_band.h"
#include "filter/filter_core.h"
#include "filter/peak_rules.h"

namespace filter {

// Where the descreening low-pass lies. The gain falls as a raised cosine
// from 1 at the pass edge, (1 - taper) times the stop edge, to 0 at it.
inline constexpr double kDefaultDescreenTaper = 1.0;

struct DescreenShape {
    // The stop edge as a share of the screen's fundamental frequency; 0:
    // automatic.
    double cutoff = 0.0;
    double taper = kDefaultDescreenTaper;

    bool operator==(const DescreenShape&) const = default;
};

struct AdapterSettings {
    // As derived from centres and half-sizes, not yet cut to the frame.
    // LowPass removes their union, HighPass keeps it.
    std::vector<BandRect> bands;
    FilterMode mode{};
    // A coefficient counts as inside when it or its conjugate is: a real
    // picture's pattern has a peak at both.
    bool mirror = false;
    // More bands, in cycles: they cover the bins of each frame's own size.
    std::vector<CycleBand> cycleBands{};
    // The colour planes go through the same removal as the luma (in the
    // filtered picture with its colour kept; never stretched).
    bool chroma = false;
    // Every frame's periodic peaks (and their conjugates) found on its own
    // spectrum and brought down to their local background, the share
    // growing from 0 at thresholdDb above the background to all of it
    // kFullRemovalDb above. Works with each mode: alone, beside LowPass's
    // bands, or inside HighPass's.
    bool automatic = false;
    double thresholdDb = kDefaultThresholdDb;
    // Every frame's screen (halftone, a moire's lattice) found on its own
    // spectrum and taken out by a smooth low-pass below its fundamental.
    bool descreen = false;
    DescreenShape descreenShape{};
    // LowPass's bands brought down to their local background, phase kept,
    // instead of zeroed. HighPass stays as it is.
    bool soft = false;
    // With the spectrum on: the readable view instead of the module's
    // display (see filter/spectrum_view.h).
    bool view = false;

    bool operator==(const AdapterSettings&) const = default;
};

// Every band of the settings as rectangles of a width x height frame:
// `bands`, then the bins of `cycleBands`.
std::vector<BandRect> BandRects(const AdapterSettings& settings, int32_t width, int32_t height);

// The settings with every band in cycles of a width x height frame, so
// that they cover the same patterns on a plane of another size (a
// subsampled colour plane): `bands` become cycle bands.
AdapterSettings InCycles(const AdapterSettings& settings, int32_t width, int32_t height);

}  // namespace filter
