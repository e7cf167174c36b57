// SPDX-License-Identifier: GPL-2.0-or-later
// The adapters' core on RGBA rows (colour::Rgb8Rows): with a separate
// output the colour samples of each row wait in its output row between
// the passes instead of being mapped twice, and the picture must be the
// one the core gives on host pixels mapped each way over the whole frame.
#include <algorithm>
#include <cstdint>
#include <random>
#include <span>
#include <vector>

#include <gtest/gtest.h>

#include "colour/picture_rows.h"
#include "colour/rgb8_mapping.h"
#include "filter/filter_instance.h"

namespace {

using colour::Rgb8Layout;
using colour::Rgb8Rows;
using filter::BandUse;

// Smooth shading in each channel with noise on top, and alpha.
std::vector<uint8_t> Picture(int32_t width, int32_t height, std::mt19937& random) {
    std::uniform_int_distribution<int> noise(-20, 20), byte(0, 255);
    std::vector<uint8_t> rgba(std::size_t(width) * height * 4);
    for (int32_t row = 0; row < height; ++row) {
        for (int32_t column = 0; column < width; ++column) {
            uint8_t* pixel = &rgba[(std::size_t(row) * width + column) * 4];
            const int shades[3] = {column * 255 / width, row * 255 / height,
                                   (column + row) * 127 / (width + height)};
            for (int k = 0; k < 3; ++k) {
                pixel[k] = static_cast<uint8_t>(std::clamp(shades[k] + noise(random), 0, 255));
            }
            pixel[3] = static_cast<uint8_t>(byte(random));
        }
    }
    return rgba;
}

// The core on host pixels, the mapping over the whole frame each way.
std::vector<uint8_t> OnHostPixels(const std::vector<uint8_t>& rgba, int32_t width, int32_t height,
                                  const filter::AdapterSettings& settings) {
    std::vector<YcPixel> source(std::size_t(width) * height), target(source.size());
    colour::HostPixelsFromRgba(rgba, source);
    filter::FilterInstance core(filter::ThreadUse::kCallerOnly);
    const filter::FrameView frame{source.data(), target.data(), width, height, width};
    EXPECT_EQ(core.Filter(frame, settings, 1), filter::FrameStatus::kFiltered);
    std::vector<uint8_t> out(rgba.size());
    colour::RgbaFromHostPixels(target, rgba, out);
    return out;
}

TEST(Rgb8Rows, KeptColourGivesWhatHostPixelsGive) {
    struct Case {
        const char* name;
        filter::FilterMode mode;
        bool automatic = false;
    };
    const Case cases[] = {
        {"lowpass", {false, BandUse::kRemove, true}},
        {"highpass", {false, BandUse::kKeepOnly, true}},
        {"lowpass without colour", {false, BandUse::kRemove, false}},
        {"automatic, nothing found", {false, BandUse::kNone, true}, true},
    };
    std::mt19937 random(27);
    // An odd width leaves pixels past the last block of four in each row.
    const int32_t width = 67, height = 45;
    const std::vector<uint8_t> in = Picture(width, height, random);
    const std::ptrdiff_t rowBytes = std::ptrdiff_t{width} * 4;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        filter::AdapterSettings settings{{filter::BandFromCentre(8, 6, 4, 3)}, c.mode};
        settings.automatic = c.automatic;
        const std::vector<uint8_t> expected = OnHostPixels(in, width, height, settings);
        for (const int32_t threads : {1, 4}) {
            SCOPED_TRACE(threads);
            filter::FilterInstance core;
            std::vector<uint8_t> out(in.size(), 0xEE);
            Rgb8Rows separate({in.data(), rowBytes}, {out.data(), rowBytes}, width, height,
                              Rgb8Layout::kRgba);
            EXPECT_TRUE(separate.KeepsColourOf(separate));
            ASSERT_EQ(core.Filter(separate, separate, settings, threads),
                      filter::FrameStatus::kFiltered);
            EXPECT_TRUE(out == expected);
            // In place the rows have nowhere to keep the colour.
            std::vector<uint8_t> picture = in;
            Rgb8Rows inPlace({picture.data(), rowBytes}, {picture.data(), rowBytes}, width, height,
                             Rgb8Layout::kRgba);
            EXPECT_FALSE(inPlace.KeepsColourOf(inPlace));
            ASSERT_EQ(core.Filter(inPlace, inPlace, settings, threads),
                      filter::FrameStatus::kFiltered);
            EXPECT_TRUE(picture == expected);
        }
    }
}

// Only rows that are both the source and a separate output of four bytes
// a pixel keep the colour.
TEST(Rgb8Rows, KeepsColourOnlyOfItselfInAnOutputOfItsOwn) {
    const int32_t width = 8, height = 4;
    std::vector<uint8_t> a(width * height * 4), b(a.size()), wide(a.size() * 2);
    const std::ptrdiff_t rowBytes = width * 4;
    Rgb8Rows rows({a.data(), rowBytes}, {b.data(), rowBytes}, width, height, Rgb8Layout::kBgra);
    Rgb8Rows other({b.data(), rowBytes}, {a.data(), rowBytes}, width, height, Rgb8Layout::kRgba);
    EXPECT_TRUE(rows.KeepsColourOf(rows));
    EXPECT_FALSE(rows.KeepsColourOf(other));
    Rgb8Rows bgr({a.data(), width * 3}, {b.data(), width * 3}, width, height, Rgb8Layout::kBgr);
    EXPECT_FALSE(bgr.KeepsColourOf(bgr));
    // Rows of one picture, interleaved: the output's rows lie between the input's.
    Rgb8Rows interleaved({wide.data(), 2 * rowBytes}, {wide.data() + rowBytes, 2 * rowBytes}, width,
                         height, Rgb8Layout::kRgba);
    EXPECT_FALSE(interleaved.KeepsColourOf(interleaved));
}

}  // namespace
