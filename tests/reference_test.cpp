// Every switch combination on small frames against the slow reference.
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "module_under_test.h"

namespace {

using testing_host::FillFrame;
using testing_host::Table;

struct Size {
    int32_t width, height;
};

struct Band {
    int32_t x, y, width, heigth;
};

// Frames up to 16 x 16, odd, even and prime sizes, one row or one column.
const Size kSizes[] = {{1, 1}, {1, 7}, {6, 1}, {2, 2}, {3, 5}, {4, 4},
                       {8, 6}, {7, 9}, {16, 12}, {13, 16}, {16, 16}};
// The default band, a band off the zero frequency, and one wider than any frame.
const Band kBands[] = {{50, 50, 50, 50}, {3, 2, 2, 1}, {0, 0, 100, 100}};

class AgainstReference : public testing::TestWithParam<std::tuple<Size, Band, int>> {};

std::string Describe(const Size& size, const reference::Settings& s) {
    std::ostringstream text;
    text << size.width << "x" << size.height << " band " << s.x << "," << s.y << "," << s.width
         << "," << s.heigth << (s.spectrum ? " spectrum" : "") << (s.lowPass ? " lowpass" : "")
         << (s.highPass ? " highpass" : "") << (s.colour ? " colour" : "");
    return text.str();
}

TEST_P(AgainstReference, MatchesUpToTruncation) {
    const auto [size, band, switches] = GetParam();
    reference::Settings settings{band.x, band.y, band.width, band.heigth};
    settings.spectrum = switches & 1;
    settings.lowPass = switches & 2;
    settings.highPass = switches & 4;
    settings.colour = switches & 8;
    SCOPED_TRACE(Describe(size, settings));

    std::mt19937 random(static_cast<unsigned>(size.width * 131 + size.height * 7 + switches));
    const std::vector<int32_t> luma = testing_host::RandomLuma(size.width, size.height, random);
    const std::vector<reference::ExpectedSample> expected =
        reference::ExpectedLuma(luma, size.width, size.height, settings);

    hostkit::HostFrame frame(size.width, size.height, size.width + 3);
    FillFrame(frame, luma);
    testing_host::AttachedValues values(settings);
    ASSERT_EQ(frame.Process(Table()), 1);

    int mismatches = 0;
    for (int32_t r = 0; r < size.height; ++r) {
        for (int32_t c = 0; c < size.width; ++c) {
            const YcPixel& out = frame.target(r, c);
            const YcPixel& in = frame.source(r, c);
            const reference::ExpectedSample& want = expected[r * size.width + c];
            if (!reference::SampleMatches(out.luma, want) && ++mismatches <= 5) {
                ADD_FAILURE() << "luma at (" << r << ", " << c << ") is " << out.luma
                              << ", expected " << static_cast<double>(want.value) << " +- "
                              << static_cast<double>(want.tolerance)
                              << (want.zero ? " (exactly 0)" : "");
            }
            const bool copied = settings.colour && !settings.spectrum;
            EXPECT_EQ(out.chroma1, copied ? in.chroma1 : 0) << "at " << r << ", " << c;
            EXPECT_EQ(out.chroma2, copied ? in.chroma2 : 0) << "at " << r << ", " << c;
        }
    }
    EXPECT_EQ(mismatches, 0);
    if (settings.spectrum) {
        for (int32_t r = 0; r < size.height; ++r) {
            for (int32_t c = size.width; c < frame.pitch(); ++c) {
                const YcPixel& pad = frame.target(r, c);
                EXPECT_TRUE(pad.luma == 0 && pad.chroma1 == 0 && pad.chroma2 == 0)
                    << "padding at " << r << ", " << c << " not cleared";
            }
        }
    } else {
        EXPECT_TRUE(testing_host::PaddingUntouched(frame));
    }
}

std::string CaseName(const testing::TestParamInfo<AgainstReference::ParamType>& info) {
    const auto [size, band, switches] = info.param;
    std::ostringstream name;
    // Combine varies the switches fastest, then the bands.
    name << size.width << "x" << size.height << "_band" << info.index / 16 % std::size(kBands)
         << "_switches" << switches;
    return name.str();
}

INSTANTIATE_TEST_SUITE_P(AllSwitches, AgainstReference,
                         testing::Combine(testing::ValuesIn(kSizes), testing::ValuesIn(kBands),
                                          testing::Range(0, 16)),
                         CaseName);

}  // namespace
