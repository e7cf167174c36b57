// SPDX-License-Identifier: GPL-2.0-or-later
// Bands in cycles: their text form, the bins they cover at each frame size,
// and the colour planes through the same removal as the luma, held to the
// module's reference run on those planes' samples.
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_frames.h"
#include "filter/cycle_band.h"
#include "testkit/module_reference.h"

namespace {

using filter::BandRect;
using filter::CycleBand;

TEST(CycleBands, ReadTheirTextForm) {
    struct Case {
        const char* text;
        std::vector<CycleBand> bands;
    };
    const Case cases[] = {
        {"", {}},
        {"  / ", {}},
        {"12x-3+2x1.5", {{12, -3, 2, 1.5}}},
        {"12x-3+2x1.5/0x40+3x2", {{12, -3, 2, 1.5}, {0, 40, 3, 2}}},
        {" -0.5x0+0x0  7x8+1x1/", {{-0.5, 0, 0, 0}, {7, 8, 1, 1}}},
        {"1x1+-1x1", {{1, 1, -1, 1}}},
    };
    for (const Case& c : cases) {
        const auto bands = filter::ParseCycleBands(c.text);
        ASSERT_TRUE(bands) << c.text;
        EXPECT_EQ(*bands, c.bands) << c.text;
    }
    for (const char* bad : {"12", "12x3", "12x3+2", "12x3+2x", "12x3+2x1x", "+12x3+2x1", "12,3,2,1",
                            "12x3+2x1;", "1e3x3+2x1", "nanx1+1x1", "infx1+1x1", "12 x3+2x1",
                            "2000000x1+1x1", "0x0+1x1|1x1+1x1", "0x12+1x1=", "0x0+1x1/oops"}) {
        EXPECT_FALSE(filter::ParseCycleBands(bad)) << bad;
    }
}

TEST(CycleBands, TextReadsBackTheSame) {
    const std::vector<CycleBand> bands = {{12, -3, 2, 1.5}, {0.1, -0.0, 1e5, 0.333}};
    const std::string text = filter::CycleBandsText(bands);
    EXPECT_EQ(text, "12x-3+2x1.5/0.1x0+100000x0.333");
    const auto back = filter::ParseCycleBands(text);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, bands);
}

// Frequencies within the half-sizes, ends included; negative ones in the
// far bins; cut to -(size - 1) / 2 .. size / 2.
TEST(CycleBands, CoverTheBinsOfTheirFrequencies) {
    struct Case {
        CycleBand band;
        int32_t width, height;
        std::vector<BandRect> rects;  // left, top, right, bottom
    };
    const Case cases[] = {
        {{3, 2, 1, 1}, 16, 8, {{2, 1, 5, 4}}},
        {{3, 2, 1, 1}, 32, 16, {{2, 1, 5, 4}}},  // the same cycles at twice the size
        {{3.5, 2.5, 1.5, 1.5}, 16, 8, {{2, 1, 6, 5}}},
        {{3, -2, 1, 0.5}, 16, 8, {{2, 6, 5, 7}}},
        {{3, -2, 1, 0.5}, 32, 16, {{2, 14, 5, 15}}},
        {{-2, 0, 1, 1}, 16, 8, {{13, 0, 16, 2}, {13, 7, 16, 8}}},
        {{0, 0, 1, 0}, 16, 8, {{0, 0, 2, 1}, {15, 0, 16, 1}}},
        {{7, -1, 3, 3}, 16, 8, {{4, 0, 9, 3}, {4, 5, 9, 8}}},  // 16 reaches 8, 8 reaches -3
        {{7, 0, 3, 0}, 15, 8, {{4, 0, 8, 1}}},                 // 15 has frequencies up to 7
        {{-7, 0, 0, 0}, 16, 8, {{9, 0, 10, 1}}},
        {{-8, 0, 0, 0}, 16, 8, {}},  // beyond the lowest, -7
        {{20, 1, 3, 0}, 16, 8, {}},
        {{3, 2, -1, 1}, 16, 8, {}},
        {{0.4, 0.4, 0.3, 0.3}, 16, 8, {}},  // no whole frequency within
        {{0, 0, 100, 100}, 3, 2, {{0, 0, 2, 2}, {2, 0, 3, 2}}},
    };
    for (const Case& c : cases) {
        std::vector<BandRect> rects;
        filter::AppendCycleBandRects(c.band, c.width, c.height, rects);
        EXPECT_EQ(rects, c.rects) << filter::CycleBandsText(std::vector{c.band}) << " at "
                                  << c.width << "x" << c.height;
    }
}

// A rectangle of bins and its bands in cycles cover the same bins.
TEST(CycleBands, OfARectangleCoverItsBins) {
    std::mt19937 random(5);
    for (int round = 0; round < 300; ++round) {
        const int32_t width = 1 + int32_t(random() % 20), height = 1 + int32_t(random() % 20);
        const int32_t left = int32_t(random() % 25) - 2, top = int32_t(random() % 25) - 2;
        const BandRect rect{left, top, left + int32_t(random() % 12), top + int32_t(random() % 12)};
        std::vector<BandRect> rects;
        for (const CycleBand& band : filter::CycleBandsOfRect(rect, width, height)) {
            filter::AppendCycleBandRects(band, width, height, rects);
        }
        const BandRect cut = filter::ClampBand(rect, width, height);
        for (int32_t r = 0; r < height; ++r) {
            for (int32_t c = 0; c < width; ++c) {
                int covered = 0;
                for (const BandRect& part : rects) {
                    covered += c >= part.left && c < part.right && r >= part.top && r < part.bottom;
                }
                const bool inside =
                    c >= cut.left && c < cut.right && r >= cut.top && r < cut.bottom;
                ASSERT_EQ(covered, inside ? 1 : 0)
                    << r << "," << c << " of " << width << "x" << height << ", rect from " << left
                    << "," << top;
            }
        }
    }
}

