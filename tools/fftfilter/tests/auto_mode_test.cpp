// SPDX-License-Identifier: GPL-2.0-or-later
// The automatic mode on the bundled photographs with patterns of the
// test's own making: gratings between bins, oblique ones, a square-wave
// grid with its harmonics, one moving from frame to frame and one fading
// in. What stays of each pattern is its projection on its own waves (an
// independent measure, not the filter's transform); the clean photographs
// must come out as the module gives them with every switch off.
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <iostream>
#include <numbers>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "filter/filter_instance.h"
#include "filter/workers.h"
#include "testkit/module_reference.h"
#include "tool_runner.h"

namespace {

// Luma samples per 8-bit level: 255 becomes 4096, so one level is about 16 steps. Results are
// divided by it to be read in levels again.
constexpr double kLumaPerLevel = 4096.0 / 255.0;

// A sum of cosines, in 8-bit levels.
struct Wave {
    // Also the wave's place in the spectrum: a whole number falls on a bin, a fraction lies
    // between bins, and a negative one appears at size + frequency.
    double fx;  // cycles across the width
    double fy;  // and across the height
    double amplitude;
    double phase = 0.7;
};

// Levels stay as doubles, neither rounded nor clipped until Luma or one of the picture functions
// converts them.
struct Frame {
    int32_t width;
    int32_t height;
    std::vector<double> levels;  // row-major
};

// Takes the top-left corner of the photograph, which must be at least this large, and squeezes its
// levels into margin to 255 - margin. With a margin of 13, black becomes 13 and white 242, so
// waves of up to 13 levels in sum can be added without clipping, which would add harmonics the
// test did not ask for.
Frame Photo(const char* name, int32_t width, int32_t height, double margin) {
    const cv::Mat whole =
        cv::imread(std::string(FFT_SAMPLES_DIR) + "/" + name, cv::IMREAD_GRAYSCALE);
    EXPECT_FALSE(whole.empty()) << name;
    Frame frame{width, height, {}};
    for (int32_t r = 0; r < height; ++r)
        for (int32_t c = 0; c < width; ++c)
            frame.levels.push_back(margin + whole.at<uint8_t>(r, c) * (255 - 2 * margin) / 255);
    return frame;
}

// The same phase formula as in Remaining; the two must stay alike, or the projection would measure
// another wave.
double WaveAt(const Wave& w, int32_t r, int32_t c, const Frame& f) {
    return w.amplitude *
           std::cos(2 * std::numbers::pi * (w.fx * c / f.width + w.fy * r / f.height) + w.phase);
}

// Adds the waves to a copy, so that the clean frame remains for comparison.
Frame With(const Frame& clean, const std::vector<Wave>& waves) {
    Frame out = clean;
    for (int32_t r = 0; r < out.height; ++r)
        for (int32_t c = 0; c < out.width; ++c)
            for (const Wave& w : waves)
                out.levels[std::size_t(r) * out.width + c] += WaveAt(w, r, c, out);
    return out;
}

// The host's luma, rounded.
std::vector<int16_t> Luma(const Frame& frame) {
    std::vector<int16_t> luma;
    for (const double level : frame.levels)
        luma.push_back(int16_t(std::lround(std::clamp(level, 0.0, 255.0) * kLumaPerLevel)));
    return luma;
}

// Each call makes its own FilterInstance, so nothing carries over from one frame to the next and
// each result depends on its input and settings alone. Chroma is zero and only luma comes back.
// The stride equals the width, as the rows are packed.
std::vector<int16_t> Filter(const std::vector<int16_t>& luma, int32_t width, int32_t height,
                            const filter::AdapterSettings& settings, int32_t threads = 1,
                            std::vector<filter::RemovedPeak>* removed = nullptr) {
    std::vector<YcPixel> source, target(luma.size());
    for (const int16_t sample : luma) source.push_back(YcPixel{sample, 0, 0});
    filter::FilterInstance instance;
    const filter::FrameView frame{source.data(), target.data(), width, height, width};
    EXPECT_EQ(instance.Filter(frame, settings, threads), filter::FrameStatus::kFiltered);
    if (removed != nullptr) *removed = instance.RemovedPeaks();
    std::vector<int16_t> out;
    for (const YcPixel& pixel : target) out.push_back(pixel.luma);
    return out;
}

// No bands are given, so whatever is removed was found by the automatic mode itself.
filter::AdapterSettings Automatic(double thresholdDb = filter::kDefaultThresholdDb) {
    filter::AdapterSettings settings{{}, filter::FilterMode{false, filter::BandUse::kNone, true}};
    settings.automatic = true;
    settings.thresholdDb = thresholdDb;
    return settings;
}

// The wave's amplitude in out - clean, over its own.
double Remaining(const std::vector<int16_t>& out, const std::vector<int16_t>& clean, const Frame& f,
                 const Wave& w) {
    // Multiplying by the conjugate wave turns the pattern into a constant, while other content
    // mostly averages out. A cosine of amplitude A averages to A / 2 there, hence the factor 2.
    // The result is 1 for an untouched pattern and 0 for one that is gone. Taking the absolute
    // value makes the phase of what is left irrelevant. The wave's amplitude must not be 0.
    std::complex<double> sum = 0;
    for (int32_t r = 0; r < f.height; ++r)
        for (int32_t c = 0; c < f.width; ++c) {
            const std::size_t i = std::size_t(r) * f.width + c;
            const double phase =
                2 * std::numbers::pi * (w.fx * c / f.width + w.fy * r / f.height) + w.phase;
            sum += (out[i] - clean[i]) / kLumaPerLevel * std::polar(1.0, -phase);
        }
    return 2 * std::abs(sum) / (double(f.width) * f.height) / w.amplitude;
}

// Measured in 8-bit levels against a peak of 255: a mean square error of 1 gives about 48.1 dB.
// Equal inputs give infinity.
double Psnr(const std::vector<int16_t>& a, const std::vector<int16_t>& b) {
    double sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const double d = (a[i] - b[i]) / kLumaPerLevel;
        sum += d * d;
    }
    return 10 * std::log10(255.0 * 255.0 / (sum / double(a.size())));
}

