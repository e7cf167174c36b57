// SPDX-License-Identifier: GPL-2.0-or-later
// The peak finder's documented constants and the bands it gives beside the
// listed one: the zone near the zero frequency that is not searched (six
// cycles or fewer in both directions), the background (the median of the
// bins 4 to 8 away in x or y), the band around the conjugate, and a padded
// frame's peak where the pattern lies between the bins of both frames.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "filter/band.h"
#include "peaks/peak_finder.h"

namespace {

using peaks::Peak;
using peaks::SpectrumMagnitudes;

// 2000 + noise + A cos(2 pi (fx c / W + fy r / H) + 0.7) over the first
// `columns` columns, the rest repeating the last one (as FFmpeg pads rows).
std::vector<double> GratingLuma(int32_t width, int32_t height, double fx, double fy,
                                double amplitude, unsigned seed, int32_t columns = 0) {
    columns = columns > 0 ? columns : width;
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> noise(-15, 15);
    std::vector<double> luma(std::size_t(width) * height);
    for (int32_t r = 0; r < height; ++r) {
        for (int32_t c = 0; c < columns; ++c) {
            const double phase = 2 * std::numbers::pi * (fx * c / columns + fy * r / height);
            luma[std::size_t(r) * width + c] =
                2000 + noise(random) + amplitude * std::cos(phase + 0.7);
        }
        for (int32_t c = columns; c < width; ++c) {
            luma[std::size_t(r) * width + c] = luma[std::size_t(r) * width + columns - 1];
        }
    }
    return luma;
}

SpectrumMagnitudes SpectrumOf(const std::vector<double>& luma, int32_t width, int32_t height) {
    SpectrumMagnitudes spectrum(width, height);
    spectrum.Add(luma);
    return spectrum;
}

// A grating's spectrum and the peaks found in it.
struct Found {
    SpectrumMagnitudes spectrum;
    std::vector<Peak> peaks;
};

Found FindIn(int32_t width, int32_t height, double fx, double fy, double amplitude, unsigned seed) {
    SpectrumMagnitudes spectrum =
        SpectrumOf(GratingLuma(width, height, fx, fy, amplitude, seed), width, height);
    std::vector<Peak> peaks = peaks::FindPeaks(spectrum, {});
    return Found{std::move(spectrum), std::move(peaks)};
}

int32_t Wrapped(int64_t index, int32_t size) { return int32_t(((index % size) + size) % size); }

// The bins (x, y) the bands take, cut to the frame as the filter cuts them.
std::set<std::pair<int32_t, int32_t>> Taken(const std::vector<filter::BandRect>& bands,
                                            int32_t width, int32_t height) {
    std::set<std::pair<int32_t, int32_t>> bins;
    for (const filter::BandRect& band : bands) {
        const filter::BandRect cut = filter::ClampBand(band, width, height);
        for (int32_t y = cut.top; y < cut.bottom; ++y)
            for (int32_t x = cut.left; x < cut.right; ++x) bins.insert({x, y});
    }
    return bins;
}

// Whole cycles, so each grating is one bin: searched from 7 cycles in
// either direction on, and never where both are 6 or fewer.
TEST(PeakFinderZone, SixCyclesOrFewerInBothDirectionsAreNotSearched) {
    const int32_t w = 96, h = 64;
    const struct {
        int32_t fx, fy;
        bool found;
    } cases[] = {
        {6, 0, false}, {7, 0, true},  {-6, 0, false}, {-7, 0, true},  {0, 6, false},
        {0, 7, true},  {0, -7, true}, {6, 6, false},  {6, -6, false}, {-6, -6, false},
        {7, 6, true},  {6, 7, true},  {-6, 7, true},  {7, -6, true},  {3, 2, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "grating " << c.fx << ", " << c.fy);
        const std::vector<Peak> peaks = FindIn(w, h, c.fx, c.fy, 300, 5).peaks;
        if (!c.found) {
            EXPECT_TRUE(peaks.empty()) << peaks.front().x << ", " << peaks.front().y;
            continue;
        }
        ASSERT_EQ(peaks.size(), 1u);
        // Of the pair, the one whose (x, y) comes first.
        const std::pair<int32_t, int32_t> bin{Wrapped(c.fx, w), Wrapped(c.fy, h)};
        const std::pair<int32_t, int32_t> conjugate{Wrapped(-c.fx, w), Wrapped(-c.fy, h)};
        EXPECT_EQ(std::make_pair(peaks[0].x, peaks[0].y), std::min(bin, conjugate));
    }
}

// The background by its documented definition, from the magnitudes alone:
// every bin of the 17 x 17 window around the peak but its middle 7 x 7,
// wrapping around the frame, and the median of those 240 (the upper one).
double DocumentedBackground(const SpectrumMagnitudes& spectrum, int32_t x, int32_t y) {
    std::vector<double> ring;
    for (int32_t dy = -8; dy <= 8; ++dy)
        for (int32_t dx = -8; dx <= 8; ++dx)
            if (std::abs(dx) > 3 || std::abs(dy) > 3) ring.push_back(spectrum.At(x + dx, y + dy));
    EXPECT_EQ(ring.size(), 240u);
    std::sort(ring.begin(), ring.end());
    return ring[ring.size() / 2];
}

TEST(PeakFinderBackground, MedianOfTheBinsFourToEightAway) {
    const int32_t w = 96, h = 64;
    // Near the zone, across the frame's edges and the conjugate half.
    const struct {
        int32_t fx, fy;
    } cases[] = {{7, 0}, {0, 9}, {11, 7}, {-13, 5}, {47, 31}, {40, -30}, {3, -26}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "grating " << c.fx << ", " << c.fy);
        const Found found = FindIn(w, h, c.fx, c.fy, 120, 9);
        const SpectrumMagnitudes& spectrum = found.spectrum;
        ASSERT_EQ(found.peaks.size(), 1u);
        const Peak& peak = found.peaks[0];
        const double background = DocumentedBackground(spectrum, peak.x, peak.y);
        EXPECT_DOUBLE_EQ(peak.background, background);
        EXPECT_NEAR(peak.strengthDb, 20 * std::log10(spectrum.At(peak.x, peak.y) / background),
                    1e-9);
    }
}

