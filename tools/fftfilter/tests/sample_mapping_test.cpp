// SPDX-License-Identifier: GPL-2.0-or-later
// The mapping between picture samples and the host's samples, against
// values worked out by hand from its definition (luma v * 4096 / maximum,
// BT.601 colour differences, rounding to nearest, clamping at the end).
#include <cstdlib>

#include <gtest/gtest.h>

#include "hostkit/sample_mapping.h"

namespace {

using hostkit::GreyFromHostPixel;
using hostkit::HostPixelFromGrey;
using hostkit::HostPixelFromRgb;
using hostkit::Rgb;
using hostkit::RgbFromHostPixel;

void ExpectPixel(const YcPixel& actual, int luma, int chroma1, int chroma2) {
    EXPECT_EQ(actual.luma, luma);
    EXPECT_EQ(actual.chroma1, chroma1);
    EXPECT_EQ(actual.chroma2, chroma2);
}

void ExpectRgb(const Rgb& actual, const Rgb& expected) {
    EXPECT_EQ(actual.red, expected.red);
    EXPECT_EQ(actual.green, expected.green);
    EXPECT_EQ(actual.blue, expected.blue);
}

TEST(SampleMapping, GreyToLumaExactCases) {
    const struct {
        int grey, maximum, luma;
    } cases[] = {
        {0, 255, 0},      {255, 255, 4096},     {1, 255, 16},          // 16.06
        {128, 255, 2056},                                              // 2056.03
        {0, 65535, 0},    {65535, 65535, 4096}, {32768, 65535, 2048},  // 2048.03
        {8, 65535, 1},                                                 // 0.50001
        {7, 65535, 0},                                                 // 0.4375
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.grey << " of " << c.maximum);
        ExpectPixel(HostPixelFromGrey(c.grey, c.maximum), c.luma, 0, 0);
    }
}

TEST(SampleMapping, LumaToGreyRoundsThenClamps) {
    const struct {
        int luma, maximum, grey;
    } cases[] = {
        {4096, 255, 255},     {2056, 255, 128},     {8, 255, 0},  // 0.498
        {9, 255, 1},                                              // 0.56
        {-1, 255, 0},         {-32768, 255, 0},     {4097, 255, 255},
        {32767, 255, 255},    {4096, 65535, 65535}, {1, 65535, 16},  // 15.9998
        {5000, 65535, 65535},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "luma " << c.luma << " to 0.." << c.maximum);
        EXPECT_EQ(GreyFromHostPixel(YcPixel{static_cast<int16_t>(c.luma), 99, -99}, c.maximum),
                  c.grey);
    }
}

TEST(SampleMapping, EveryEightBitGreyComesBack) {
    for (int grey = 0; grey <= 255; ++grey) {
        EXPECT_EQ(GreyFromHostPixel(HostPixelFromGrey(grey, 255), 255), grey);
    }
}

// 4097 luma levels cannot hold 65536 grey levels: the way back is off by
// at most half a luma step, 65535 / 4096 / 2 < 8 grey levels.
TEST(SampleMapping, SixteenBitGreyComesBackWithinHalfALumaStep) {
    for (int grey = 0; grey <= 65535; ++grey) {
        const int back = GreyFromHostPixel(HostPixelFromGrey(grey, 65535), 65535);
        ASSERT_LE(std::abs(back - grey), 8) << grey;
    }
}

TEST(SampleMapping, ColourExactCases) {
    // Y = 0.299 R + 0.587 G + 0.114 B; chroma1 = (B - Y) / 1.772;
    // chroma2 = (R - Y) / 1.402; all times 4096 / 255.
    ExpectPixel(HostPixelFromRgb({255, 255, 255}, 255), 4096, 0, 0);
    ExpectPixel(HostPixelFromRgb({0, 0, 0}, 255), 0, 0, 0);
    ExpectPixel(HostPixelFromRgb({255, 0, 0}, 255), 1225, -691, 2048);  // 1224.70 -691.14
    ExpectPixel(HostPixelFromRgb({0, 255, 0}, 255), 2404, -1357,
                -1715);                                                // 2404.35 -1356.86 -1714.94
    ExpectPixel(HostPixelFromRgb({0, 0, 255}, 255), 467, 2048, -333);  // 466.94 -333.06
    ExpectPixel(HostPixelFromRgb({65535, 0, 0}, 65535), 1225, -691, 2048);
}

TEST(SampleMapping, GreyColoursHaveNoChromaAndTheGreyLuma) {
    for (int grey = 0; grey <= 255; ++grey) {
        const YcPixel pixel = HostPixelFromRgb({grey, grey, grey}, 255);
        ExpectPixel(pixel, HostPixelFromGrey(grey, 255).luma, 0, 0);
    }
}