struct PatternCase {
    const char* name;
    const char* photo;
    int32_t width;
    int32_t height;
    std::vector<Wave> waves;
};

// A square wave of period p pixels along x and along y (a grid of
// lines): the odd harmonics at 1/k of the fundamental's amplitude.
std::vector<Wave> SquareGrid(int32_t width, int32_t height, double cyclesX, double cyclesY,
                             double amplitude) {
    std::vector<Wave> waves;
    // Harmonics at or above half the size are left out, as they would alias to another frequency.
    // For 480 x 320 with 60.5 and 40.25 cycles, the third ones (181.5 and 120.75) stay and the
    // fifth ones (302.5 and 201.25) go, which makes four waves.
    for (int k = 1; k <= 5; k += 2) {
        const double a = amplitude * 4 / std::numbers::pi / k;
        if (cyclesX * k < width / 2) waves.push_back({cyclesX * k, 0, a, 0.0});
        if (cyclesY * k < height / 2) waves.push_back({0, cyclesY * k, a, 0.0});
    }
    return waves;
}

// Amplitudes of 12 to 16 levels: the soft removal leaves each coefficient
// of a peak's region at the background, in the pattern's phase, so what
// stays of a pattern is about its background over its strength.
const PatternCase kCases[] = {
    {"whole cycles, oblique", "camera.png", 512, 512, {{60, 40, 8}}},
    {"between bins across", "camera.png", 512, 512, {{80.5, 0, 16}}},
    {"between bins, oblique", "astronaut.png", 512, 512, {{70.3, -90.6, 24}}},
    {"two at once, wide frame", "camera.png", 500, 384, {{150.4, 0, 12}, {-37, 61.5, 12}}},
    {"square-wave grid", "astronaut.png", 480, 320, SquareGrid(480, 320, 60.5, 40.25, 10)},
};

class Patterns : public testing::TestWithParam<PatternCase> {};

TEST_P(Patterns, MostlyGoAndThePictureStays) {
    const PatternCase& c = GetParam();
    // The waves can add up at a pixel, so the margin is the sum of their amplitudes; the extra
    // level keeps the extremes off the clipping limits.
    double margin = 1;
    for (const Wave& w : c.waves) margin += w.amplitude;
    const Frame clean = Photo(c.photo, c.width, c.height, margin);
    const Frame grated = With(clean, c.waves);
    const std::vector<int16_t> cleanLuma = Luma(clean);
    std::vector<filter::RemovedPeak> removed;
    const std::vector<int16_t> out =
        Filter(Luma(grated), c.width, c.height, Automatic(), 1, &removed);
    std::cout << c.name << ":";
    // The clean photograph is the reference, so picture content the filter takes away at the
    // wave's frequency counts as an error too.
    for (const Wave& w : c.waves) {
        const double left = Remaining(out, cleanLuma, clean, w);
        std::cout << " " << 100 * left << " %";
        EXPECT_LE(left, 0.05) << w.fx << ", " << w.fy;
    }
    std::cout << "; PSNR " << Psnr(out, cleanLuma) << " dB (input " << Psnr(Luma(grated), cleanLuma)
              << "), " << removed.size() / 2 << " peaks removed\n";
    // Every pattern is reported where it lies, each with its conjugate.
    ASSERT_EQ(removed.size() % 2, 0u);
    for (const Wave& w : c.waves) {
        // Brings negative frequencies to the bin indices the filter reports: -90.6 at width 512
        // becomes 421.4, while 70.3 stays as it is.
        const double column = std::fmod(w.fx + c.width, c.width);
        const double row = std::fmod(w.fy + c.height, c.height);
        // The distance of 0.3 bins is less than half a bin, so a pattern between bins must be
        // located more finely than by its strongest bin.
        const auto near = [&](const filter::RemovedPeak& p) {
            return std::abs(p.column - column) < 0.3 && std::abs(p.row - row) < 0.3 &&
                   p.share > 0.9;
        };
        EXPECT_TRUE(std::any_of(removed.begin(), removed.end(), near)) << w.fx << ", " << w.fy;
    }
}

