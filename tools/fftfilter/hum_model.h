// SPDX-License-Identifier: GPL-2.0-or-later
// Hum bars and rolling bars: bright and dark bands along the rows (or the
// columns) that drift through the frames, as mains interference makes
// them. Each is a sinusoid of 0.5 to 20 cycles a frame whose phase moves
// at a steady rate, with an amplitude and phase that may change slowly.
// They are fitted to the frames' row and column means over the whole clip
// and told from the picture by their drift: the picture's own layout, its
// fades and its pans do not move one way through the frame at a rate of
// their own.
#pragma once

#include <complex>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace fftfilter {

inline constexpr double kHumFewestCycles = 0.5;
inline constexpr double kHumMostCycles = 20.0;
// Fewer frames cannot show a drift apart from the picture's changes.
inline constexpr int64_t kHumFewestFrames = 24;
// Bins of a profile: bars of at most 20 cycles survive the averaging.
inline constexpr int32_t kHumMostBins = 128;

enum class HumAxis { kRows, kColumns };

// Each frame's means along the rows (a profile down the frame) or the
// columns (across it), averaged into bins of whole rows or columns, in
// strips side by side: a bar is the same in every strip, the picture is
// not.
class HumProfiles {
public:
    static constexpr int32_t kMostStrips = 4;

    // `length`: the frame's height for row profiles (its width for column
    // profiles); `across`: the other size, cut into the strips.
    HumProfiles(int32_t length, int32_t across);

    int32_t length() const { return length_; }
    int32_t bins() const { return static_cast<int32_t>(binStarts_.size()) - 1; }
    // Bin b holds positions binStarts()[b] to binStarts()[b + 1] - 1.
    std::span<const int32_t> binStarts() const { return binStarts_; }
    int32_t strips() const { return static_cast<int32_t>(stripStarts_.size()) - 1; }
    // Strip s holds the rows or columns stripStarts()[s] to stripStarts()[s + 1] - 1.
    std::span<const int32_t> stripStarts() const { return stripStarts_; }
    int64_t frames() const { return static_cast<int64_t>(values_.size()) / (bins() * strips()); }

    // Appends a frame's means at every position, strip after strip
    // (strips() x length() values).
    void AddFrame(std::span<const double> means);
    std::span<const float> Frame(int64_t frame, int32_t strip) const;
    // The whole frame's profile.
    std::vector<double> Whole(int64_t frame) const;

private:
    int32_t length_;
    std::vector<int32_t> binStarts_;
    std::vector<int32_t> stripStarts_;
    std::vector<float> values_;
};

struct HumBar {
    HumAxis axis = HumAxis::kRows;
    double cycles = 0;  // a frame's height (rows) or width (columns) holds this many
    double drift = 0;   // cycles the phase moves each frame
    // Frame t's bar at position n is Re(amplitude[t] e^(2 pi i cycles n / length)).
    std::vector<std::complex<double>> amplitude;
    double meanAmplitude = 0;  // in samples
    double leastAmplitude = 0;
    double mostAmplitude = 0;
};

struct HumModel {
    int32_t height = 0;
    int32_t width = 0;
    int64_t frames = 0;
    std::vector<HumBar> bars;
    // Why no bar was taken, when none was.
    std::string nothingFound;

    // The frame's bars at every row (`rows`, height values) and column
    // (`columns`, width values); zero for a frame beyond the fitted ones.
    void Offsets(int64_t frame, std::span<double> rows, std::span<double> columns) const;
};

// `levelScale`: samples a level of an 8-bit picture stands for (4 at 10
// bits), so that the smallest bar worth removing is the same at any depth.
HumModel FitHum(const HumProfiles& rows, const HumProfiles& columns, double levelScale);

}  // namespace fftfilter
