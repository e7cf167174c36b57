// SPDX-License-Identifier: GPL-2.0-or-later
// The adapters' filter instance against the module: every output sample is
// the module's, or one apart where the module's value before truncation lies
// within the transforms' error bound of an integer (testkit's reference).
// Sizes from 1 x 1 to 1920 x 1080, all sixteen switch combinations, bands
// that cut the frame's edges and hold the zero frequency, and the
// adapters' own settings: several bands and mirror.
#include <cstdio>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_frames.h"
#include "testkit/module_reference.h"

namespace {

using testkit::CaseSettings;
using testkit::ReferenceCase;

// Samples one apart from the module's, counted apart for the cases whose
// exact values are the input's integers (every switch off, or colour alone):
// there the module's transforms land a hair below many of them.
struct Totals {
    int cases = 0;
    std::size_t samples = 0, differing = 0, exactSamples = 0, exactDiffering = 0;
    int rangeOnly = 0;

    void Print(const std::string& what) const {
        std::printf(
            "%s: %d cases, %zu samples, %zu one apart within the bound (and %zu of %zu "
            "where the exact values are integers), %d on rounding residue\n",
            what.c_str(), cases, samples, differing, exactDiffering, exactSamples, rangeOnly);
    }
};

std::vector<int16_t> ToSamples(const std::vector<int32_t>& luma) {
    return std::vector<int16_t>(luma.begin(), luma.end());
}

// Runs the case through the instance and holds it to the reference.
void ExpectAgreement(filter::FilterInstance& instance, const std::vector<int32_t>& luma,
                     int32_t width, int32_t height, const ReferenceCase& c, Totals& totals) {
    SCOPED_TRACE(testkit::Describe(c));
    const testkit::ModuleReference reference(ToSamples(luma), width, height, c);
    ASSERT_TRUE(reference.ModuleAgrees()) << "the in-process module path is not the module's";
    testkit::HostFrame frame(width, height, width + 3);
    tests::FillFrame(frame, luma);
    const filter::AdapterSettings settings = c.ToCore();
    ASSERT_EQ(tests::RunCore(instance, frame, settings, 4), filter::FrameStatus::kFiltered);
    const testkit::Agreement agreement = reference.Compare(tests::TargetLuma(frame));
    EXPECT_EQ(agreement.mismatches, 0u) << agreement.firstMismatch;
    EXPECT_TRUE(tests::ColourAndPaddingAsTheModules(frame, settings.mode));
    ++totals.cases;
    if (!settings.mode.spectrum && settings.mode.band == filter::BandUse::kNone) {
        totals.exactSamples += agreement.samples;
        totals.exactDiffering += agreement.differing;
    } else {
        totals.samples += agreement.samples;
        totals.differing += agreement.differing;
    }
    totals.rangeOnly += agreement.onlyRangeChecked ? 1 : 0;
}

struct Size {
    int32_t width, height;
};

void PrintTo(const Size& size, std::ostream* out) { *out << size.width << " x " << size.height; }

std::string SizeName(const Size& size) {
    return std::to_string(size.width) + "x" + std::to_string(size.height);
}

// A band that holds the zero frequency and cuts the left and top edges, one
// that cuts the right and bottom edges, and one inside the frame.
std::vector<CaseSettings> BandsFor(Size size) {
    const int32_t w = size.width, h = size.height;
    std::vector<CaseSettings> bands = {
        {.x = 0, .y = 0, .width = 3, .heigth = 2},
        {.x = w - 1, .y = h - 1, .width = w / 4 + 1, .heigth = h / 4 + 1},
    };
    if (std::int64_t{w} * h < 1000000) {
        bands.push_back({.x = w / 2, .y = h / 3, .width = w / 6 + 1, .heigth = h / 5 + 1});
    }
    return bands;
}

class CoreAgreement : public testing::TestWithParam<Size> {};

TEST_P(CoreAgreement, EverySwitchCombinationGivesTheModulesSamples) {
    const Size size = GetParam();
    std::mt19937 random(size.width * 31 + size.height);
    const std::vector<int32_t> luma = tests::PictureLuma(size.width, size.height, random);
    filter::FilterInstance instance;  // one instance, its plans kept across the cases
    Totals totals;
    for (const CaseSettings& band : BandsFor(size)) {
        for (int combination = 0; combination < 16; ++combination) {
            ExpectAgreement(instance, luma, size.width, size.height,
                            ReferenceCase{testkit::WithSwitches(band, combination)}, totals);
        }
    }
    totals.Print(SizeName(size));
}

INSTANTIATE_TEST_SUITE_P(Sizes, CoreAgreement,
                         testing::Values(Size{1, 1}, Size{2, 2}, Size{1, 37}, Size{37, 1},
                                         Size{7, 5}, Size{64, 48}, Size{101, 67}, Size{720, 480},
                                         Size{1920, 1080}),
                         [](const auto& info) { return SizeName(info.param); });

// Noise from below 0 to above 4096, where values land anywhere between
// integers, on small frames.
TEST(CoreAgreement, NoiseOnSmallFrames) {
    Totals totals;
    for (const Size size : {Size{3, 3}, Size{16, 9}, Size{31, 17}}) {
        std::mt19937 random(size.width + size.height);
        const std::vector<int32_t> luma = tests::RandomLuma(size.width, size.height, random);
        filter::FilterInstance instance;
        for (const CaseSettings& band : BandsFor(size)) {
            for (int combination = 0; combination < 16; ++combination) {
                ExpectAgreement(instance, luma, size.width, size.height,
                                ReferenceCase{testkit::WithSwitches(band, combination)}, totals);
            }
        }
    }
    totals.Print("noise");
}

struct BandsCase {
    const char* name;
    CaseSettings first;
    std::vector<std::array<int32_t, 4>> more;
    bool mirror;
};

void PrintTo(const BandsCase& c, std::ostream* out) { *out << c.name; }

class SeveralBandsAndMirror : public testing::TestWithParam<BandsCase> {};

// Against the module's path with the union (and its conjugate) as the mask.
TEST_P(SeveralBandsAndMirror, AgreeWithTheUnionMask) {
    const BandsCase& c = GetParam();
    Totals totals;
    for (const Size size : {Size{7, 5}, Size{101, 67}, Size{720, 480}}) {
        std::mt19937 random(size.width);
        const std::vector<int32_t> luma = tests::PictureLuma(size.width, size.height, random);
        filter::FilterInstance instance;
        for (const int combination : {2, 4, 6, 3, 5, 10, 12}) {
            ReferenceCase reference{testkit::WithSwitches(c.first, combination), c.more, c.mirror};
            ExpectAgreement(instance, luma, size.width, size.height, reference, totals);
        }
    }
    totals.Print(c.name);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SeveralBandsAndMirror,
    testing::Values(
        BandsCase{"MirrorOffTheZeroFrequency", {.x = 3, .y = 2, .width = 1, .heigth = 1}, {}, true},
        BandsCase{
            "MirrorOverTheZeroFrequency", {.x = 0, .y = 0, .width = 2, .heigth = 2}, {}, true},
        BandsCase{"MirrorOfAColumnZeroBand", {.x = 0, .y = 3, .width = 1, .heigth = 2}, {}, true},
        BandsCase{"TwoBands", {.x = 3, .y = 2, .width = 1, .heigth = 1}, {{6, 1, 2, 1}}, false},
        BandsCase{"OverlappingBandsMirrored",
                  {.x = 4, .y = 3, .width = 3, .heigth = 2},
                  {{6, 4, 2, 2}, {0, 40, 3, 1}},
                  true},
        BandsCase{"EmptyAndNegativeBands",
                  {.x = 4, .y = 3, .width = -3, .heigth = 2},
                  {{2, 2, 1, 1}, {2147483647, 1, 5, 5}},
                  true}),
    [](const testing::TestParamInfo<BandsCase>& info) { return info.param.name; });

// Mirror is the band and its conjugate image given as bands of their own:
// the same mask, so the same bytes.
TEST(SeveralBandsAndMirror, MirrorIsTheConjugateBandGivenToo) {
    const int32_t width = 30, height = 20;
    std::mt19937 random(5);
    const std::vector<int32_t> luma = tests::PictureLuma(width, height, random);
    // Columns 4..7 and rows 2..3 mirror to columns 23..26 and rows 17..18:
    // the band centred at (25, 18) with the same half-sizes.
    for (const int combination : {2, 4, 3, 5}) {
        const CaseSettings band =
            testkit::WithSwitches({.x = 6, .y = 3, .width = 2, .heigth = 1}, combination | 8);
        const filter::AdapterSettings mirrored = ReferenceCase{band, {}, true}.ToCore();
        const filter::AdapterSettings both = ReferenceCase{band, {{25, 18, 2, 1}}, false}.ToCore();
        std::vector<int16_t> results[2];
        for (int k = 0; k < 2; ++k) {
            filter::FilterInstance instance;
            testkit::HostFrame frame(width, height, width + 3);
            tests::FillFrame(frame, luma);
            ASSERT_EQ(tests::RunCore(instance, frame, k == 0 ? mirrored : both, 1),
                      filter::FrameStatus::kFiltered);
            results[k] = tests::TargetLuma(frame);
        }
        EXPECT_EQ(results[0], results[1]) << combination;
    }
}

}  // namespace
