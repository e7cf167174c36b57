// SPDX-License-Identifier: GPL-2.0-or-later
// Periodic patterns (stripes, moiré, grids) found as peaks of a frame's
// spectrum, with the bands that take them out.
//
// The spectrum is that of the frame's periodic component: a frame's
// borders do not match across the edges, which puts a bright cross on row
// 0 and column 0 of its spectrum. Splitting off the smooth component that
// carries this jump (the solution of a Poisson equation fed only by the
// border differences) leaves a spectrum without the cross, whose peaks sit
// on the same bins as in the filter's own spectrum.
//
// Bins are indexed as the band is: column x and row y of FFTW's unshifted
// layout, (0, 0) the zero frequency. A column index above W / 2 stands for
// the negative frequency x - W, a row index above H / 2 for y - H.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "filter/band.h"
#include "filter/peak_rules.h"
#include "filter/peak_shape.h"

namespace peaks {

// The rules of a peak are the core's, so that the automatic mode finds
// what the finder reports.
using filter::kDefaultThresholdDb;
using filter::kNearZeroBins;
using filter::kRingInner;
using filter::kRingOuter;
using filter::SignedFrequency;

// The magnitudes of the periodic component's spectrum, averaged over the
// frames added. Its transforms are the core's half spectra, planned once
// under the core's planner lock and kept: any thread may make one, beside
// the filter instances.
class SpectrumMagnitudes {
public:
    // std::bad_alloc where FFTW cannot supply the buffers or plans.
    SpectrumMagnitudes(int32_t width, int32_t height);
    ~SpectrumMagnitudes();
    SpectrumMagnitudes(SpectrumMagnitudes&&) noexcept;
    SpectrumMagnitudes& operator=(SpectrumMagnitudes&&) noexcept;

    // One frame's luma, row by row.
    void Add(std::span<const double> luma);
    // Back to no frame, the plans kept.
    void Clear();

    int32_t width() const { return width_; }
    int32_t height() const { return height_; }
    int frames() const { return frames_; }