// The bins of the spread's rectangle around (x, y), in signed frequencies
// wrapped to the frame, leaving out a rectangle that holds the zero
// frequency (the bands stop short of it).
std::set<std::pair<int32_t, int32_t>> SpreadBins(int32_t x, int32_t y, int32_t left, int32_t right,
                                                 int32_t up, int32_t down, int32_t width,
                                                 int32_t height) {
    std::set<std::pair<int32_t, int32_t>> bins;
    for (int32_t dy = -up; dy <= down; ++dy)
        for (int32_t dx = -left; dx <= right; ++dx)
            bins.insert({Wrapped(int64_t{x} + dx, width), Wrapped(int64_t{y} + dy, height)});
    return bins.count({0, 0}) > 0 ? std::set<std::pair<int32_t, int32_t>>{} : bins;
}

bool Includes(const std::set<std::pair<int32_t, int32_t>>& all,
              const std::set<std::pair<int32_t, int32_t>>& part) {
    return std::includes(all.begin(), all.end(), part.begin(), part.end());
}

// Patterns between bins spread unevenly (more towards the side the
// frequency lies on): the conjugate's bands, used without the mirror, take
// the conjugate's spread, which is the peak's turned through the zero
// frequency, and never the zero frequency itself.
TEST(PeakFinderConjugate, BandsTakeTheConjugatesSpread) {
    const int32_t w = 128, h = 96;
    const struct {
        double fx, fy;
    } cases[] = {{10.3, 6}, {-13.25, 9}, {7, 11.4},   {20.3, -8.6},
                 {12.7, 0}, {0, 9.3},    {33.6, 21.2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "grating " << c.fx << ", " << c.fy);
        const Found found = FindIn(w, h, c.fx, c.fy, 100, 11);
        ASSERT_GE(found.peaks.size(), 1u);
        const Peak& peak = found.peaks[0];
        const peaks::Spread& s = peak.spread;
        const auto own = Taken(peak.bands, w, h);
        const auto conjugate = Taken(peak.conjugateBands, w, h);
        EXPECT_TRUE(Includes(own, SpreadBins(peak.x, peak.y, s.left, s.right, s.up, s.down, w, h)));
        EXPECT_TRUE(Includes(conjugate, SpreadBins(peak.conjugateX, peak.conjugateY, s.right,
                                                   s.left, s.down, s.up, w, h)));
        EXPECT_TRUE(conjugate.count({peak.conjugateX, peak.conjugateY}) > 0);
        EXPECT_EQ(conjugate.count({0, 0}), 0u);
        // The same bins turned through the zero frequency, up to the column
        // and the row a band may grow by on either side.
        std::set<std::pair<int32_t, int32_t>> turned;
        for (const auto& [x, y] : own) turned.insert({Wrapped(-x, w), Wrapped(-y, h)});
        std::size_t shared = 0;
        for (const auto& bin : conjugate) shared += turned.count(bin);
        const std::size_t lines = 2 * std::size_t(s.left + s.right + s.up + s.down + 4);
        EXPECT_GE(2 * shared + lines, conjugate.size() + turned.size())
            << shared << " of " << conjugate.size();
    }
}

