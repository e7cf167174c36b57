// SPDX-License-Identifier: GPL-2.0-or-later
// The mapping between picture samples and the host's samples, against
// values worked out by hand from its definition (luma v * 4096 / maximum,
// BT.601 colour differences, rounding to nearest, clamping at the end);
// and the 8-bit mapping over ranges of pixels against that definition
// written out in doubles, over every input it can meet.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "colour/rgb8_mapping.h"
#include "colour/sample_mapping.h"

namespace {

using colour::GreyFromHostPixel;
using colour::HostPixelFromGrey;
using colour::HostPixelFromRgb;
using colour::Rgb;
using colour::RgbFromHostPixel;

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
    colour::LumaPlane plane;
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
        EXPECT_EQ(colour::HostLumaFromPlane(c.sample, c.plane), c.luma)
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
        EXPECT_EQ(colour::PlaneSampleFromHostLuma(c.luma, c.plane), c.sample)
            << c.plane.bits << (c.plane.fullRange ? " full " : " limited ") << c.luma;
    }
}

// Up to 12 bits the host's scale has a step for every sample (16 bits have
// more samples than the scale has steps).
TEST(SampleMapping, EveryLumaPlaneSampleComesBack) {
    for (const int bits : {8, 10, 12}) {
        for (const bool full : {false, true}) {
            const colour::LumaPlane plane{bits, full};
            for (int sample = 0; sample < (1 << bits); ++sample) {
                const int luma = colour::HostLumaFromPlane(sample, plane);
                ASSERT_EQ(colour::PlaneSampleFromHostLuma(luma, plane), sample)
                    << bits << " " << full;
            }
        }
    }
}

// The 8-bit mapping as its definition states it, in doubles, written out
// here on its own: BT.601's luma and colour differences scaled by
// 4096 / 255 and rounded to nearest; back, the colour from the luma and
// differences, scaled by 255 / 4096, rounded, then clamped to 0..255.
constexpr double kRedWeight = 0.299;
constexpr double kBlueWeight = 0.114;
constexpr double kGreenWeight = 1.0 - kRedWeight - kBlueWeight;

YcPixel DefinedToHost(int red, int green, int blue) {
    const double luma = kRedWeight * red + kGreenWeight * green + kBlueWeight * blue;
    const double blueDifference = (blue - luma) / (2.0 * (1.0 - kBlueWeight));
    const double redDifference = (red - luma) / (2.0 * (1.0 - kRedWeight));
    auto host = [](double value) {
        return static_cast<int16_t>(std::lround(value * 4096.0 / 255));
    };
    return YcPixel{host(luma), host(blueDifference), host(redDifference)};
}

int DefinedSample(double hostValue) {
    return static_cast<int>(std::clamp<long>(std::lround(hostValue * 255 / 4096.0), 0, 255));
}

Rgb DefinedBack(const YcPixel& pixel) {
    const double luma = pixel.luma;
    const double red = luma + 2.0 * (1.0 - kRedWeight) * pixel.chroma2;
    const double blue = luma + 2.0 * (1.0 - kBlueWeight) * pixel.chroma1;
    const double green = (luma - kRedWeight * red - kBlueWeight * blue) / kGreenWeight;
    return Rgb{DefinedSample(red), DefinedSample(green), DefinedSample(blue)};
}

bool SamePixel(const YcPixel& a, const YcPixel& b) {
    return a.luma == b.luma && a.chroma1 == b.chroma1 && a.chroma2 == b.chroma2;
}

// Runs work(part) for parts 0..parts-1 on a few threads; these tests go
// through hundreds of millions of pixels.
template <typename Work>
void OnThreads(int parts, Work work) {
    const int threads = std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 2, 8);
    std::vector<std::thread> workers;
    for (int first = 0; first < threads; ++first) {
        workers.emplace_back([=] {
            for (int part = first; part < parts; part += threads) work(part);
        });
    }
    for (std::thread& worker : workers) worker.join();
}