    // The average magnitude at bin (x, y); any x and y, taken modulo the
    // frame's size. 0 before the first frame.
    double At(int64_t x, int64_t y) const;

private:
    struct Transforms;
    int32_t width_;
    int32_t height_;
    int32_t halfColumns_;  // width / 2 + 1: the columns a real transform keeps
    int frames_ = 0;
    std::vector<double> sums_;  // height x halfColumns_
    std::unique_ptr<Transforms> transforms_;
};

using filter::Spread;

// The planes of the host's pixels a peak is looked for on.
enum class PeakPlane { kLuma, kChroma1, kChroma2 };

// Why a peak may be the picture's own structure rather than a pattern.
enum class OwnStructure {
    kNo,
    kWeakAlone,    // close to the threshold, and no harmonic
    kAlongAnEdge,  // on a ridge through the zero frequency: a straight edge's spectrum
};

// A peak this close to the threshold, with no harmonic, counts as weak.
inline constexpr double kWeakMarginDb = 6.0;

struct Peak {
    int32_t x = 0;  // its bin
    int32_t y = 0;
    int32_t conjugateX = 0;  // (W - x) mod W, (H - y) mod H: the pattern's other half
    int32_t conjugateY = 0;
    int32_t cyclesX = 0;  // signed frequency: cycles across the frame's width
    int32_t cyclesY = 0;  // and across its height
    double period = 0;    // pixels from one stripe to the next
    // The stripes' direction on the screen, in degrees counter-clockwise
    // from horizontal, 0 to 180: 0 horizontal stripes, 90 vertical ones.
    double stripeAngle = 0;
    double magnitude = 0;
    double background = 0;
    double strengthDb = 0;  // 20 log10(magnitude / background)
    // Where between bins the pattern's frequency lies, -0.5 to 0.5 bins off
    // (x, y) along each axis: 0 for a whole number of cycles.
    double offsetX = 0;
    double offsetY = 0;
    Spread spread;
    // One band, or two where the spread crosses row 0 or column 0; none
    // holds the zero frequency. With the band mirrored they remove both
    // halves of the pattern. Each spans an even number of columns and of
    // rows, so that a centre and half-sizes (the ranges' terms) give it.
    std::vector<filter::BandRect> bands;
    std::vector<filter::BandRect> conjugateBands;      // the same around the conjugate
    std::optional<filter::BandRect> wholePatternBand;  // see WholePatternBand
    PeakPlane plane = PeakPlane::kLuma;                // where it was found
    bool inColour = false;                             // found on a colour plane too (or only)
    OwnStructure ownStructure = OwnStructure::kNo;
};

struct PeakSearch {
    double thresholdDb = kDefaultThresholdDb;
    int mostPeaks = 10;
};

// The strongest peaks, strongest first: local maxima away from the zero
// frequency at least the threshold above their background, one of each
// conjugate pair (the one with the smaller x, then y).
std::vector<Peak> FindPeaks(const SpectrumMagnitudes& spectrum, const PeakSearch& search);

// Marks the peaks that look like the picture's own structure: those on a
// ridge through the zero frequency, whose bins at other distances along
// the same line stand out of their background too (a straight edge's
// spectrum; a pattern's harmonics lie on its line, but only at a few of
// them), and those within kWeakMarginDb of the threshold with no harmonic
// among `peaks` (a whole multiple of its frequency, or it of theirs, a bin
// either way).
void MarkOwnStructure(const SpectrumMagnitudes& spectrum, double thresholdDb,
                      std::vector<Peak>& peaks);

// Takes the weak flag off the peaks that have a harmonic among `peaks`
// (found on another plane, say).
void UnflagHarmonics(std::vector<Peak>& peaks);

// Adds the peaks of a colour plane to those of the luma: a pattern the
// luma has (a bin either way, or its conjugate) is marked as in colour
// too, one it has not joins as found on `plane`; strongest first again.
void AddColourPeaks(std::vector<Peak>& peaks, std::vector<Peak> colour, PeakPlane plane);

// A frame's peaks over its planes: the luma's, with those of its colour
// planes (null for a grey frame) added as AddColourPeaks adds them, each
// plane's own structure marked first, and the weak flags taken off where
// another plane holds a harmonic; strongest first. Every peak that
// qualifies, mostPeaks or fewer a plane.
std::vector<Peak> FindFramePeaks(const SpectrumMagnitudes& luma, const SpectrumMagnitudes* chroma1,
                                 const SpectrumMagnitudes* chroma2, const PeakSearch& search);

// The same pattern in the spectrum of the frame padded on the right to
// padded.width() columns: its frequency scales with the width, so it lands
// near x * padded width / width, usually between bins. Nothing when no
// peak is found there.
std::optional<Peak> LocateOnPaddedFrame(const SpectrumMagnitudes& padded, const Peak& peak,
                                        int32_t width);

// The bands that cover bin (x, y) with its spread in a frame of this size,
// none holding the zero frequency (the spread is cut short on that side).
// Where a band must grow by a line to have a centre, it grows where the
// magnitudes of `costs` are smaller (without them, before the run).
std::vector<filter::BandRect> BandsCovering(int32_t width, int32_t height, int32_t x, int32_t y,
                                            Spread spread,
                                            const SpectrumMagnitudes* costs = nullptr);

// For stripes parallel to an axis whose peak is one bin wide across it
// (on column 0 for horizontal stripes, row 0 for vertical ones): one band
// along that column or row over both halves and everything between them,
// short of the zero frequency. A single unmirrored band then takes out the
// whole pattern. Nothing for other peaks.
std::optional<filter::BandRect> WholePatternBand(const Peak& peak, int32_t width, int32_t height,
                                                 const SpectrumMagnitudes* costs = nullptr);

}  // namespace peaks
