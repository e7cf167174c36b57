// SPDX-License-Identifier: GPL-2.0-or-later
// The peak finder on synthetic frames: its magnitudes against a naive DFT
// and a ramp worked out by hand, the peaks of known gratings, and bands
// judged by the filter's own reading of a band against the gratings'
// energy in a naive DFT.
#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "filter/band.h"
#include "peaks/peak_finder.h"

namespace {

using peaks::Peak;
using peaks::SpectrumMagnitudes;

constexpr double kPi = std::numbers::pi;

struct Frame {
    int32_t width;
    int32_t height;
    std::vector<double> luma;

    Frame(int32_t w, int32_t h, double level = 0) : width(w), height(h), luma(w * h, level) {}
    double& at(int32_t row, int32_t column) { return luma[row * width + column]; }
};

// A cos(2 pi (fx c / W + fy r / H) + phase).
void AddGrating(Frame& frame, double fx, double fy, double amplitude, double phase = 0.4) {
    for (int32_t r = 0; r < frame.height; ++r)
        for (int32_t c = 0; c < frame.width; ++c)
            frame.at(r, c) +=
                amplitude *
                std::cos(2 * kPi * (fx * c / frame.width + fy * r / frame.height) + phase);
}

void AddNoise(Frame& frame, double amplitude, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> noise(-amplitude, amplitude);
    for (double& value : frame.luma) value += noise(random);
}

// The DFT by its definition (sign -1; +1 and divided by N for the inverse),
// row by row and then column by column, as it is separable; bin (x, y) is
// X[y * W + x].
std::vector<std::complex<double>> NaiveDft(std::vector<std::complex<double>> values, int32_t w,
                                           int32_t h, bool inverse = false) {
    const double sign = inverse ? 1 : -1;
    const auto twiddles = [sign](int32_t size) {
        std::vector<std::complex<double>> table(size);
        for (int32_t k = 0; k < size; ++k) table[k] = std::polar(1.0, sign * 2 * kPi * k / size);
        return table;
    };
    const auto across = twiddles(w), down = twiddles(h);
    std::vector<std::complex<double>> rows(w * h), spectrum(w * h);
    for (int32_t r = 0; r < h; ++r)
        for (int32_t kx = 0; kx < w; ++kx)
            for (int32_t c = 0; c < w; ++c)
                rows[r * w + kx] += values[r * w + c] * across[(int64_t{kx} * c) % w];
    for (int32_t ky = 0; ky < h; ++ky)
        for (int32_t kx = 0; kx < w; ++kx)
            for (int32_t r = 0; r < h; ++r)
                spectrum[ky * w + kx] += rows[r * w + kx] * down[(int64_t{ky} * r) % h];
    if (inverse) {
        for (auto& value : spectrum) value /= double(w) * h;
    }
    return spectrum;
}

std::vector<std::complex<double>> NaiveDft(const Frame& frame) {
    return NaiveDft({frame.luma.begin(), frame.luma.end()}, frame.width, frame.height);
}

// "x,y d dB; ..." for a failure's message.
std::string Listed(const std::vector<Peak>& peaks) {
    std::string text;
    for (const Peak& peak : peaks)
        text += std::to_string(peak.x) + "," + std::to_string(peak.y) + " " +
                std::to_string(peak.strengthDb) + " dB; ";
    return text;
}

SpectrumMagnitudes Analyse(const std::vector<Frame>& frames) {
    SpectrumMagnitudes spectrum(frames.front().width, frames.front().height);
    for (const Frame& frame : frames) spectrum.Add(frame.luma);
    return spectrum;
}

// The bins the filter removes for these bands, each with its mirror.
std::vector<bool> MirroredCover(const std::vector<filter::BandRect>& bands, int32_t w, int32_t h) {
    std::vector<bool> covered(w * h, false);
    for (const filter::BandRect& given : bands) {
        const filter::BandRect band = filter::ClampBand(given, w, h);
        for (int32_t r = band.top; r < band.bottom; ++r)
            for (int32_t c = band.left; c < band.right; ++c) {
                covered[r * w + c] = true;
                covered[((h - r) % h) * w + (w - c) % w] = true;
            }
    }
    return covered;
}

// The magnitudes at every bin, and beyond the frame (taken modulo its
// size), against the average of the naive DFTs' magnitudes.
void ExpectNaiveMagnitudes(const SpectrumMagnitudes& spectrum, const std::vector<Frame>& frames) {
    const int32_t w = frames.front().width, h = frames.front().height;
    std::vector<std::vector<std::complex<double>>> spectra;
    for (const Frame& frame : frames) spectra.push_back(NaiveDft(frame));
    for (int32_t y = -h; y < 2 * h; ++y)
        for (int32_t x = -w; x < 2 * w; ++x) {
            const int32_t bin = ((y + h) % h) * w + (x + w) % w;
            double expected = 0;
            for (const auto& dft : spectra) expected += std::abs(dft[bin]) / double(spectra.size());
            EXPECT_NEAR(spectrum.At(x, y), expected, 1e-9 * 2000 * w * h)
                << w << " x " << h << " at " << x << ", " << y;
        }
    EXPECT_EQ(spectrum.frames(), int(frames.size()));
}

TEST(SpectrumMagnitudes, MatchNaiveDftWhereTheBordersMatch) {
    // With the last row and column equal to the first there is no jump
    // across the edges: the periodic component is the frame itself. Odd
    // sizes and lines too, which the transforms' blocks pad.
    for (const auto& [w, h] : {std::pair{12, 10}, {13, 7}, {1, 9}, {9, 1}}) {
        std::vector<Frame> frames;
        for (unsigned seed : {1u, 2u, 3u}) {
            Frame frame(w, h);
            AddNoise(frame, 2000, seed);
            for (int32_t r = 0; r < h; ++r) frame.at(r, w - 1) = frame.at(r, 0);
            for (int32_t c = 0; c < w; ++c) frame.at(h - 1, c) = frame.at(0, c);
            frames.push_back(frame);
        }
        SpectrumMagnitudes spectrum = Analyse({frames[0], frames[1]});
        ExpectNaiveMagnitudes(spectrum, {frames[0], frames[1]});
        // Cleared, nothing of the earlier frames stays in its buffers.
        spectrum.Clear();
        EXPECT_EQ(spectrum.At(1, 0), 0.0);
        spectrum.Add(frames[2].luma);
        ExpectNaiveMagnitudes(spectrum, {frames[2]});
    }
}

TEST(SpectrumMagnitudes, RampKeepsOnlyAStepOfOneOfItsCross) {
    // u = c: the raw spectrum's row 0 is H W / (2 sin(pi k / W)). The
    // periodic component's second differences are the ramp's own inside
    // the frame (0, and +1, -1 at its first and last column): a sawtooth
    // of the ramp's shape over W, so its row 0 is H / (2 sin(pi k / W)),
    // and there is nothing off row 0.
    const int32_t w = 16, h = 8;
    Frame ramp(w, h);
    for (int32_t r = 0; r < h; ++r)
        for (int32_t c = 0; c < w; ++c) ramp.at(r, c) = c;
    const SpectrumMagnitudes spectrum = Analyse({ramp});
    EXPECT_NEAR(spectrum.At(0, 0), h * w * (w - 1) / 2.0, 1e-9);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            if (x == 0 && y == 0) continue;
            const double expected = y == 0 ? h / (2 * std::sin(kPi * x / w)) : 0.0;
            EXPECT_NEAR(spectrum.At(x, y), expected, 1e-9) << x << ", " << y;
        }
}

