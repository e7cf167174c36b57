// SPDX-License-Identifier: GPL-2.0-or-later
// The readable spectrum view, judged by its pixels: a grating's peaks at
// the centred place with the brightness its amplitude gives on the fixed
// scale, whatever else the frame holds; the bands' and their mirrors'
// outlines around them; the removed peaks ringed; the ruler's ticks.
// Expectations come from the gratings' exact spectra, not from a transform.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "filter/adapter_settings.h"
#include "filter/filter_instance.h"
#include "filter/spectrum_view.h"

namespace {

constexpr int32_t kWidth = 64;
constexpr int32_t kHeight = 48;
constexpr double kPi = 3.14159265358979323846;

struct Grating {
    int32_t across;  // cycles across the frame
    int32_t down;
    double amplitude;  // in luma samples
};

// Mean 2048 plus the gratings, as luma samples (no colour).
std::vector<YcPixel> GratingFrame(const std::vector<Grating>& gratings) {
    std::vector<YcPixel> pixels(std::size_t(kWidth) * kHeight);
    for (int32_t row = 0; row < kHeight; ++row) {
        for (int32_t column = 0; column < kWidth; ++column) {
            double value = 2048.0;
            for (const Grating& g : gratings) {
                value +=
                    g.amplitude *
                    std::cos(2 * kPi *
                             (double(g.across) * column / kWidth + double(g.down) * row / kHeight));
            }
            pixels[std::size_t(row) * kWidth + column] =
                YcPixel{static_cast<int16_t>(std::lround(value)), 0, 0};
        }
    }
    return pixels;
}

// The view's luma for a coefficient standing for this amplitude: a cosine
// of amplitude A puts |X| = A W H / 2 at each of its peaks.
int16_t ExpectedLuma(double amplitude) {
    const double share = (std::log10(amplitude) - filter::kViewLowestDecade) /
                         (filter::kViewHighestDecade - filter::kViewLowestDecade);
    return static_cast<int16_t>(std::lround(std::fmin(std::fmax(share, 0.0), 1.0) * 4096.0));
}

struct Painted {
    std::vector<YcPixel> pixels;
    const YcPixel& At(int32_t u, int32_t v) const { return pixels[std::size_t(v) * kWidth + u]; }
};

Painted ViewOf(const std::vector<YcPixel>& source, filter::AdapterSettings settings) {
    settings.mode.spectrum = true;
    settings.view = true;
    Painted painted{std::vector<YcPixel>(source.size())};
    filter::FilterInstance instance;
    const filter::FrameView frame{source.data(), painted.pixels.data(), kWidth, kHeight, kWidth};
    EXPECT_EQ(instance.Filter(frame, settings), filter::FrameStatus::kFiltered);
    return painted;
}

filter::AdapterSettings NoBand() {
    return filter::AdapterSettings{{}, {true, filter::BandUse::kNone, true}};
}

bool Grey(const YcPixel& pixel) { return pixel.chroma1 == 0 && pixel.chroma2 == 0; }

// The centred place of bin (x, y): the zero frequency at (W / 2, H / 2).
int32_t U(int32_t x) { return ((x + kWidth / 2) % kWidth + kWidth) % kWidth; }
int32_t V(int32_t y) { return ((y + kHeight / 2) % kHeight + kHeight) % kHeight; }

TEST(SpectrumView, GratingPeaksAtTheCentredPlaceOnTheFixedScale) {
    const Grating grating{5, 3, 400.0};
    const Painted view = ViewOf(GratingFrame({grating}), NoBand());
    // Rounding the samples to integers leaves tiny coefficients elsewhere.
    const int16_t peak = ExpectedLuma(grating.amplitude / 2);
    for (const auto& [x, y] : {std::pair{5, 3}, std::pair{-5, -3}}) {
        EXPECT_NEAR(view.At(U(x), V(y)).luma, peak, 2) << x << "," << y;
    }
    EXPECT_EQ(view.At(U(0), V(0)).luma, ExpectedLuma(2048.0));
    int32_t bright = 0;
    for (int32_t v = 12; v < kHeight; ++v) {  // below the ruler's labels
        for (int32_t u = 12; u < kWidth; ++u) {
            bright += view.At(u, v).luma > peak / 2 ? 1 : 0;
        }
    }
    EXPECT_EQ(bright, 3) << "only the zero frequency and the two peaks stand out";
}

// The module's display scales each frame to its own strongest bin; the
// view's scale is fixed, so a grating looks the same beside a far stronger
// one, and at any other mean.
TEST(SpectrumView, TheScaleIsTheSameForDifferentFrames) {
    const Grating weak{5, 3, 60.0};
    const Painted alone = ViewOf(GratingFrame({weak}), NoBand());
    const Painted beside = ViewOf(GratingFrame({weak, Grating{-9, 7, 1500.0}}), NoBand());
    EXPECT_NEAR(alone.At(U(5), V(3)).luma, ExpectedLuma(30.0), 2);
    EXPECT_NEAR(beside.At(U(5), V(3)).luma, ExpectedLuma(30.0), 2);
    EXPECT_NEAR(beside.At(U(-9), V(7)).luma, ExpectedLuma(750.0), 2);
}

// The outline runs one bin outside the band: the columns 10..13 and rows
// 4..5 (centre 12, 5 and half-sizes 2, 1), and with mirror its image, the
// columns -13..-10 and rows -5..-4. Solid while a band switch is on, dotted otherwise.
TEST(SpectrumView, OutlinesTheBandsAndTheirMirrors) {
    const std::vector<YcPixel> frame = GratingFrame({});
    filter::AdapterSettings settings{{filter::BandFromCentre(12, 5, 2, 1)},
                                     {true, filter::BandUse::kRemove, true}};
    settings.mirror = true;
    const Painted view = ViewOf(frame, settings);
    const YcPixel band = view.At(U(9), V(5));
    const YcPixel mirror = view.At(U(-14), V(-5));
    EXPECT_FALSE(Grey(band));
    EXPECT_FALSE(Grey(mirror));
    EXPECT_NE(band.chroma2, mirror.chroma2) << "the mirror has a colour of its own";
    for (int32_t x = 9; x <= 14; ++x) {
        EXPECT_EQ(view.At(U(x), V(3)).chroma2, band.chroma2) << x;  // top edge
        EXPECT_EQ(view.At(U(x), V(6)).chroma2, band.chroma2) << x;  // bottom edge
    }
    for (int32_t y = 4; y <= 5; ++y) {
        EXPECT_EQ(view.At(U(14), V(y)).chroma2, band.chroma2) << y;
        EXPECT_TRUE(Grey(view.At(U(11), V(y)))) << "inside the band: the spectrum";
    }
    EXPECT_EQ(view.At(U(-9), V(-5)).chroma2, mirror.chroma2);
    EXPECT_TRUE(Grey(view.At(U(-11), V(-5))));

    settings.mode.band = filter::BandUse::kNone;
    const Painted idle = ViewOf(frame, settings);
    int32_t marked = 0;
    for (int32_t x = 9; x <= 14; ++x) {
        marked += Grey(idle.At(U(x), V(3))) ? 0 : 1;
    }
    EXPECT_GT(marked, 0);
    EXPECT_LT(marked, 6) << "an inert band's outline is dotted";
}

TEST(SpectrumView, RingsTheRemovedPeaksAndTheirConjugates) {
    const std::vector<YcPixel> source = GratingFrame({Grating{10, 4, 400.0}});
    std::vector<YcPixel> target(source.size());
    // The spectrum the view paints, from the exact one of the grating: the
    // mean and two peaks.
    std::vector<fftw_complex> half(std::size_t(kHeight) * (kWidth / 2 + 1));
    for (fftw_complex& value : half) {
        value[0] = value[1] = 0.0;
    }
    const double pixelCount = double(kWidth) * kHeight;
    half[0][0] = 2048.0 * pixelCount;
    half[std::size_t(4) * (kWidth / 2 + 1) + 10][0] = 200.0 * pixelCount;
    const filter::RemovedPeak removed[] = {{10.0, 4.0, 1.0}};
    const filter::ViewMarks marks{{}, false, false, removed};
    const filter::FrameView frame{source.data(), target.data(), kWidth, kHeight, kWidth};
    filter::PaintSpectrumView(
        filter::HalfSpectrumRows{half.data(), kWidth / 2 + 1, kWidth, kHeight}, frame, marks, 1);
    const Painted view{target};
    const int32_t radius = 5;  // 3 + 2 at a scale of 1
    for (const int32_t sign : {1, -1}) {
        const int32_t u = U(sign * 10);
        const int32_t v = V(sign * 4);
        EXPECT_EQ(view.At(u, v).luma, ExpectedLuma(200.0)) << "the peak itself stays visible";
        for (const auto& [du, dv] : {std::pair{radius, 0}, std::pair{-radius, 0},
                                     std::pair{0, radius}, std::pair{0, -radius}}) {
            EXPECT_FALSE(Grey(view.At(u + du, v + dv))) << sign << ": " << du << "," << dv;
        }
        EXPECT_TRUE(Grey(view.At(u + 2, v + 1)));
    }
}

// Ticks along the top edge at every multiple of the step from the zero
// frequency (white), and the spectrum between them.
TEST(SpectrumView, RulerTicksFromTheZeroFrequency) {
    const Painted view = ViewOf(GratingFrame({}), NoBand());
    const int32_t step = filter::RulerStep(20);
    EXPECT_EQ(step, 20);
    for (const int32_t f : {-20, 0, 20}) {
        EXPECT_EQ(view.At(U(f), 0).luma, 4096) << f;
        EXPECT_TRUE(Grey(view.At(U(f), 0)));
    }
    EXPECT_LT(view.At(U(10), 0).luma, 4096);
    EXPECT_EQ(view.At(0, V(0)).luma, 4096) << "the left edge's tick at row 0";
}

}  // namespace
