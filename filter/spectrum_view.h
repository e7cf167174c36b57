// SPDX-License-Identifier: GPL-2.0-or-later
// The adapters' readable spectrum view, beside the module's display: the
// zero frequency in the middle, the log magnitude on a fixed scale (the
// same for every frame, so a clip's view does not flicker), the bands
// outlined, the peaks the automatic mode removed ringed, and a ruler in
// cycles along the top and left edges.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include <fftw3.h>

#include "filter/band.h"
#include "filter/band_set.h"
#include "filter/frame_view.h"
#include "filter/removed_peak.h"

namespace filter {

// The half spectrum of a width x height frame: rows of width / 2 + 1
// coefficients, `stride` apart, as FFTW's real-to-complex transform lays
// them out (unscaled).
struct HalfSpectrumRows {
    const fftw_complex* first;
    int32_t stride;
    int32_t width;
    int32_t height;

    const fftw_complex* Row(int32_t row) const { return first + std::ptrdiff_t{row} * stride; }
};

struct ViewMarks {
    std::span<const BandRect> bands;  // as the settings derive them, not yet cut
    bool mirror = false;              // outline their conjugates too
    bool bandsInUse = false;          // solid outlines; dotted while no band switch is on
    std::span<const RemovedPeak> removed;
};

// The fixed scale: the amplitude a coefficient stands for, |X| / (W H) in
// luma samples (a cosine of amplitude A puts A / 2 at each of its two
// peaks), from 10^kViewLowestDecade (black) to 10^kViewHighestDecade
// (white) on a log scale.
inline constexpr double kViewLowestDecade = -1.0;
inline constexpr double kViewHighestDecade = 3.0;

// The grey luma 0..4096 of a coefficient of a frame of pixelCount pixels.
int16_t ViewLuma(const fftw_complex& coefficient, double pixelCount);

// The display position of FFTW's index on an axis of `size` bins: index 0
// lands on size / 2. Any integer is taken modulo size.
int32_t CentredPosition(int64_t index, int32_t size);

// The indices first..end-1 of an axis as runs that stay contiguous on the
// centred display, which wraps where index size - size / 2 meets the one
// before.
std::vector<Span> ContiguousRuns(int32_t first, int32_t end, int32_t size);

// The ruler's step in bins: 1, 2 or 5 times a power of ten, at least
// `least` display pixels apart.
int32_t RulerStep(int32_t least);

// Paints the view into frame.target (width x height pixels; the padding
// and colour of every pixel are written). The spectrum's size is the
// frame's.
void PaintSpectrumView(const HalfSpectrumRows& spectrum, const FrameView& frame,
                       const ViewMarks& marks, int32_t threads);

}  // namespace filter