// Tests are named by index because the cases' own names contain spaces and commas, which
// GoogleTest does not accept in test names.
INSTANTIATE_TEST_SUITE_P(AutoMode, Patterns, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::to_string(info.index); });

// Frames of a clip: a window of the photograph panning by 3 pixels a
// frame, with a pattern of its own per frame.
Frame Window(const Frame& photo, int32_t frame, int32_t size = 256) {
    Frame window{size, size, {}};
    for (int32_t r = 0; r < size; ++r)
        for (int32_t c = 0; c < size; ++c)
            window.levels.push_back(
                photo.levels[std::size_t(r + frame) * photo.width + c + 3 * frame]);
    return window;
}

TEST(AutoMode, PatternMovingFromFrameToFrameGoesInEveryFrame) {
    // Interference drifting in phase and frequency, and tilting.
    const Frame photo = Photo("camera.png", 512, 512, 13);
    for (int32_t frame = 0; frame < 8; ++frame) {
        const Frame clean = Window(photo, frame, 384);
        // Frequency and phase both change with the frame, so a decision made for one frame would
        // not fit the next.
        const Wave wave{40.0 + 0.7 * frame, 25.0 - 1.3 * frame, 20, 0.9 * frame};
        const std::vector<int16_t> out =
            Filter(Luma(With(clean, {wave})), clean.width, clean.height, Automatic());
        // Half a bin off along both axes, the pattern spreads over four
        // bins and their leakage: there up to 7 % stays.
        const auto halfway = [](double cycles) {
            return std::abs(cycles - std::floor(cycles) - 0.5) < 0.15;
        };
        // Frames 2 (41.4, 22.4) and 5 (43.5, 18.5) are near half a bin on both axes and get the
        // wider limit; the other six must meet 5 %.
        const double mostLeft = halfway(wave.fx) && halfway(wave.fy) ? 0.07 : 0.05;
        EXPECT_LE(Remaining(out, Luma(clean), clean, wave), mostLeft) << "frame " << frame;
    }
}

TEST(AutoMode, FadingPatternFadesWithoutAJump) {
    // 0 to 8 levels over 40 frames: the decision crosses the threshold on
    // the way. What stays of the pattern changes from frame to frame by no
    // more than the input does; an on-off decision would drop it by its
    // whole amplitude at the threshold, about three of the input's steps.
    const Frame clean = Window(Photo("astronaut.png", 512, 512, 9), 0);
    const std::vector<int16_t> cleanLuma = Luma(clean);
    constexpr int32_t kFrames = 40;
    constexpr double kStep = 8.0 / kFrames;
    double previous = 0;
    double largestJump = 0;
    int32_t framesRemoving = 0;
    for (int32_t frame = 0; frame <= kFrames; ++frame) {
        // The amplitude grows by 0.2 levels a frame, from 0 to 8. The picture stands still, so
        // that a change in what is left comes from the pattern and the filter's treatment of it.
        const Wave wave{70, -45, kStep * frame};
        // Measuring against an amplitude of 1 gives the remainder in levels, and avoids dividing
        // by the 0 of the first frame.
        const Wave unit{70, -45, 1.0};
        std::vector<filter::RemovedPeak> removed;
        const std::vector<int16_t> out =
            Filter(Luma(With(clean, {wave})), clean.width, clean.height, Automatic(), 1, &removed);
        const double left = Remaining(out, cleanLuma, clean, unit);  // in levels
        largestJump = std::max(largestJump, std::abs(left - previous));
        previous = left;
        framesRemoving += removed.empty() ? 0 : 1;
    }
    std::cout << "largest change from frame to frame " << largestJump << " levels (input " << kStep
              << "), " << framesRemoving << " frames removing\n";
    // Without this the test would pass with a filter that never acts, since the pattern's own
    // growth of 0.2 a frame is within the limit of 0.3.
    EXPECT_GT(framesRemoving, kFrames / 2);
    EXPECT_LE(largestJump, 1.5 * kStep);
}