// Pixels as a sink keeping the colour holds them between the passes: a
// row of luma and the colour samples, kChromaBytes a pixel.
struct KeptPixels {
    std::vector<int16_t> luma;
    std::vector<uint8_t> chroma;
};

KeptPixels Kept(std::span<const YcPixel> pixels) {
    KeptPixels kept{std::vector<int16_t>(pixels.size()),
                    std::vector<uint8_t>(pixels.size() * colour::kChromaBytes)};
    for (std::size_t index = 0; index < pixels.size(); ++index) {
        kept.luma[index] = pixels[index].luma;
        const int16_t samples[2] = {pixels[index].chroma1, pixels[index].chroma2};
        std::memcpy(&kept.chroma[index * colour::kChromaBytes], samples, sizeof samples);
    }
    return kept;
}

// Rgb8FromLumaAndChroma of the pixels: into a picture of their own, and,
// in the 4-byte layouts, into the bytes that hold their colour samples,
// which must give the same picture.
std::vector<uint8_t> BackFromKept(std::span<const YcPixel> pixels, colour::Rgb8Layout layout,
                                  std::span<const uint8_t> alpha) {
    const KeptPixels kept = Kept(pixels);
    std::vector<uint8_t> out(pixels.size() * colour::BytesPerPixel(layout));
    colour::Rgb8FromLumaAndChroma(kept.luma, kept.chroma, layout, alpha, out);
    if (colour::BytesPerPixel(layout) == colour::kChromaBytes) {
        std::vector<uint8_t> inPlace = kept.chroma;
        colour::Rgb8FromLumaAndChroma(kept.luma, inPlace, layout, alpha, inPlace);
        EXPECT_TRUE(inPlace == out);
    }
    return out;
}

std::string Describe(const YcPixel& pixel) {
    return std::to_string(pixel.luma) + " " + std::to_string(pixel.chroma1) + " " +
           std::to_string(pixel.chroma2);
}

TEST(SampleMappingRange, EveryRgbTripleToTheHostAndItsLumaAlone) {
    std::vector<int> wrong(256, 0);
    OnThreads(256, [&](int red) {
        std::vector<uint8_t> rgba(65536 * 4);
        for (int index = 0; index < 65536; ++index) {
            rgba[4 * index] = static_cast<uint8_t>(red);
            rgba[4 * index + 1] = static_cast<uint8_t>(index >> 8);
            rgba[4 * index + 2] = static_cast<uint8_t>(index & 255);
            rgba[4 * index + 3] = static_cast<uint8_t>(index * 7);
        }
        std::vector<YcPixel> out(65536);
        colour::HostPixelsFromRgba(rgba, out);
        // The luma alone, as the core loads it: times 3 (exact either way).
        std::vector<double> luma(65536);
        colour::LumaFromRgb8(rgba, colour::Rgb8Layout::kRgba, 3.0, luma);
        // And with the colour samples kept for the way back.
        std::vector<double> keptLuma(65536);
        std::vector<uint8_t> chroma(65536 * colour::kChromaBytes);
        colour::LumaAndChromaFromRgb8(rgba, colour::Rgb8Layout::kRgba, 3.0, keptLuma, chroma);
        const KeptPixels expectedKept = Kept(out);
        for (int index = 0; index < 65536; ++index) {
            const YcPixel expected = DefinedToHost(red, index >> 8, index & 255);
            wrong[red] += !SamePixel(out[index], expected) || luma[index] != expected.luma * 3.0 ||
                          keptLuma[index] != expected.luma * 3.0;
        }
        wrong[red] += chroma != expectedKept.chroma;
    });
    for (int red = 0; red < 256; ++red) EXPECT_EQ(wrong[red], 0) << "red " << red;
}

