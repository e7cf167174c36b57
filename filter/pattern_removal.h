// SPDX-License-Identifier: GPL-2.0-or-later
// The spectral step of the automatic mode and of soft bands, on one
// plane's full 2-D spectrum in a HalfSpectrum: a gain for every
// coefficient of the half spectrum, 1 where nothing goes. It knows nothing
// of pixels, so any plane can go through it: the caller loads the plane's
// transform and its jumps across the edges.
//
// Peaks are found as the tool's peak finder finds them (see
// filter/peak_rules.h): on the magnitudes of the plane's periodic
// component, without the cross that the borders' mismatch puts on row 0
// and column 0, never near the zero frequency. A peak's region covers its
// spread and, for a pattern between bins, its leakage as far as that
// stands over the background. Each coefficient there is brought down
// towards the local background, its phase kept: to the share of it the
// picture's own coefficients would have, (background / magnitude)^2,
// half as far on the spread's outer line; beyond the spread, and on row 0
// and column 0, only the leakage the peak's offset predicts is taken off.
// A coefficient at the background or below stays as it is.
//
// Everything depends only on the spectrum's values: the bits of the gains
// are the same at any thread count.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include <fftw3.h>

#include "filter/adapter_settings.h"
#include "filter/band_set.h"
#include "filter/half_spectrum.h"
#include "filter/removed_peak.h"

namespace filter {

class PatternRemoval {
public:
    // At most this many patterns a frame, the strongest.
    static constexpr int32_t kMostPeaks = 64;
    // The peaks within this many dB of the strongest carry the screen.
    static constexpr double kScreenSpanDb = 12.0;
    // The automatic stop edge, as a share of the fundamental: with the
    // default taper the gain there is a tenth, and the notches take the
    // rest (tuned on halftones, dithers and moires of photographs).
    static constexpr double kAutoCutoffShare = 1.25;

    PatternRemoval() = default;
    ~PatternRemoval() { Release(); }
    PatternRemoval(const PatternRemoval&) = delete;
    PatternRemoval& operator=(const PatternRemoval&) = delete;

    // Buffers and plans for a width x height plane, kept while the size
    // stays. False when FFTW cannot supply them; everything is released.
    bool Prepare(int32_t width, int32_t height);
    void Release();
    std::size_t Bytes() const;

    // One row of the plane's samples as loaded into the spectrum, before
    // its transform: the jumps across the edges come from them. Rows may
    // come in any order and from any thread, each once a frame.
    void NoteRow(int32_t row, const double* samples);

    // Every gain back to 1 and no peak removed; the jumps' transforms.
    void StartMeasure();
    // The periodic component's magnitudes in a block of columns of the
    // spectrum, just transformed (HalfSpectrum::kBlockColumns a block, as
    // the column transforms go; any thread, each block once).
    void MeasureColumns(const HalfSpectrum& spectrum, int32_t block);
    // Lowers the gains of the peaks at least thresholdDb above their
    // background; `floor` is the magnitude below which nothing counts.
    // `spectrum` is the one measured, not yet changed.
    void RemovePeaks(const HalfSpectrum& spectrum, double thresholdDb, double floor);
    // Finds a screen (a lattice of peaks at least thresholdDb above their
    // background, in two directions or more) and takes it out with a
    // smooth low-pass below its fundamental, the peaks below the cut-off
    // brought down to their background; with `removeEveryPeak` the ones
    // above go as RemovePeaks takes them too. The screen's fundamental in
    // cycles a pixel, or nothing when no screen is found.
    std::optional<double> Descreen(const HalfSpectrum& spectrum, const DescreenShape& shape,
                                   double thresholdDb, double floor, bool removeEveryPeak);
    // Lowers the gains inside the bands to their background: a coefficient
    // whose conjugate is inside counts half, as the hard mask does.
    void SoftenBands(const HalfSpectrum& spectrum, const BandSet& bands);