TEST(AutoMode, CleanPhotographsAndClipsComeOutAsTheModuleLeavesThem) {
    struct Clean {
        const char* photo;
        int32_t width;
        int32_t height;
    };
    for (const Clean& c : {Clean{"camera.png", 512, 512}, Clean{"astronaut.png", 512, 512},
                           Clean{"camera.png", 500, 384}, Clean{"astronaut.png", 480, 320}}) {
        SCOPED_TRACE(c.photo + std::string(" ") + std::to_string(c.width));
        // A margin of 0 leaves the photograph's levels as they are, so the full range from black
        // to white is tried.
        const std::vector<int16_t> luma = Luma(Photo(c.photo, c.width, c.height, 0));
        std::vector<filter::RemovedPeak> removed;
        const std::vector<int16_t> out = Filter(luma, c.width, c.height, Automatic(), 1, &removed);
        const testkit::ModuleReference reference(luma, c.width, c.height, testkit::ReferenceCase{});
        // Compares against the module's reference for its default case, sample by sample: with
        // nothing detected, the automatic mode must not alter even the rounding.
        EXPECT_EQ(reference.Compare(out).mismatches, 0u);
        EXPECT_TRUE(removed.empty());
    }
    const Frame photo = Photo("astronaut.png", 512, 512, 0);
    for (int32_t frame = 0; frame < 6; ++frame) {
        // Windows taken 20 steps apart give six clearly different cuts, so a false detection has
        // more pictures to show up in.
        const std::vector<int16_t> luma = Luma(Window(photo, 20 * frame));
        const std::vector<int16_t> out = Filter(luma, 256, 256, Automatic());
        const testkit::ModuleReference reference(luma, 256, 256, testkit::ReferenceCase{});
        EXPECT_EQ(reference.Compare(out).mismatches, 0u) << "frame " << frame;
    }
}

TEST(AutoMode, SameBitsAtAnyThreadCount) {
    const Frame clean = Photo("camera.png", 500, 384, 25);
    const std::vector<int16_t> luma =
        Luma(With(clean, {{150.4, 0, 12}, {-37, 61.5, 12}, {0, 90, 3}}));
    // Runs the automatic removal alone, with a removed band and with a kept band, as each
    // combination has to split its work between threads without changing the result.
    for (const filter::BandUse use :
         {filter::BandUse::kNone, filter::BandUse::kRemove, filter::BandUse::kKeepOnly}) {
        filter::AdapterSettings settings = Automatic();
        settings.mode.band = use;
        settings.bands = {filter::BandFromCentre(100, 60, 20, 20)};
        settings.mirror = true;
        std::vector<filter::RemovedPeak> oneRemoved;
        const std::vector<int16_t> one = Filter(luma, 500, 384, settings, 1, &oneRemoved);
        for (const int32_t threads : {2, 3, 8}) {
            std::vector<filter::RemovedPeak> removed;
            EXPECT_EQ(Filter(luma, 500, 384, settings, threads, &removed), one) << threads;
            // The sizes must match before the loop indexes both lists, so this one ends the test
            // on failure.
            ASSERT_EQ(removed.size(), oneRemoved.size());
            for (std::size_t i = 0; i < removed.size(); ++i) {
                // Exact equality of the reported values is intended: a different order of
                // summation between threads would already show in the last bits.
                EXPECT_EQ(removed[i].column, oneRemoved[i].column);
                EXPECT_EQ(removed[i].share, oneRemoved[i].share);
            }
        }
    }
}

// Frames too small for the ring, the tiles or the near-zero box, and odd
// sizes: filtered, the same at any thread count, soft bands too.
TEST(AutoMode, TinyAndOddFrames) {
    uint32_t noise = 7;
    for (const auto& [width, height] :
         {std::pair{1, 1}, {2, 3}, {7, 5}, {16, 8}, {33, 17}, {9, 130}}) {
        std::vector<int16_t> luma;
        for (int32_t i = 0; i < width * height; ++i) {
            // A fixed pseudo-random sequence, so that failures repeat. Unsigned arithmetic wraps
            // at 32 bits by definition, and the shift keeps the top 12 bits, giving samples from 0
            // to 4095. The state runs on from size to size.
            noise = noise * 1664525u + 1013904223u;
            luma.push_back(int16_t(noise >> 20));
        }
        filter::AdapterSettings settings = Automatic();
        settings.soft = true;
        settings.mode.band = filter::BandUse::kRemove;
        // Two bins each way is more than the whole 1 x 1 frame, so this also covers a band larger
        // than the spectrum.
        settings.bands = {filter::BandFromCentre(width / 2, height / 2, 2, 2)};
        const std::vector<int16_t> one = Filter(luma, width, height, settings, 1);
        EXPECT_EQ(Filter(luma, width, height, settings, 4), one) << width << " x " << height;
    }
}