// Red depends on luma and chroma2 only, blue on luma and chroma1: with
// both chroma samples c, one pass covers both for every luma (every int16,
// far beyond 0..4096 on both sides, so both clamps) against every chroma
// value the mapping to the host gives.
TEST(SampleMappingRange, RedAndBlueBackForEveryLumaAndChroma) {
    constexpr int kChromas = 4097;
    std::vector<int> wrong(kChromas, 0);
    OnThreads(kChromas, [&](int part) {
        thread_local std::vector<YcPixel> pixels(65536);
        thread_local std::vector<uint8_t> alpha(65536 * 4, 0x5A);
        thread_local std::vector<uint8_t> rgba(65536 * 4);
        const auto chroma = static_cast<int16_t>(part - 2048);
        for (int index = 0; index < 65536; ++index) {
            pixels[index] = YcPixel{static_cast<int16_t>(index - 32768), chroma, chroma};
        }
        colour::RgbaFromHostPixels(pixels, alpha, rgba);
        wrong[part] += BackFromKept(pixels, colour::Rgb8Layout::kRgba, alpha) != rgba;
        const double redPart = 2.0 * (1.0 - kRedWeight) * chroma;
        const double bluePart = 2.0 * (1.0 - kBlueWeight) * chroma;
        for (int index = 0; index < 65536; ++index) {
            const double luma = index - 32768;
            wrong[part] += rgba[4 * index] != DefinedSample(luma + redPart) ||
                           rgba[4 * index + 2] != DefinedSample(luma + bluePart) ||
                           rgba[4 * index + 3] != 0x5A;
        }
    });
    for (int part = 0; part < kChromas; ++part) {
        EXPECT_EQ(wrong[part], 0) << "chroma " << part - 2048;
    }
}

// Green depends on all three samples: a grid over the lumas that give
// colours (and the int16 ends) and the chroma range, random pixels in that
// range, and random pixels of any int16 samples at all.
TEST(SampleMappingRange, GreenBackOnAGridAndAtRandom) {
    std::vector<YcPixel> pixels;
    std::vector<int16_t> lumas = {-32768, -32767, -20000, 20000, 32766, 32767};
    for (int luma = -1024; luma <= 5120; luma += 13) lumas.push_back(static_cast<int16_t>(luma));
    for (const int16_t luma : lumas) {
        for (int chroma1 = -2048; chroma1 <= 2048; chroma1 += 32) {
            for (int chroma2 = -2048; chroma2 <= 2048; chroma2 += 32) {
                pixels.push_back(
                    YcPixel{luma, static_cast<int16_t>(chroma1), static_cast<int16_t>(chroma2)});
            }
        }
    }
    std::mt19937 random(2024);
    std::uniform_int_distribution<int> anyLuma(-32768, 32767), chroma(-2048, 2048);
    std::uniform_int_distribution<int> nearLuma(-600, 4700), anySample(-32768, 32767);
    for (int k = 0; k < 4000000; ++k) {
        pixels.push_back(YcPixel{static_cast<int16_t>(k % 2 ? anyLuma(random) : nearLuma(random)),
                                 static_cast<int16_t>(chroma(random)),
                                 static_cast<int16_t>(chroma(random))});
    }
    for (int k = 0; k < 400000; ++k) {
        pixels.push_back(YcPixel{static_cast<int16_t>(nearLuma(random)),
                                 static_cast<int16_t>(anySample(random)),
                                 static_cast<int16_t>(k % 3 ? chroma(random) : anySample(random))});
    }
    std::vector<uint8_t> alpha(pixels.size() * 4, 0xA5);
    std::vector<uint8_t> rgba(pixels.size() * 4);
    colour::RgbaFromHostPixels(pixels, alpha, rgba);
    EXPECT_TRUE(BackFromKept(pixels, colour::Rgb8Layout::kRgba, alpha) == rgba);
    int wrong = 0;
    for (std::size_t index = 0; index < pixels.size(); ++index) {
        const Rgb expected = DefinedBack(pixels[index]);
        const bool same = rgba[4 * index] == expected.red &&
                          rgba[4 * index + 1] == expected.green &&
                          rgba[4 * index + 2] == expected.blue && rgba[4 * index + 3] == 0xA5;
        if (!same && ++wrong <= 5) ADD_FAILURE() << Describe(pixels[index]);
    }
    EXPECT_EQ(wrong, 0);
}