// The host's rounding costs at most (0.5 + 1.772 * 0.5) luma steps a
// channel, under a tenth of an 8-bit level: every colour comes back, and
// still within one level when the module's truncation lowers the luma by one.
TEST(SampleMapping, EveryEightBitColourComesBack) {
    for (int red = 0; red <= 255; ++red) {
        for (int green = 0; green <= 255; ++green) {
            for (int blue = 0; blue <= 255; ++blue) {
                YcPixel pixel = HostPixelFromRgb({red, green, blue}, 255);
                const Rgb back = RgbFromHostPixel(pixel, 255);
                ASSERT_TRUE(back.red == red && back.green == green && back.blue == blue)
                    << red << " " << green << " " << blue;
                --pixel.luma;
                const Rgb lowered = RgbFromHostPixel(pixel, 255);
                ASSERT_TRUE(std::abs(lowered.red - red) <= 1 &&
                            std::abs(lowered.green - green) <= 1 &&
                            std::abs(lowered.blue - blue) <= 1)
                    << red << " " << green << " " << blue;
            }
        }
    }
}

TEST(SampleMapping, ColourClampsOnlyAtTheEnd) {
    // Luma 4200 above the scale with chroma1 -300: B = 4200 - 1.772 * 300 =
    // 3668.4, that is 228.4 of 255. Clamping the luma to 4096 first would
    // give 221.9.
    ExpectRgb(RgbFromHostPixel(YcPixel{4200, -300, 0}, 255), {255, 255, 228});
    // R = 2048 + 1.402 * 2048, B = 2048 + 1.772 * 2048, G = -119.4 luma steps.
    ExpectRgb(RgbFromHostPixel(YcPixel{2048, 2048, 2048}, 255), {255, 0, 255});
    // Luma -100 below the scale with chroma2 500: R = -100 + 1.402 * 500 =
    // 601, that is 37.4 of 255 (44 if the luma were clamped to 0 first).
    ExpectRgb(RgbFromHostPixel(YcPixel{-100, 0, 500}, 255), {37, 0, 0});
}

// The luma plane: limited range (Y - 16 * 2^(b-8)) * 4096 / (219 * 2^(b-8)),
// full range Y * 4096 / (2^b - 1), each rounded to nearest; values worked
// out by hand.
struct PlaneValue {
    hostkit::LumaPlane plane;
    int sample;
    int luma;
};

TEST(SampleMapping, LumaPlaneToHostExactCases) {
    const PlaneValue cases[] = {
        {{8, false}, 16, 0},      {{8, false}, 235, 4096},   {{8, false}, 128, 2095},  // 2094.77
        {{8, false}, 0, -299},    {{8, false}, 255, 4470},  // -299.25, 4470.06
        {{8, false}, 17, 19},                               // 18.70
        {{10, false}, 64, 0},     {{10, false}, 940, 4096},  {{10, false}, 512, 2095},
        {{10, false}, 65, 5},                                                        // 4.68
        {{12, false}, 256, 0},    {{12, false}, 3760, 4096}, {{12, false}, 257, 1},  // 1.17
        {{8, true}, 255, 4096},   {{8, true}, 1, 16},                                // 16.06
        {{10, true}, 1023, 4096}, {{10, true}, 512, 2050},                           // 2050.00
        {{12, true}, 4095, 4096}, {{12, true}, 2048, 2049},                          // 2048.5001
    };
    for (const PlaneValue& c : cases) {
        EXPECT_EQ(hostkit::HostLumaFromPlane(c.sample, c.plane), c.luma)
            << c.plane.bits << (c.plane.fullRange ? " full " : " limited ") << c.sample;
    }
}

TEST(SampleMapping, LumaPlaneBackClampsOnlyAtTheEnd) {
    const PlaneValue cases[] = {
        {{8, false}, 235, 4096},  {{8, false}, 16, 0},       {{8, false}, 255, 4600},  // 261.95
        {{8, false}, 0, -400},    {{8, false}, 1, -280},                               // 1.03
        {{10, false}, 940, 4096}, {{10, false}, 1023, 5000}, {{12, true}, 4095, 4096},
        {{12, true}, 0, -1},      {{10, true}, 1, 3},  // 0.75
    };
    for (const PlaneValue& c : cases) {
        EXPECT_EQ(hostkit::PlaneSampleFromHostLuma(c.luma, c.plane), c.sample)
            << c.plane.bits << (c.plane.fullRange ? " full " : " limited ") << c.luma;
    }
}

// Up to 12 bits the host's scale has a step for every sample (16 bits have
// more samples than the scale has steps).
TEST(SampleMapping, EveryLumaPlaneSampleComesBack) {
    for (const int bits : {8, 10, 12}) {
        for (const bool full : {false, true}) {
            const hostkit::LumaPlane plane{bits, full};
            for (int sample = 0; sample < (1 << bits); ++sample) {
                const int luma = hostkit::HostLumaFromPlane(sample, plane);
                ASSERT_EQ(hostkit::PlaneSampleFromHostLuma(luma, plane), sample)
                    << bits << " " << full;
            }
        }
    }
}

}  // namespace