// The settings come by value, so the caller's stay unchanged. Mirroring is on because the spectrum
// of a real picture holds each wave at two conjugate places, and treating one alone would leave
// the other half of it.
filter::AdapterSettings WithBand(filter::AdapterSettings settings, filter::BandUse use,
                                 filter::BandRect band) {
    settings.mode.band = use;
    settings.bands = {band};
    settings.mirror = true;
    return settings;
}

TEST(AutoMode, WithLowPassTheBandAndThePatternsGo) {
    const Frame clean = Photo("camera.png", 512, 512, 21);
    const Wave inBand{100, 30, 10};
    const Wave outside{-60, 140.5, 10};
    const std::vector<int16_t> grated = Luma(With(clean, {inBand, outside}));
    // The band covers only the first wave; the second lies far from it and from its mirror, so it
    // has to be found automatically.
    const filter::AdapterSettings lowPass =
        WithBand(Automatic(), filter::BandUse::kRemove, filter::BandFromCentre(100, 30, 4, 4));
    const std::vector<int16_t> out = Filter(grated, 512, 512, lowPass);
    // The band is zeroed: nothing of its pattern stays, nor of the picture.
    const std::vector<int16_t> cleanOut = Filter(Luma(clean), 512, 512, lowPass);
    // The reference here is the clean picture put through the same settings, because zeroing the
    // band takes away the picture's own content there too. Against the unfiltered picture that
    // loss would count as remaining pattern.
    EXPECT_LE(Remaining(out, cleanOut, clean, inBand), 0.01);
    EXPECT_LE(Remaining(out, Luma(clean), clean, outside), 0.05);
}

TEST(AutoMode, WithHighPassThePatternsInsideTheBandGo) {
    const Frame clean = Photo("astronaut.png", 512, 512, 11);
    const Wave inside{90, 50, 10};
    const std::vector<int16_t> grated = Luma(With(clean, {inside}));
    // Starts without the automatic mode, to get the band as it comes out with the pattern still in
    // it; the second run differs in that switch alone.
    filter::AdapterSettings settings{{}, filter::FilterMode{false, filter::BandUse::kNone, true}};
    settings =
        WithBand(settings, filter::BandUse::kKeepOnly, filter::BandFromCentre(96, 56, 32, 32));
    const std::vector<int16_t> kept = Filter(grated, 512, 512, settings);
    settings.automatic = true;
    const std::vector<int16_t> keptClean = Filter(grated, 512, 512, settings);
    const Wave unit{inside.fx, inside.fy, 1.0};
    // HighPass stretches, so the pattern is measured against the rest of
    // the band: without auto it stands out, with auto it is down to the
    // band's own texture.
    const std::vector<int16_t> zero(kept.size(), 0);
    const double withoutAuto = Remaining(kept, zero, clean, unit);
    const double withAuto = Remaining(keptClean, zero, clean, unit);
    EXPECT_LE(withAuto, 0.05 * withoutAuto) << withoutAuto << " " << withAuto;
}

TEST(AutoMode, SpectrumDisplayShowsTheRemovedPeaksRemoved) {
    const Frame clean = Photo("camera.png", 512, 512, 11);
    const std::vector<int16_t> grated = Luma(With(clean, {{60, 40, 10}}));
    filter::AdapterSettings display{{}, filter::FilterMode{true, filter::BandUse::kNone, true}};
    const std::vector<int16_t> shown = Filter(grated, 512, 512, display);
    display.automatic = true;
    const std::vector<int16_t> shownRemoved = Filter(grated, 512, 512, display);
    const std::vector<int16_t> shownClean =
        Filter(Luma(clean), 512, 512, filter::AdapterSettings{{}, display.mode});
    // Bin (60, 40) and its conjugate (452, 472). The display is not centred, so bin (x, y) is
    // simply the sample at y * 512 + x.
    for (const std::size_t bin :
         {std::size_t(40) * 512 + 60, std::size_t(512 - 40) * 512 + 512 - 60}) {
        // The limits are luma units, about 16 to a level: the pattern must stand out by more than
        // 12 levels when it is not removed, and by no more than about 3 when it is.
        EXPECT_GT(shown[bin], shownClean[bin] + 200);
        EXPECT_LE(shownRemoved[bin], shownClean[bin] + 50) << bin;
    }
}