// Stripes' direction on the screen: along (fy / H, fx / W) in (right, up).
double StripeAngle(double fx, double fy, int32_t w, int32_t h) {
    const double angle = std::atan2(fx / w, fy / h) * 180 / kPi;
    return angle < 0 ? angle + 180 : angle;
}

TEST(FindPeaks, GratingsOnANonSquareFrame) {
    const int32_t w = 96, h = 64;
    const struct {
        int32_t fx, fy;  // as added
        int32_t x, y;    // the bin listed: of the pair, the smaller x, then y
        double angle;    // of the stripes, counter-clockwise from horizontal
    } cases[] = {
        {10, 0, 10, 0, 90}, {0, 8, 0, 8, 0},      {0, -8, 0, 8, 0},      {-11, 7, 11, 57, -1},
        {11, 7, 11, 7, -1}, {-3, -20, 3, 20, -1}, {40, -30, 40, 34, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "grating " << c.fx << ", " << c.fy);
        Frame frame(w, h, 2000);
        AddNoise(frame, 20, 7);
        AddGrating(frame, c.fx, c.fy, 300);
        const std::vector<Peak> peaks = peaks::FindPeaks(Analyse({frame}), {});
        ASSERT_EQ(peaks.size(), 1u) << Listed(peaks);
        const Peak& peak = peaks.front();
        EXPECT_EQ(peak.x, c.x);
        EXPECT_EQ(peak.y, c.y);
        EXPECT_EQ(peak.conjugateX, (w - c.x) % w);
        EXPECT_EQ(peak.conjugateY, (h - c.y) % h);
        // One cycle every 1 / |(fx / W, fy / H)| pixels.
        EXPECT_NEAR(peak.period, 1 / std::hypot(double(c.fx) / w, double(c.fy) / h), 1e-9);
        const double angle = c.angle >= 0 ? c.angle : StripeAngle(c.fx, c.fy, w, h);
        EXPECT_NEAR(std::fmod(peak.stripeAngle - angle + 360, 180), 0, 1e-9);
        EXPECT_GT(peak.strengthDb, 30);
        // A whole number of cycles is one bin.
        EXPECT_TRUE(MirroredCover(peak.bands, w, h)[c.y * w + c.x]);
    }
}

