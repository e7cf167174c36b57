// SPDX-License-Identifier: GPL-2.0-or-later
// A multi-page TIFF comes back with every page filtered, each as the tool
// filters that page alone; an output format of one page is refused.
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "tool_runner.h"

namespace {

using fftfilter_tests::RunTool;
using fftfilter_tests::ScratchFolder;
using testing::HasSubstr;

// Page `number` of a kind: stripes of its own period over a gradient.
cv::Mat Page(int type, int number, cv::Size size) {
    cv::Mat page(size, type);
    // Page values are fractions of full scale, so one formula serves both depths: 0.5 becomes
    // about 128 in 8 bits and 32768 in 16.
    const double top = CV_MAT_DEPTH(type) == CV_16U ? 65535 : 255;
    for (int r = 0; r < page.rows; ++r)
        for (int c = 0; c < page.cols; ++c) {
            // 8 cycles across, the band's.
            const double stripe =
                0.45 + 0.2 * std::cos(2 * 3.14159265358979 * 8 * c / page.cols + number);
            for (int k = 0; k < page.channels(); ++k) {
                // The fourth channel is flat within a page but differs between pages: 0.5 on page
                // 0, 0.6 on page 1. The others stay clear of both ends for the sizes used here:
                // the darkest is 0.45 - 0.2 = 0.25, and the brightest stays below 0.9, so
                // saturate_cast never clips the stripes.
                const double value = k == 3 ? 0.5 + 0.1 * number : stripe + 0.002 * r + 0.05 * k;
                if (page.depth() == CV_16U)
                    page.ptr<uint16_t>(r)[c * page.channels() + k] =
                        cv::saturate_cast<uint16_t>(value * top);
                else
                    page.ptr<uint8_t>(r)[c * page.channels() + k] =
                        cv::saturate_cast<uint8_t>(value * top);
            }
        }
    return page;
}

struct PagesCase {
    const char* what;
    int type;
    std::vector<cv::Size> sizes;  // one a page
};

// GoogleTest finds this by argument-dependent lookup and prints the case's text instead of its raw
// bytes on failure.
void PrintTo(const PagesCase& c, std::ostream* out) { *out << c.what; }

class TiffPages : public testing::TestWithParam<PagesCase> {};

TEST_P(TiffPages, AreEveryOneFilteredAndKept) {
    const PagesCase& c = GetParam();
    ScratchFolder folder;
    std::vector<cv::Mat> pages;
    for (std::size_t i = 0; i < c.sizes.size(); ++i)
        pages.push_back(Page(c.type, int(i), c.sizes[i]));
    ASSERT_TRUE(cv::imwritemulti(folder / "in.tif", pages));
    // Both the whole file and the single pages are run with these same options; otherwise the
    // comparison below would mean nothing. Page draws 8 cycles over whatever width a page has, so
    // one band fits pages of different sizes.
    const std::vector<std::string> band = {"--lowpass", "--band", "8,0,2,40", "--mirror"};
    std::vector<std::string> arguments = {folder / "in.tif", folder / "out.tif"};
    arguments.insert(arguments.end(), band.begin(), band.end());
    const auto run = RunTool(arguments);
    ASSERT_EQ(run.status, 0) << run.err;
    // A successful run must also be silent, so a mere warning fails the test.
    EXPECT_EQ(run.err, "");
    std::vector<cv::Mat> filtered;
    // Without IMREAD_UNCHANGED the pages would be converted on reading, losing the 16-bit depth or
    // the alpha that the type check below looks for.
    ASSERT_TRUE(cv::imreadmulti(folder / "out.tif", filtered, cv::IMREAD_UNCHANGED));
    ASSERT_EQ(filtered.size(), pages.size());
    for (std::size_t i = 0; i < pages.size(); ++i) {
        SCOPED_TRACE("page " + std::to_string(i + 1));
        // The same page alone, through the tool's one-picture path.
        const std::string alone = folder / ("page" + std::to_string(i) + ".tif");
        ASSERT_TRUE(cv::imwrite(alone, pages[i]));
        std::vector<std::string> one = {alone, alone + ".out.tif"};
        one.insert(one.end(), band.begin(), band.end());
        ASSERT_EQ(RunTool(one).status, 0);
        const cv::Mat expected = cv::imread(alone + ".out.tif", cv::IMREAD_UNCHANGED);
        // cv::norm throws on matrices of different type or size, so both are asserted before the
        // pixels are compared.
        ASSERT_EQ(filtered[i].type(), expected.type());
        ASSERT_EQ(filtered[i].size(), expected.size());
        EXPECT_EQ(cv::norm(filtered[i], expected, cv::NORM_INF), 0);
        // Equality with the lone page would also hold if both runs merely copied their input, so
        // the page must differ from its source too.
        EXPECT_GT(cv::norm(filtered[i], pages[i], cv::NORM_INF), 0) << "the page was not filtered";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Tool, TiffPages,
    testing::Values(PagesCase{"three colour pages", CV_8UC3, {{64, 40}, {64, 40}, {64, 40}}},
                    PagesCase{
                        "grey pages of 16 bits and two sizes", CV_16UC1, {{48, 32}, {40, 56}}},
                    PagesCase{"colour with alpha", CV_8UC4, {{32, 32}, {32, 32}}}),
    [](const auto& info) {
        // GoogleTest takes only letters, digits and underscores in a parameter's name: "three
        // colour pages" becomes "three_colour_pages". The names must remain distinct after this
        // replacement.
        std::string name = info.param.what;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

TEST(TiffPages, AFormatOfOnePageIsRefused) {
    ScratchFolder folder;
    const std::vector<cv::Mat> pages = {Page(CV_8UC1, 0, {16, 16}), Page(CV_8UC1, 1, {16, 16})};
    ASSERT_TRUE(cv::imwritemulti(folder / "in.tif", pages));
    const auto run = RunTool({folder / "in.tif", folder / "out.png"});
    EXPECT_EQ(run.status, 4);
    EXPECT_THAT(run.err, HasSubstr("out.png: .png holds one page and the input has 2 (use .tif)"));
    // A refusal must leave nothing behind under the output's name, not even an empty file.
    EXPECT_FALSE(std::filesystem::exists(folder / "out.png"));
}

}  // namespace