TEST(SoftBands, BringTheBandDownToTheBackgroundAndKeepMoreOfThePicture) {
    const Frame clean = Photo("camera.png", 512, 512, 13);
    const Wave wave{80.5, 20, 12};
    const std::vector<int16_t> grated = Luma(With(clean, {wave}));
    const std::vector<int16_t> cleanLuma = Luma(clean);
    filter::AdapterSettings hard{{}, filter::FilterMode{false, filter::BandUse::kNone, true}};
    // The wave at 80.5, 20 lies between two bins and near the band's centre, so the band takes in
    // the bins its energy mostly falls on.
    hard = WithBand(hard, filter::BandUse::kRemove, filter::BandFromCentre(80, 20, 20, 12));
    filter::AdapterSettings soft = hard;
    soft.soft = true;
    const std::vector<int16_t> hardOut = Filter(grated, 512, 512, hard);
    const std::vector<int16_t> softOut = Filter(grated, 512, 512, soft);
    EXPECT_LE(Remaining(softOut, cleanLuma, clean, wave), 0.06);
    // Zeroing the band loses the picture's own content along with the pattern; the soft way must
    // win back at least 1 dB of it.
    EXPECT_GT(Psnr(softOut, cleanLuma), Psnr(hardOut, cleanLuma) + 1.0);
    // HighPass keeps its band as it is.
    hard.mode.band = soft.mode.band = filter::BandUse::kKeepOnly;
    // Both settings now differ only in the soft flag, which must have no effect when a band is
    // kept.
    EXPECT_EQ(Filter(grated, 512, 512, soft), Filter(grated, 512, 512, hard));
}

// --- fftfilter --auto, and --peaks over time ---

using fftfilter_tests::RunTool;
using fftfilter_tests::ScratchFolder;
using testing::HasSubstr;

// "prefix<n>.png", built up a piece at a time: GCC 12 warns falsely of
// overlapping copies in the one-expression concatenation.
std::string Numbered(const char* prefix, int number) {
    std::string name = prefix;
    name += std::to_string(number);
    name += ".png";
    return name;
}

// Rounds first and then saturates, so levels outside 0 to 255 end at the limits instead of
// wrapping.
cv::Mat GreyPicture(const Frame& frame) {
    cv::Mat picture(frame.height, frame.width, CV_8UC1);
    for (int32_t r = 0; r < frame.height; ++r)
        for (int32_t c = 0; c < frame.width; ++c)
            picture.at<uint8_t>(r, c) = cv::saturate_cast<uint8_t>(
                std::lround(frame.levels[std::size_t(r) * frame.width + c]));
    return picture;
}

// A clip of 10 lossless frames: the photograph with a grating drifting
// from 40,30 to 49,25.5 cycles.
std::string DriftingClip(const ScratchFolder& folder, const Frame& clean) {
    // The photograph stays the same and only the grating moves, so one clean frame serves as the
    // reference for all ten.
    for (int frame = 0; frame < 10; ++frame) {
        const Wave wave{40.0 + frame, 30.0 - 0.5 * frame, 16, 0.6 * frame};
        EXPECT_TRUE(cv::imwrite(folder / Numbered("f", frame), GreyPicture(With(clean, {wave}))));
    }
    const std::string clip = folder / "drifting.mkv";
    // FFV1 in 8-bit grey keeps the samples exactly, so the tests measure the tool and not a
    // codec's loss.
    fftfilter_tests::Ffmpeg({"-y", "-loglevel", "error", "-framerate", "10", "-i",
                             folder / "f%d.png", "-c:v", "ffv1", "-pix_fmt", "gray", clip});
    return clip;
}