TEST(FindPeaks, ThresholdAndCount) {
    const int32_t w = 64, h = 48;
    Frame frame(w, h, 2000);
    AddNoise(frame, 40, 9);
    AddGrating(frame, 9, 5, 200);
    AddGrating(frame, 20, -9, 100);
    AddGrating(frame, 0, 13, 50);
    const SpectrumMagnitudes spectrum = Analyse({frame});
    const std::vector<Peak> all = peaks::FindPeaks(spectrum, {});
    ASSERT_EQ(all.size(), 3u);
    EXPECT_GT(all[0].strengthDb, all[1].strengthDb);
    EXPECT_GT(all[1].strengthDb, all[2].strengthDb);
    EXPECT_EQ(peaks::FindPeaks(spectrum, {.mostPeaks = 2}).size(), 2u);
    const double between = (all[1].strengthDb + all[2].strengthDb) / 2;
    EXPECT_EQ(peaks::FindPeaks(spectrum, {.thresholdDb = between}).size(), 2u);
}

// The peak of a pattern of these cycles, or null.
const Peak* PeakAt(const std::vector<Peak>& peaks, int32_t cyclesX, int32_t cyclesY) {
    for (const Peak& peak : peaks)
        if (peak.cyclesX == cyclesX && peak.cyclesY == cyclesY) return &peak;
    return nullptr;
}

TEST(FindFramePeaks, JoinsTheColourPlanesPeaksToTheLumas) {
    const int32_t w = 64, h = 48;
    Frame luma(w, h, 2000), chroma1(w, h), chroma2(w, h);
    AddNoise(luma, 40, 1);
    AddNoise(chroma1, 40, 2);
    AddNoise(chroma2, 40, 3);
    AddGrating(luma, 9, 5, 200);  // in the luma and the second colour plane
    AddGrating(chroma2, 9, 5, 150);
    AddGrating(chroma1, 20, -9, 300);  // in colour alone
    AddGrating(luma, 4, 8, 9);         // weak, with its second harmonic in colour alone
    AddGrating(chroma1, 8, 16, 200);
    const SpectrumMagnitudes lumaSpectrum = Analyse({luma});
    const SpectrumMagnitudes chroma1Spectrum = Analyse({chroma1});
    const SpectrumMagnitudes chroma2Spectrum = Analyse({chroma2});

    const std::vector<Peak> grey = peaks::FindFramePeaks(lumaSpectrum, nullptr, nullptr, {});
    ASSERT_EQ(grey.size(), 2u) << Listed(grey);
    ASSERT_NE(PeakAt(grey, 4, 8), nullptr) << Listed(grey);
    // The premise: on the luma alone the weak grating has no harmonic.
    ASSERT_EQ(PeakAt(grey, 4, 8)->ownStructure, peaks::OwnStructure::kWeakAlone);
    for (const Peak& peak : grey) EXPECT_FALSE(peak.inColour);

    const std::vector<Peak> all =
        peaks::FindFramePeaks(lumaSpectrum, &chroma1Spectrum, &chroma2Spectrum, {});
    ASSERT_EQ(all.size(), 4u) << Listed(all);
    for (std::size_t i = 1; i < all.size(); ++i)
        EXPECT_GE(all[i - 1].strengthDb, all[i].strengthDb) << Listed(all);
    const struct {
        int32_t cyclesX, cyclesY;
        peaks::PeakPlane plane;
        bool inColour;
    } expected[] = {{9, 5, peaks::PeakPlane::kLuma, true},
                    {20, -9, peaks::PeakPlane::kChroma1, true},
                    {8, 16, peaks::PeakPlane::kChroma1, true},
                    {4, 8, peaks::PeakPlane::kLuma, false}};
    for (const auto& e : expected) {
        const Peak* peak = PeakAt(all, e.cyclesX, e.cyclesY);
        ASSERT_NE(peak, nullptr) << e.cyclesX << ", " << e.cyclesY << ": " << Listed(all);
        EXPECT_EQ(peak->plane, e.plane) << e.cyclesX << ", " << e.cyclesY;
        EXPECT_EQ(peak->inColour, e.inColour) << e.cyclesX << ", " << e.cyclesY;
        // The weak grating's harmonic in colour lifts its flag.
        EXPECT_EQ(peak->ownStructure, peaks::OwnStructure::kNo) << e.cyclesX << ", " << e.cyclesY;
    }
}