// A frei0r host pads the rows: 120 columns filtered as 128. A pattern of
// f cycles across the picture has f * 128 / 120 across the padded frame;
// where f is not whole either, the picture's own offset between its bins
// carries over.
TEST(PeakFinderPadded, PatternBetweenTheBinsOfBothFrames) {
    const int32_t w = 120, padded = 128, h = 48;
    const struct {
        double fx, fy;
    } cases[] = {{25.5, 0}, {24.3, 0}, {26.6, 5}, {-30.4, 7}, {25.5, 6.5}, {40.25, -9}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "grating " << c.fx << ", " << c.fy);
        const Found found = FindIn(w, h, c.fx, c.fy, 100, 13);
        ASSERT_GE(found.peaks.size(), 1u);
        const Peak& peak = found.peaks[0];
        const auto paddedSpectrum =
            SpectrumOf(GratingLuma(padded, h, c.fx, c.fy, 100, 13, w), padded, h);
        const auto located = peaks::LocateOnPaddedFrame(paddedSpectrum, peak, w);
        ASSERT_TRUE(located.has_value());
        // The listed peak's frequency, as the padded frame counts it.
        const double sign =
            peak.cyclesX * c.fx < 0 || (c.fx == 0 && peak.cyclesY * c.fy < 0) ? -1 : 1;
        const double across = sign * c.fx * padded / w, down = sign * c.fy;
        EXPECT_NEAR(located->cyclesX + located->offsetX, across, 0.15);
        EXPECT_EQ(located->cyclesY, peak.cyclesY);
        EXPECT_DOUBLE_EQ(located->offsetY, peak.offsetY);
        // A bin at distance e from the frequency holds sin^2(pi e) / (pi e)^2
        // of the pattern: one holding more than the 3.5 % the bands may
        // leave out must be taken.
        const auto taken = Taken(located->bands, padded, h);
        for (int64_t x = int64_t(std::floor(across)) - 1; x <= int64_t(std::ceil(across)) + 1;
             ++x) {
            const double e = std::abs(double(x) - across);
            const double share =
                e == 0 ? 1 : std::pow(std::sin(std::numbers::pi * e) / (std::numbers::pi * e), 2);
            if (share > 0.035) {
                EXPECT_TRUE(taken.count({Wrapped(x, padded), Wrapped(std::lround(down), h)}) > 0)
                    << "column " << x << " holds " << share;
            }
        }
        EXPECT_EQ(taken.count({0, 0}), 0u);
    }
}

}  // namespace