// OpenCV's byte orders, ranges of every length up to a few blocks, and no
// byte written outside the range; alpha comes from its source, which may
// be the output itself.
TEST(SampleMappingRange, LayoutsLengthsAndAlpha) {
    using colour::Rgb8Layout;
    std::mt19937 random(77);
    std::uniform_int_distribution<int> byte(0, 255);
    for (const Rgb8Layout layout : {Rgb8Layout::kRgba, Rgb8Layout::kBgr, Rgb8Layout::kBgra}) {
        const std::size_t step = colour::BytesPerPixel(layout);
        const bool blueFirst = layout != Rgb8Layout::kRgba;
        for (std::size_t count = 0; count <= 13; ++count) {
            SCOPED_TRACE(testing::Message()
                         << "layout " << static_cast<int>(layout) << ", " << count << " pixels");
            std::vector<uint8_t> in(count * step);
            for (uint8_t& value : in) value = static_cast<uint8_t>(byte(random));
            std::vector<YcPixel> host(count + 1, YcPixel{-7, -7, -7});
            colour::HostPixelsFromRgb8(in, layout, std::span(host).first(count));
            EXPECT_TRUE(SamePixel(host[count], YcPixel{-7, -7, -7}));
            std::vector<double> luma(count + 1, -7.0);
            colour::LumaFromRgb8(in, layout, 1.0, std::span(luma).first(count));
            EXPECT_EQ(luma[count], -7.0);
            std::vector<double> keptLuma(count + 1, -7.0);
            std::vector<uint8_t> chroma((count + 1) * colour::kChromaBytes, 0xEE);
            colour::LumaAndChromaFromRgb8(in, layout, 1.0, std::span(keptLuma).first(count),
                                          std::span(chroma).first(count * colour::kChromaBytes));
            EXPECT_EQ(keptLuma[count], -7.0);
            EXPECT_EQ(std::count(chroma.end() - colour::kChromaBytes, chroma.end(), 0xEE),
                      colour::kChromaBytes);
            chroma.resize(count * colour::kChromaBytes);
            EXPECT_TRUE(chroma == Kept(std::span(host).first(count)).chroma);
            for (std::size_t index = 0; index < count; ++index) {
                EXPECT_EQ(luma[index], host[index].luma) << index;
                EXPECT_EQ(keptLuma[index], host[index].luma) << index;
            }
            std::vector<uint8_t> back(count * step + 3, 0xEE);
            colour::Rgb8FromHostPixels(std::span<const YcPixel>(host).first(count), layout, in,
                                       std::span(back).first(count * step));
            for (std::size_t index = 0; index < count; ++index) {
                const uint8_t* pixel = &in[index * step];
                const int red = pixel[blueFirst ? 2 : 0], blue = pixel[blueFirst ? 0 : 2];
                EXPECT_TRUE(SamePixel(host[index], DefinedToHost(red, pixel[1], blue))) << index;
                const Rgb colour = DefinedBack(host[index]);
                const uint8_t* out = &back[index * step];
                EXPECT_EQ(out[blueFirst ? 2 : 0], colour.red) << index;
                EXPECT_EQ(out[1], colour.green) << index;
                EXPECT_EQ(out[blueFirst ? 0 : 2], colour.blue) << index;
                if (step == 4) {
                    EXPECT_EQ(out[3], pixel[3]) << index;
                }
            }
            EXPECT_EQ(std::count(back.end() - 3, back.end(), 0xEE), 3);
            EXPECT_TRUE(std::equal(back.begin(), back.end() - 3,
                                   BackFromKept(std::span(host).first(count), layout, in).begin()));
            if (step == 4) {
                std::vector<uint8_t> inPlace = in;
                colour::Rgb8FromHostPixels(std::span<const YcPixel>(host).first(count), layout,
                                           inPlace, inPlace);
                EXPECT_TRUE(std::equal(inPlace.begin(), inPlace.end(), back.begin()));
            }
        }
    }
}