TEST(BandsCovering, CoverTheSpreadAndNeverTheZeroFrequency) {
    const int32_t w = 10, h = 8;
    const int32_t reaches[] = {0, 1, 3};
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            if (x == 0 && y == 0) continue;
            for (const int32_t left : reaches)
                for (const int32_t right : reaches)
                    for (const int32_t up : reaches)
                        for (const int32_t down : {0, 2}) {
                            SCOPED_TRACE(testing::Message()
                                         << "bin " << x << ", " << y << " reach " << left << " "
                                         << right << " " << up << " " << down);
                            const auto bands = peaks::BandsCovering(
                                w, h, x, y, peaks::Spread{left, right, up, down});
                            ASSERT_GE(bands.size(), 1u);
                            ASSERT_LE(bands.size(), 2u);
                            std::vector<bool> covered(w * h, false);
                            int32_t count = 0;
                            for (const filter::BandRect& setting : bands) {
                                // A centre and half-sizes give it, as the
                                // report prints it.
                                EXPECT_EQ((setting.right - setting.left) % 2, 0);
                                EXPECT_EQ((setting.bottom - setting.top) % 2, 0);
                                const filter::BandRect band = filter::ClampBand(setting, w, h);
                                for (int32_t r = band.top; r < band.bottom; ++r)
                                    for (int32_t c = band.left; c < band.right; ++c) {
                                        count += covered[r * w + c] ? 0 : 1;
                                        covered[r * w + c] = true;
                                    }
                            }
                            EXPECT_FALSE(covered[0]);
                            EXPECT_TRUE(covered[y * w + x]);
                            // The spread's rectangle, wrapped: all of it
                            // unless it holds the zero frequency.
                            bool holdsZero = false;
                            std::vector<int32_t> wanted;
                            for (int32_t dy = -up; dy <= down; ++dy)
                                for (int32_t dx = -left; dx <= right; ++dx) {
                                    const int32_t bin = ((y + dy + h) % h) * w + (x + dx + w) % w;
                                    holdsZero = holdsZero || bin == 0;
                                    wanted.push_back(bin);
                                }
                            if (!holdsZero) {
                                for (const int32_t bin : wanted) EXPECT_TRUE(covered[bin]) << bin;
                            }
                            // At most one line more a band and axis than asked.
                            const int32_t across = left + right + 2, along = up + down + 2;
                            EXPECT_LE(count, across * along);
                        }
        }
}

TEST(WholePatternBand, OneBandOverBothHalvesOfAxisStripes) {
    const int32_t w = 720, h = 480;
    const struct { int32_t fx, fy; } cases[] = {{0, 40}, {0, -37}, {0, 240}, {100, 0}, {359, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "grating " << c.fx << ", " << c.fy);
        Frame frame(w, h, 2000);
        AddGrating(frame, c.fx, c.fy, 100);
        const std::vector<Peak> peaks = peaks::FindPeaks(Analyse({frame}), {});
        ASSERT_EQ(peaks.size(), 1u);
        const auto band = peaks::WholePatternBand(peaks[0], w, h);
        ASSERT_TRUE(band.has_value());
        const filter::BandRect rect = filter::ClampBand(*band, w, h);
        const auto inside = [&rect](int32_t x, int32_t y) {
            return rect.left <= x && x < rect.right && rect.top <= y && y < rect.bottom;
        };
        EXPECT_TRUE(inside(peaks[0].x, peaks[0].y));
        EXPECT_TRUE(inside(peaks[0].conjugateX, peaks[0].conjugateY));
        EXPECT_FALSE(inside(0, 0));
        EXPECT_TRUE(rect.right - rect.left == 1 || rect.bottom - rect.top == 1);
    }
    Frame tilted(w, h, 2000);
    AddGrating(tilted, 3, 40, 100);
    EXPECT_FALSE(peaks::WholePatternBand(peaks::FindPeaks(Analyse({tilted}), {})[0], w, h));
}