    bool AnyGain() const { return !touched_.empty(); }
    // The first column of the half spectrum from which every gain is 0
    // (INT32_MAX when none is): the descreening's low-pass there.
    int32_t SilentFrom() const { return silentFrom_; }
    // Row-major, spectrum.columns() a row.
    const float* Gains() const { return gains_.data(); }
    // Each removed peak, then its conjugate.
    const std::vector<RemovedPeak>& Removed() const { return removed_; }

private:
    struct Candidate {
        int32_t x;
        int32_t y;
        double magnitude;
        double background;
        double strengthDb;
        double offsetX = 0;  // where between bins, as the peak finder has it
        double offsetY = 0;
        double frameMagnitude = 0;
    };

    // The peaks above the threshold, strongest first, without the bumps on
    // a stronger one's leakage; at most kMostPeaks.
    std::vector<Candidate> FindPeaks(const HalfSpectrum& spectrum, double thresholdDb,
                                     double floor);
    // A peak's frequency in cycles a pixel, between bins as measured.
    double Radius(const Candidate& peak) const;
    bool IsScreen(std::span<const Candidate> peaks) const;

    // The magnitude at any bin of the full spectrum, modulo the size.
    float At(int64_t x, int64_t y) const;
    // The half spectrum's index of a bin of the full spectrum, and whether
    // its conjugate is in the half too (columns 0 and W / 2).
    std::size_t HalfIndex(int64_t x, int64_t y) const;
    void LowerGain(std::size_t index, float gain);
    void LowerGainWithConjugate(int64_t x, int64_t y, float gain);
    void CollectCandidates(double thresholdDb);
    double AxisBackground(int32_t x, int32_t y);
    // Whether more than half of the ring around (x, y), which lies inside
    // the half spectrum, stands below the limit.
    bool HalfOfRingBelow(int32_t x, int32_t y, double limit) const;
    // The magnitudes around a bin whose ring lies inside the half spectrum.
    auto InsideAt() const {
        return [this](int64_t x, int64_t y) {
            return double(magnitudes_[std::size_t(y) * std::size_t(columns_) + std::size_t(x)]);
        };
    }
    void RemovePeak(const HalfSpectrum& spectrum, const Candidate& peak, double thresholdDb);
    // Whether the candidate is no peak of its own but a bump on the leakage
    // of one already taken (a strong pattern between bins leaks along its
    // row and column far above the background).
    bool OnLeakageOf(const Candidate& candidate, std::span<const Candidate> taken) const;
    // The magnitude of the frame's own coefficient, border cross and all.
    double FrameMagnitude(const HalfSpectrum& spectrum, int64_t x, int64_t y) const;
    double RectBackground(const BandRect& rect);

    int32_t width_ = 0;
    int32_t height_ = 0;
    int32_t columns_ = 0;
    int32_t silentFrom_ = INT32_MAX;
    std::vector<float> magnitudes_;  // height x columns
    std::vector<float> gains_;       // likewise, 1 but where touched
    std::vector<uint8_t> marks_;     // likewise, for the bands' coverage
    std::vector<uint32_t> touched_;  // indices of the gains below 1
    std::vector<float> tileMeans_;   // the prefilter's background
    std::vector<float> tileFloors_;
    std::vector<Candidate> candidates_;
    std::vector<RemovedPeak> removed_;
    std::vector<double> ring_;
    std::vector<double> leakAcross_;  // a peak's predicted leakage along x
    double* columnJumps_ = nullptr;   // last row minus first, per column
    double* rowJumps_ = nullptr;      // last column minus first, per row
    std::vector<double> firstRow_;
    std::vector<double> lastRow_;
    fftw_complex* columnJumpSpectrum_ = nullptr;
    fftw_complex* rowJumpSpectrum_ = nullptr;
    fftw_plan columnJumpPlan_ = nullptr;
    fftw_plan rowJumpPlan_ = nullptr;
    std::vector<float> jumpTables_;      // A(kx) real, imaginary, cos, sin
    std::vector<double> columnCosines_;  // cos(2 pi kx / W), kept columns
    std::vector<double> columnSines_;
    std::vector<double> rowCosines_;  // cos(2 pi ky / H)
    std::vector<double> rowSines_;
};

}  // namespace filter