std::vector<int16_t> TargetPlane(testkit::HostFrame& frame, int16_t YcPixel::*plane) {
    std::vector<int16_t> samples;
    for (int32_t r = 0; r < frame.height(); ++r)
        for (int32_t c = 0; c < frame.width(); ++c) samples.push_back(frame.target(r, c).*plane);
    return samples;
}

// With chroma each colour plane comes out as the module's LowPass of that
// plane's samples, and HighPass keeps the rest without the luma's stretch
// (the two add up to the plane, but for each one's truncation); the luma is
// as without chroma. Without chroma the colour is the source's.
TEST(Chroma, ColourPlanesGoThroughTheSameRemoval) {
    const int32_t width = 24, height = 14;
    std::mt19937 random(21);
    const std::vector<int32_t> luma = tests::PictureLuma(width, height, random);
    std::vector<int16_t> planes[2];
    std::uniform_int_distribution<int> grain(-40, 40);
    testkit::HostFrame frame(width, height, width + 3);
    tests::FillFrame(frame, luma);
    for (int32_t r = 0; r < height; ++r) {
        for (int32_t c = 0; c < width; ++c) {
            // Colour stripes of 5 and 3 cycles, and grain.
            YcPixel& pixel = frame.source(r, c);
            pixel.chroma1 = int16_t(300 * std::cos(2 * M_PI * 5 * c / width) + grain(random));
            pixel.chroma2 = int16_t(-200 + 250 * std::sin(2 * M_PI * 3 * r / height));
            planes[0].push_back(pixel.chroma1);
            planes[1].push_back(pixel.chroma2);
        }
    }
    std::vector<int16_t> removed[2];
    for (const bool highPass : {false, true}) {
        const testkit::ReferenceCase referenceCase{
            {.x = 5, .y = 0, .width = 2, .heigth = 2, .lowPass = !highPass, .highPass = highPass},
            {{0, 3, 2, 1}},
            true};
        filter::AdapterSettings settings = referenceCase.ToCore();
        filter::FilterInstance instance;
        ASSERT_EQ(tests::RunCore(instance, frame, settings, 2), filter::FrameStatus::kFiltered);
        const std::vector<int16_t> lumaAlone = tests::TargetLuma(frame);
        EXPECT_EQ(TargetPlane(frame, &YcPixel::chroma1), planes[0]);

        settings.chroma = true;
        ASSERT_EQ(tests::RunCore(instance, frame, settings, 2), filter::FrameStatus::kFiltered);
        EXPECT_EQ(tests::TargetLuma(frame), lumaAlone);
        testkit::ReferenceCase colourCase = referenceCase;
        colourCase.settings.highPass = false;  // no stretch: LowPass's output step
        int16_t YcPixel::*const members[2] = {&YcPixel::chroma1, &YcPixel::chroma2};
        for (int plane = 0; plane < 2; ++plane) {
            SCOPED_TRACE(plane);
            const std::vector<int16_t> out = TargetPlane(frame, members[plane]);
            if (!highPass) {
                const testkit::ModuleReference reference(planes[plane], width, height, colourCase);
                for (std::size_t i = 0; i < out.size(); ++i) {
                    ASSERT_TRUE(reference.Allows(i, out[i]))
                        << i << ": " << out[i] << " not " << reference.Sample(i);
                }
                removed[plane] = out;
                continue;
            }
            for (std::size_t i = 0; i < out.size(); ++i) {
                ASSERT_NEAR(out[i] + removed[plane][i], planes[plane][i], 2) << i;
            }
        }
        EXPECT_TRUE(tests::PaddingUntouched(frame));
    }
}

}  // namespace

namespace {

// Any text of the syntax's characters (and a few others) reads as a list or
// as nothing, without fault; a list reads back from its text the same.
TEST(CycleBands, AnyTextReadsOrIsRefused) {
    std::mt19937 random(8);
    const std::string alphabet = "0123456789x+-./ e,|";
    for (int round = 0; round < 20000; ++round) {
        std::string text(random() % 24, ' ');
        for (char& character : text) character = alphabet[random() % alphabet.size()];
        const auto bands = filter::ParseCycleBands(text);
        if (!bands) continue;
        const auto back = filter::ParseCycleBands(filter::CycleBandsText(*bands));
        ASSERT_TRUE(back) << text;
        EXPECT_EQ(*back, *bands) << text;
        std::vector<BandRect> rects;
        for (const CycleBand& band : *bands) filter::AppendCycleBandRects(band, 7, 4, rects);
        for (const BandRect& rect : rects) {
            EXPECT_TRUE(rect.left >= 0 && rect.right <= 7 && rect.top >= 0 && rect.bottom <= 4 &&
                        !rect.Empty())
                << text;
        }
    }
}

}  // namespace