// What is left of a grating A cos(2 pi (fx c / W + fy r / H) + phase)
// over the first W columns of `frame` once the bands and their mirrors are
// removed from its spectrum: its projection on the grating, over A.
double Remaining(const Frame& frame, const std::vector<filter::BandRect>& bands, int32_t w,
                 double fx, double fy, double amplitude, double phase = 0.4) {
    auto spectrum = NaiveDft(frame);
    const std::vector<bool> covered = MirroredCover(bands, frame.width, frame.height);
    for (std::size_t bin = 0; bin < spectrum.size(); ++bin) {
        if (covered[bin]) spectrum[bin] = 0;
    }
    const auto filtered = NaiveDft(spectrum, frame.width, frame.height, true);
    std::complex<double> projection = 0;
    for (int32_t r = 0; r < frame.height; ++r)
        for (int32_t c = 0; c < w; ++c)
            projection +=
                filtered[r * frame.width + c].real() *
                std::polar(1.0, -(2 * kPi * (fx * c / w + fy * r / frame.height) + phase));
    return 2 * std::abs(projection) / (double(w) * frame.height) / amplitude;
}

TEST(FindPeaks, BandsTakeOutGratingsBetweenBins) {
    const int32_t w = 128, h = 96;
    const struct {
        double fx, fy;
    } cases[] = {{10.5, 6}, {-13.25, 9}, {7, 11.4}, {0, 9.5}, {12.5, 0.3}, {20.3, -8.6}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "grating " << c.fx << ", " << c.fy);
        Frame grating(w, h);
        AddGrating(grating, c.fx, c.fy, 100);
        Frame frame = grating;
        for (double& value : frame.luma) value += 2000;
        AddNoise(frame, 10, 11);
        const std::vector<Peak> peaks = peaks::FindPeaks(Analyse({frame}), {});
        ASSERT_GE(peaks.size(), 1u);
        // The finder leaves out at most 3.5 % of the energy, split between
        // the axes where both leak; that is what stays of the grating.
        EXPECT_LE(Remaining(grating, peaks[0].bands, w, c.fx, c.fy, 100), 0.04);
        EXPECT_FALSE(MirroredCover(peaks[0].bands, w, h)[0]);
    }
}

TEST(LocateOnPaddedFrame, PatternBetweenTheBinsOfThePaddedFrame) {
    // 25 cycles across 120 columns, padded to 128 as FFmpeg pads rows for
    // a frei0r plug-in: 26.67 bins, the added columns repeating the last.
    const int32_t w = 120, padded = 128, h = 48;
    const auto pad = [&](const Frame& frame) {
        Frame out(padded, h);
        for (int32_t r = 0; r < h; ++r)
            for (int32_t c = 0; c < padded; ++c)
                out.at(r, c) = frame.luma[r * w + std::min(c, w - 1)];
        return out;
    };
    for (const int32_t fy : {0, 5}) {
        SCOPED_TRACE(testing::Message() << "rows " << fy);
        Frame grating(w, h);
        AddGrating(grating, 25, fy, 100);
        Frame frame = grating;
        for (double& value : frame.luma) value += 2000;
        AddNoise(frame, 10, 13);
        const std::vector<Peak> peaks = peaks::FindPeaks(Analyse({frame}), {});
        ASSERT_EQ(peaks.size(), 1u) << Listed(peaks);
        EXPECT_LE(Remaining(grating, peaks[0].bands, w, 25, fy, 100), 1e-9);
        const auto located = peaks::LocateOnPaddedFrame(Analyse({pad(frame)}), peaks[0], w);
        ASSERT_TRUE(located.has_value());
        EXPECT_EQ(located->x, 27);
        EXPECT_EQ(located->y, fy);
        EXPECT_LE(Remaining(pad(grating), located->bands, w, 25, fy, 100), 0.04);
        EXPECT_FALSE(MirroredCover(located->bands, padded, h)[0]);
    }
}

}  // namespace