TEST(SampleMappingRange, SizesThatDisagreeAreRefused) {
    std::vector<uint8_t> bytes(12);
    std::vector<YcPixel> pixels(3);
    using colour::Rgb8Layout;
    EXPECT_THROW(colour::HostPixelsFromRgb8(bytes, Rgb8Layout::kBgr, pixels),
                 std::invalid_argument);
    EXPECT_NO_THROW(colour::HostPixelsFromRgb8(bytes, Rgb8Layout::kRgba, pixels));
    EXPECT_THROW(colour::Rgb8FromHostPixels(pixels, Rgb8Layout::kRgba, {}, bytes),
                 std::invalid_argument);
    EXPECT_NO_THROW(
        colour::Rgb8FromHostPixels(pixels, Rgb8Layout::kBgr, {}, std::span(bytes).first(9)));
    std::vector<double> luma(3);
    std::vector<int16_t> samples(3);
    EXPECT_THROW(colour::LumaAndChromaFromRgb8(bytes, Rgb8Layout::kRgba, 1.0, luma,
                                               std::span(bytes).first(8)),
                 std::invalid_argument);
    EXPECT_THROW(colour::Rgb8FromLumaAndChroma(samples, std::span(bytes).first(8),
                                               Rgb8Layout::kRgba, bytes, bytes),
                 std::invalid_argument);
    EXPECT_NO_THROW(colour::Rgb8FromLumaAndChroma(samples, bytes, Rgb8Layout::kRgba, bytes, bytes));
}

}  // namespace

// The way back at the edges of its chroma tables (-2048..2048) and one
// past them, at every place of a block of four, beside lumas at the ends
// of int16 and of the picture's range: a sample one past the tables must
// send its block the double way, wherever in the block it sits.
TEST(SampleMappingRange, ChromaAtTheTablesEdgesAndOnePast) {
    using colour::Rgb8Layout;
    const int16_t edges[] = {-32768, -2050, -2049, -2048, -2047, 2047, 2048, 2049, 2050, 32767};
    const int16_t lumas[] = {-32768, -1, 0, 2048, 4095, 4096, 32767};
    std::mt19937 random(2049);
    std::uniform_int_distribution<int> inside(-2048, 2048), edge(0, std::size(edges) - 1);
    std::vector<YcPixel> pixels;
    for (const int16_t luma : lumas) {
        for (int place = 0; place < 4; ++place) {
            for (const bool second : {false, true}) {
                for (const int16_t value : edges) {
                    for (int k = 0; k < 4; ++k) {
                        YcPixel pixel{luma, static_cast<int16_t>(inside(random)),
                                      static_cast<int16_t>(inside(random))};
                        if (k == place) (second ? pixel.chroma2 : pixel.chroma1) = value;
                        pixels.push_back(pixel);
                    }
                }
            }
        }
    }
    // Whole blocks of edge values.
    for (int k = 0; k < 40000; ++k) {
        pixels.push_back(
            YcPixel{lumas[k % std::size(lumas)], edges[edge(random)], edges[edge(random)]});
    }
    for (const Rgb8Layout layout : {Rgb8Layout::kRgba, Rgb8Layout::kBgr, Rgb8Layout::kBgra}) {
        const std::size_t step = colour::BytesPerPixel(layout);
        const bool blueFirst = layout != Rgb8Layout::kRgba;
        std::vector<uint8_t> alpha(pixels.size() * step, 0x3C);
        std::vector<uint8_t> out(pixels.size() * step);
        colour::Rgb8FromHostPixels(pixels, layout, alpha, out);
        EXPECT_TRUE(BackFromKept(pixels, layout, alpha) == out);
        int wrong = 0;
        for (std::size_t index = 0; index < pixels.size(); ++index) {
            const Rgb expected = DefinedBack(pixels[index]);
            const uint8_t* pixel = &out[index * step];
            const bool same =
                pixel[blueFirst ? 2 : 0] == expected.red && pixel[1] == expected.green &&
                pixel[blueFirst ? 0 : 2] == expected.blue && (step == 3 || pixel[3] == 0x3C);
            if (!same && ++wrong <= 5) {
                ADD_FAILURE() << "layout " << static_cast<int>(layout) << ", pixel " << index % 4
                              << " of its block: " << Describe(pixels[index]);
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}