TEST(AutoOption, TakesThePatternOutOfAPictureAndSaysWhatItFound) {
    ScratchFolder folder;
    const Frame clean = Photo("camera.png", 512, 512, 17);
    // The period is 512 / sqrt(64² + 32²) = 7.155 pixels, and the stripes stand at atan(64 / 32) =
    // 63.4 degrees to the horizontal; the tool's message must give both, rounded.
    const Wave wave{64, 32, 16};  // 7.2 px, the stripes at 63.4 degrees
    ASSERT_TRUE(cv::imwrite(folder / "in.png", GreyPicture(With(clean, {wave}))));
    const auto run = RunTool({folder / "in.png", folder / "out.png", "--auto"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_THAT(run.err, HasSubstr("--auto found patterns in 1 of 1 frame:"));
    EXPECT_THAT(run.err, HasSubstr("period 7.2 px, stripes at 63.4°"));
    const cv::Mat out = cv::imread(folder / "out.png", cv::IMREAD_GRAYSCALE);
    // The 8-bit output is turned back into luma units, so that Remaining can compare it with the
    // clean frame.
    std::vector<int16_t> outLuma, cleanLuma = Luma(clean);
    for (int32_t r = 0; r < 512; ++r)
        for (int32_t c = 0; c < 512; ++c)
            outLuma.push_back(int16_t(std::lround(out.at<uint8_t>(r, c) * kLumaPerLevel)));
    EXPECT_LE(Remaining(outLuma, cleanLuma, clean, wave), 0.05);
    // A threshold the grating does not reach leaves the picture as it is.
    const auto high =
        RunTool({folder / "in.png", folder / "high.png", "--auto", "--threshold", "60"});
    ASSERT_EQ(high.status, 0) << high.err;
    EXPECT_THAT(high.err, HasSubstr("--auto found patterns in 0 of 1 frame\n"));
    const cv::Mat unchanged = cv::imread(folder / "high.png", cv::IMREAD_GRAYSCALE);
    // The comparison gives a mask that is nonzero where pixels differ; a count of 0 means that
    // each pixel came through unchanged.
    EXPECT_EQ(cv::countNonZero(unchanged != cv::imread(folder / "in.png", cv::IMREAD_GRAYSCALE)),
              0);
    // --threshold means nothing to the plain filter.
    const auto alone = RunTool({folder / "in.png", folder / "x.png", "--threshold", "20"});
    EXPECT_EQ(alone.status, 2);
    EXPECT_THAT(alone.err, HasSubstr("--threshold needs --auto, --descreen or --peaks"));
}

TEST(AutoOption, FollowsAMovingPatternThroughAVideo) {
    ScratchFolder folder;
    const Frame clean = Window(Photo("astronaut.png", 512, 512, 17), 0, 384);
    const std::string clip = DriftingClip(folder, clean);
    const auto run = RunTool({clip, folder / "out.mkv", "--auto", "-q"});
    ASSERT_EQ(run.status, 0) << run.err;
    // Expects a single track through all ten frames, from the first frame's 40, 30 to the tenth's
    // 49, 25.5, and not ten separate patterns.
    EXPECT_THAT(run.err, HasSubstr("--auto found patterns in 10 of 10 frames:"));
    EXPECT_THAT(run.err, HasSubstr("frames 1-10 (10), moving from 40.0,30.0 to 49.0,25.5 cycles"));
    // Every frame without its grating.
    fftfilter_tests::Ffmpeg(
        {"-y", "-loglevel", "error", "-i", folder / "out.mkv", folder / "o%d.png"});
    const std::vector<int16_t> cleanLuma = Luma(clean);
    for (int frame = 0; frame < 10; ++frame) {
        // FFmpeg numbers the pictures it writes from 1, while the clip's frames are counted from 0
        // here.
        const cv::Mat out = cv::imread(folder / Numbered("o", frame + 1), cv::IMREAD_GRAYSCALE);
        ASSERT_FALSE(out.empty());
        std::vector<int16_t> outLuma;
        for (int32_t r = 0; r < out.rows; ++r)
            for (int32_t c = 0; c < out.cols; ++c)
                outLuma.push_back(int16_t(std::lround(out.at<uint8_t>(r, c) * kLumaPerLevel)));
        // Must repeat the wave in DriftingClip, or the projection would look for a grating that
        // was never there.
        const Wave wave{40.0 + frame, 30.0 - 0.5 * frame, 16, 0.6 * frame};
        EXPECT_LE(Remaining(outLuma, cleanLuma, clean, wave), 0.05) << "frame " << frame;
    }
}

TEST(PeaksOverTime, AVideosPeaksFollowedFrameByFrame) {
    ScratchFolder folder;
    const std::string clip =
        DriftingClip(folder, Window(Photo("camera.png", 512, 512, 17), 0, 384));
    const auto run = RunTool({"--peaks", clip, "--json"});
    ASSERT_EQ(run.status, 0) << run.err;
    const nlohmann::json report = nlohmann::json::parse(run.out);
    const nlohmann::json& overTime = report["over_time"];
    EXPECT_EQ(overTime["frames_with_peaks"], 10);
    ASSERT_FALSE(overTime["patterns"].empty());
    // The drifting grating is expected first in the list. Frames count from 1 in the report, and
    // the cycles may be off by up to half a bin.
    const nlohmann::json& first = overTime["patterns"][0];
    EXPECT_EQ(first["first_frame"], 1);
    EXPECT_EQ(first["last_frame"], 10);
    EXPECT_NEAR(first["start_cycles"][0].get<double>(), 40, 0.5);
    EXPECT_NEAR(first["start_cycles"][1].get<double>(), 30, 0.5);
    EXPECT_NEAR(first["end_cycles"][0].get<double>(), 49, 0.5);
    EXPECT_NEAR(first["end_cycles"][1].get<double>(), 25.5, 0.5);
    const auto text = RunTool({"--peaks", clip});
    EXPECT_THAT(text.out,
                HasSubstr("Over time, each frame on its own (peaks in 10 of the 10 frames)"));
    EXPECT_THAT(text.out, HasSubstr(" --auto\n"));
}

// 16 bits a sample, so that the pictures' rounding does not set the
// figures: in 8 bits both results sit near the rounding's own PSNR.
cv::Mat WidePicture(const Frame& frame) {
    cv::Mat picture(frame.height, frame.width, CV_16UC1);
    for (int32_t r = 0; r < frame.height; ++r)
        for (int32_t c = 0; c < frame.width; ++c)
            picture.at<uint16_t>(r, c) = cv::saturate_cast<uint16_t>(
                std::lround(frame.levels[std::size_t(r) * frame.width + c] * 257));
    return picture;
}

double WidePsnr(const std::string& path, const cv::Mat& clean) {
    // Reading unchanged keeps the 16 bits; the default flags would convert the picture to 8 bits
    // and bring their rounding back.
    const cv::Mat picture = cv::imread(path, cv::IMREAD_UNCHANGED);
    EXPECT_EQ(picture.depth(), CV_16U) << path;
    cv::Mat difference;
    // The difference is taken in doubles because an unsigned result would cut negative differences
    // to 0 and make the PSNR too good.
    cv::subtract(picture, clean, difference, cv::noArray(), CV_64F);
    const double meanSquare = cv::mean(difference.mul(difference))[0];
    return 10 * std::log10(65535.0 * 65535.0 / meanSquare);
}

// The recipe --peaks prints for fftfilter, every band removed mirrored,
// against --auto, both as a user runs them: auto keeps at least 1 dB more
// of the clean picture.
TEST_P(Patterns, KeepMoreOfThePictureThanThePrintedRecipe) {
    const PatternCase& c = GetParam();
    double margin = 1;
    for (const Wave& w : c.waves) margin += w.amplitude;
    const Frame clean = Photo(c.photo, c.width, c.height, margin);
    ScratchFolder folder;
    const cv::Mat cleanPicture = WidePicture(clean);
    ASSERT_TRUE(cv::imwrite(folder / "in.png", WidePicture(With(clean, c.waves))));
    const auto peaks = RunTool({"--peaks", folder / "in.png", "--json"});
    ASSERT_EQ(peaks.status, 0) << peaks.err;
    std::vector<std::string> recipe = {folder / "in.png", folder / "recipe.png", "--lowpass",
                                       "--mirror"};
    const nlohmann::json report = nlohmann::json::parse(peaks.out);
    // With no peaks listed the recipe would hold no band, and the comparison would say nothing, so
    // the test stops here.
    ASSERT_FALSE(report["peaks"].empty());
    for (const nlohmann::json& peak : report["peaks"])
        for (const nlohmann::json& band : peak["bands"]) {
            recipe.push_back("--band");
            recipe.push_back(std::to_string(band["x"].get<int>()) + "," +
                             std::to_string(band["y"].get<int>()) + "," +
                             std::to_string(band["width"].get<int>()) + "," +
                             std::to_string(band["heigth"].get<int>()));
        }
    const auto recipeRun = RunTool(recipe);
    ASSERT_EQ(recipeRun.status, 0) << recipeRun.err;
    ASSERT_EQ(RunTool({folder / "in.png", folder / "auto.png", "--auto"}).status, 0);
    const double recipePsnr = WidePsnr(folder / "recipe.png", cleanPicture);
    const double autoPsnr = WidePsnr(folder / "auto.png", cleanPicture);
    std::cout << c.name << ": PSNR " << autoPsnr << " dB with --auto, " << recipePsnr
              << " dB with the printed recipe\n";
    // Both results are measured against the same unrounded-to-8-bit clean picture, so the margin
    // of 1 dB compares the two ways of removal alone.
    EXPECT_GE(autoPsnr, recipePsnr + 1.0);
}

}  // namespace
