// SPDX-License-Identifier: GPL-2.0-or-later
// fftfilter --peaks as a user runs it, on the bundled photographs with
// sinusoidal gratings added: it finds them as its strongest peaks and
// nothing on the photographs alone; the bands it prints take each grating
// out when fftfilter removes them mirrored, measured by projecting the
// result on the grating; its JSON, its picture and its errors.
#include <cctype>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <numbers>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "tool_runner.h"

namespace {

using fftfilter_tests::RunTool;
using fftfilter_tests::ScratchFolder;
using nlohmann::json;
using testing::HasSubstr;

constexpr double kPhase = 0.7;

struct Grating {
    double fx;         // cycles across the width
    double fy;         // and across the height
    double amplitude;  // in the picture's levels
};

struct Scene {
    const char* photo;  // in samples/
    int width;          // of the top-left part taken
    int height;
    bool grey;
};

std::string Describe(const Scene& scene, const std::vector<Grating>& gratings) {
    std::ostringstream text;
    text << scene.photo << " " << scene.width << "x" << scene.height;
    for (const Grating& g : gratings) {
        text << " + " << g.amplitude << " at " << g.fx << "," << g.fy;
    }
    return text.str();
}

// Sample steps in an 8-bit level: 257 in a 16-bit picture.
double LevelSize(const cv::Mat& picture) { return picture.depth() == CV_16U ? 257.0 : 1.0; }

// The photograph's top-left part, squeezed into margin..255 - margin levels
// so that the gratings added never clip; 8 or 16 bits.
cv::Mat Photo(const Scene& scene, double margin = 0, int depth = CV_8U) {
    const cv::Mat whole = cv::imread(std::string(FFT_SAMPLES_DIR) + "/" + scene.photo,
                                     scene.grey ? cv::IMREAD_GRAYSCALE : cv::IMREAD_COLOR);
    EXPECT_FALSE(whole.empty()) << scene.photo;
    const double level = depth == CV_16U ? 257.0 : 1.0;
    cv::Mat part;
    whole(cv::Rect(0, 0, scene.width, scene.height))
        .convertTo(part, depth, level * (255 - 2 * margin) / 255, level * margin);
    return part;
}

double Wave(const Grating& g, int row, int column, int width, int height) {
    return g.amplitude *
           std::cos(2 * std::numbers::pi * (g.fx * column / width + g.fy * row / height) + kPhase);
}

// The same value on every channel: on the luma too, whose BT.601 weights
// add up to 1.
template <typename Sample>
void AddGratings(cv::Mat& picture, const std::vector<Grating>& gratings) {
    const double level = LevelSize(picture);
    for (int r = 0; r < picture.rows; ++r)
        for (int c = 0; c < picture.cols; ++c) {
            double added = 0;
            for (const Grating& g : gratings) added += Wave(g, r, c, picture.cols, picture.rows);
            for (int k = 0; k < picture.channels(); ++k) {
                Sample& sample = picture.ptr<Sample>(r)[c * picture.channels() + k];
                sample = cv::saturate_cast<Sample>(std::lround(sample + level * added));
            }
        }
}

cv::Mat WithGratings(const cv::Mat& clean, const std::vector<Grating>& gratings) {
    cv::Mat result = clean.clone();
    clean.depth() == CV_16U ? AddGratings<uint16_t>(result, gratings)
                            : AddGratings<uint8_t>(result, gratings);
    return result;
}

double MarginFor(const std::vector<Grating>& gratings) {
    double margin = 1;
    for (const Grating& g : gratings) margin += g.amplitude;
    return margin;
}

json Peaks(const std::string& path, std::vector<std::string> more = {}) {
    std::vector<std::string> arguments = {"--peaks", path, "--json"};
    arguments.insert(arguments.end(), more.begin(), more.end());
    const auto run = RunTool(arguments);
    EXPECT_EQ(run.status, 0) << run.err;
    return run.status == 0 ? json::parse(run.out) : json::object();
}

// The bin of a whole-cycle grating as the finder lists it: of the pair and
// its conjugate, the smaller x, then y.
std::pair<int, int> ListedBin(const Grating& g, int width, int height) {
    const int x = ((int(g.fx) % width) + width) % width,
              y = ((int(g.fy) % height) + height) % height;
    return std::min(std::make_pair(x, y),
                    std::make_pair((width - x) % width, (height - y) % height));
}

std::set<std::pair<int, int>> FirstBins(const json& report, std::size_t count) {
    std::set<std::pair<int, int>> bins;
    for (std::size_t i = 0; i < count && i < report["peaks"].size(); ++i)
        bins.emplace(report["peaks"][i]["x"].get<int>(), report["peaks"][i]["y"].get<int>());
    return bins;
}

struct GratingCase {
    Scene scene;
    std::vector<Grating> gratings;
};

// Horizontal and vertical stripes (a peak on column 0 or row 0), slanted
// ones of both signs, low and high frequencies, 4 to 40 levels, one or two
// at a time; square, wide and narrow frames, colour and grey.
const GratingCase kFindCases[] = {
    {{"camera.png", 512, 512, true}, {{60, 40, 20}}},
    {{"camera.png", 512, 512, true}, {{0, 100, 4}}},
    {{"camera.png", 512, 512, true}, {{150, 0, 8}}},
    {{"camera.png", 512, 512, true}, {{-90, 33, 6}, {37, -140, 30}}},
    {{"camera.png", 500, 384, true}, {{50, 0, 10}, {0, 24, 40}}},
    {{"astronaut.png", 512, 512, false}, {{200, 0, 4}}},
    {{"astronaut.png", 512, 512, false}, {{0, 57, 10}, {75, 75, 40}}},
    {{"astronaut.png", 512, 512, false}, {{-23, 180, 8}, {240, -7, 5}}},
    {{"astronaut.png", 480, 320, false}, {{-100, 60, 5}, {0, 80, 12}}},
};

TEST(PeakFinder, GratingsAreItsStrongestPeaks) {
    ScratchFolder folder;
    for (const GratingCase& c : kFindCases) {
        SCOPED_TRACE(Describe(c.scene, c.gratings));
        const cv::Mat picture = WithGratings(Photo(c.scene, MarginFor(c.gratings)), c.gratings);
        ASSERT_TRUE(cv::imwrite(folder / "grated.png", picture));
        const json report = Peaks(folder / "grated.png");
        ASSERT_GE(report["peaks"].size(), c.gratings.size()) << report.dump();
        std::set<std::pair<int, int>> expected;
        for (const Grating& g : c.gratings)
            expected.insert(ListedBin(g, picture.cols, picture.rows));
        EXPECT_EQ(FirstBins(report, c.gratings.size()), expected) << report.dump();
    }
}

TEST(PeakFinder, NothingOnThePhotographsAlone) {
    // Their strongest structures stand 17 to 18 dB over their background,
    // under the 20 dB the finder asks for.
    ScratchFolder folder;
    for (const Scene& scene :
         {Scene{"camera.png", 512, 512, true}, Scene{"astronaut.png", 512, 512, false},
          Scene{"camera.png", 500, 384, true}, Scene{"astronaut.png", 480, 320, false}}) {
        SCOPED_TRACE(Describe(scene, {}));
        ASSERT_TRUE(cv::imwrite(folder / "photo.png", Photo(scene)));
        const json report = Peaks(folder / "photo.png");
        EXPECT_TRUE(report["peaks"].empty()) << report.dump();
    }
}

// --- Removal: the printed bands through fftfilter --lowpass --mirror ---

bool ToolHasMirror() {
    static const bool has = RunTool({"--help"}).out.find("--mirror") != std::string::npos;
    return has;
}

std::vector<std::string> BandArguments(const json& report, bool padded) {
    std::vector<std::string> arguments = {"--lowpass", "--mirror"};
    for (const json& peak : report["peaks"]) {
        for (const json& band : (padded ? peak["padded"] : peak)["bands"]) {
            arguments.push_back("--band");
            arguments.push_back(std::to_string(band["x"].get<int>()) + "," +
                                std::to_string(band["y"].get<int>()) + "," +
                                std::to_string(band["width"].get<int>()) + "," +
                                std::to_string(band["heigth"].get<int>()));
        }
    }
    return arguments;
}

// As FFmpeg pads for the plug-in with the printed command: the added
// columns repeat the last one.
cv::Mat Padded(const cv::Mat& picture, int width) {
    cv::Mat padded;
    cv::copyMakeBorder(picture, padded, 0, 0, 0, width - picture.cols, cv::BORDER_REPLICATE);
    return padded;
}

cv::Mat Filtered(const ScratchFolder& folder, const cv::Mat& picture, int paddedWidth,
                 const std::vector<std::string>& bands) {
    EXPECT_TRUE(cv::imwrite(folder / "in.png", Padded(picture, paddedWidth)));
    std::vector<std::string> arguments = {folder / "in.png", folder / "out.png"};
    arguments.insert(arguments.end(), bands.begin(), bands.end());
    const auto run = RunTool(arguments);
    EXPECT_EQ(run.status, 0) << run.err;
    const cv::Mat out = cv::imread(folder / "out.png", cv::IMREAD_UNCHANGED);
    return out.empty() ? cv::Mat(picture.size(), picture.type(), cv::Scalar(0))
                       : out(cv::Rect(0, 0, picture.cols, picture.rows)).clone();
}

// a - b in 8-bit levels.
cv::Mat Levels(const cv::Mat& a, const cv::Mat& b) {
    cv::Mat difference;
    cv::subtract(a, b, difference, cv::noArray(), CV_64F);
    return difference / LevelSize(a);
}

// The grating's amplitude in a difference of two pictures, over its own:
// the projection on its sinusoid (an independent measure, not the
// filter's transform).
double Remaining(const cv::Mat& out, const cv::Mat& outClean, const Grating& g) {
    const cv::Mat difference = Levels(out, outClean);
    std::complex<double> sum = 0;
    for (int r = 0; r < out.rows; ++r)
        for (int c = 0; c < out.cols; ++c) {
            const double phase = 2 * std::numbers::pi * (g.fx * c / out.cols + g.fy * r / out.rows);
            sum += difference.at<double>(r, c) * std::polar(1.0, -(phase + kPhase));
        }
    return 2 * std::abs(sum) / (double(out.rows) * out.cols) / g.amplitude;
}

double RmsDifference(const cv::Mat& a, const cv::Mat& b) {
    const cv::Mat difference = Levels(a, b);
    return std::sqrt(cv::mean(difference.mul(difference))[0]);
}

struct RemovalCase {
    Scene scene;
    std::vector<Grating> gratings;
    double mostLeft;  // of each grating's amplitude
};

// Whole cycles sit on one bin (1 %); between bins a grating leaks into its
// neighbours (5 %), and so does one on a frame FFmpeg pads, whose bands
// are those of the padded frame (widths 500 and 488 pad to 512 and 496).
// The pictures are 16-bit, the gratings' amplitudes in 8-bit levels: in
// 8 bits the input's rounding of a grating leaves harmonics that the
// output's rounding folds back onto its frequency where the band changes
// the picture too little to dither it (0.14 of 12 levels, 1.2 %, for the
// vertical stripes of 200 cycles on camera.png, 0.006 in 16 bits).
const RemovalCase kRemovalCases[] = {
    {{"camera.png", 512, 512, true}, {{60, 40, 4}}, 0.01},
    {{"camera.png", 512, 512, true}, {{60, 40, 40}}, 0.01},
    {{"camera.png", 512, 512, true}, {{200, 0, 12}}, 0.01},
    {{"astronaut.png", 512, 512, true}, {{0, 100, 10}}, 0.01},
    {{"astronaut.png", 512, 512, true}, {{150, 0, 20}, {-70, 90, 6}}, 0.01},
    {{"camera.png", 512, 512, true}, {{80.5, 30, 10}}, 0.05},
    {{"astronaut.png", 512, 512, true}, {{0, 120.5, 8}}, 0.05},
    {{"camera.png", 500, 384, true}, {{50, 40, 10}}, 0.05},
    {{"camera.png", 500, 384, true}, {{150, 0, 20}}, 0.05},
    {{"astronaut.png", 488, 360, true}, {{0, 90, 6}}, 0.05},
    {{"astronaut.png", 488, 360, true}, {{61, -45, 30}, {-120, 100, 4}}, 0.05},
    // One row or one column: no neighbours across it.
    {{"camera.png", 512, 1, true}, {{60, 0, 30}}, 0.01},
    {{"astronaut.png", 1, 360, true}, {{0, 90, 30}}, 0.05},
    {{"camera.png", 500, 1, true}, {{80.5, 0, 30}}, 0.05},
};

// One case a test, so that they run side by side.
class PrintedBands : public testing::TestWithParam<RemovalCase> {};

TEST_P(PrintedBands, TakeTheGratingsOut) {
    if (!ToolHasMirror()) {
        GTEST_SKIP() << "fftfilter --help names no --mirror: the bands cannot be removed mirrored";
    }
    const RemovalCase& c = GetParam();
    SCOPED_TRACE(Describe(c.scene, c.gratings));
    ScratchFolder folder;
    const cv::Mat clean = Photo(c.scene, MarginFor(c.gratings), CV_16U);
    const cv::Mat grated = WithGratings(clean, c.gratings);
    ASSERT_TRUE(cv::imwrite(folder / "grated.png", grated));
    const json report = Peaks(folder / "grated.png");
    ASSERT_GE(report["peaks"].size(), c.gratings.size()) << report.dump();
    const int paddedWidth = report["padded_width"].get<int>();
    const bool padded = paddedWidth != clean.cols;
    const auto bands = BandArguments(report, padded);
    // The filter is linear: what stays of the gratings is the result's
    // difference from the clean picture's result.
    const cv::Mat out = Filtered(folder, grated, paddedWidth, bands);
    const cv::Mat outClean = Filtered(folder, clean, paddedWidth, bands);
    std::ostringstream found;
    found << Describe(c.scene, c.gratings) << ": left";
    for (const Grating& g : c.gratings) {
        const double left = Remaining(out, outClean, g);
        EXPECT_LE(left, c.mostLeft) << g.fx << ", " << g.fy;
        found << " " << 100 * left << " %";
    }
    const double moved = RmsDifference(outClean, clean);
    EXPECT_LE(moved, 1.0);
    std::cout << found.str() << "; the clean picture moves " << moved << " levels rms\n";
}

INSTANTIATE_TEST_SUITE_P(PeakFinder, PrintedBands, testing::ValuesIn(kRemovalCases));

// The FFmpeg command as printed, with the frei0r plug-in: one instance a
// band, mirrored, padded where the width is not a multiple of 16. In 8 bits
// and through RGB, as a user runs it.
TEST(PeakFinder, PrintedFfmpegCommandTakesTheGratingsOut) {
    if (!ToolHasMirror()) {
        GTEST_SKIP() << "fftfilter --help names no --mirror: the plug-in has no mirror either";
    }
    setenv("FREI0R_PATH", FFT_FREI0R_PLUGIN_DIR, 1);
    ScratchFolder folder;
    for (const RemovalCase& c :
         {RemovalCase{{"camera.png", 512, 512, true}, {{60, 40, 20}}, 0.01},
          RemovalCase{{"camera.png", 500, 384, true}, {{50, 40, 10}}, 0.05}}) {
        SCOPED_TRACE(Describe(c.scene, c.gratings));
        const cv::Mat clean = Photo(c.scene, MarginFor(c.gratings));
        ASSERT_TRUE(cv::imwrite(folder / "clean.png", clean));
        ASSERT_TRUE(cv::imwrite(folder / "grated.png", WithGratings(clean, c.gratings)));
        const std::string command = Peaks(folder / "grated.png")["commands"]["ffmpeg"];
        const std::size_t from = command.find("-vf \"") + 5;
        const std::string filters = command.substr(from, command.find('"', from) - from);
        EXPECT_EQ(filters.find("pad=") != std::string::npos, c.scene.width % 16 != 0) << filters;
        for (const char* name : {"grated", "clean"}) {
            const std::string input = folder / (std::string(name) + ".png");
            fftfilter_tests::Ffmpeg({"-i", input, "-vf", filters, "-pix_fmt", "rgb24",
                                     folder / (std::string(name) + "_out.png")});
        }
        const cv::Mat out = cv::imread(folder / "grated_out.png", cv::IMREAD_GRAYSCALE);
        const cv::Mat outClean = cv::imread(folder / "clean_out.png", cv::IMREAD_GRAYSCALE);
        ASSERT_EQ(out.size(), clean.size());
        ASSERT_EQ(outClean.size(), clean.size());
        for (const Grating& g : c.gratings) EXPECT_LE(Remaining(out, outClean, g), c.mostLeft);
        EXPECT_LE(RmsDifference(outClean, clean), 1.0);
    }
}

// --- The report ---

// The band values the frei0r plug-in makes of its fractions on a frame of
// this size: lround(v W), lround(v H), lround(v W / 2), lround(v H / 2).
std::vector<int> PluginBand(const std::vector<std::string>& fractions, int width, int height) {
    const auto value = [&fractions](int i) { return std::strtod(fractions[i].c_str(), nullptr); };
    return {int(std::lround(value(0) * width)), int(std::lround(value(1) * height)),
            int(std::lround(value(2) * width / 2.0)), int(std::lround(value(3) * height / 2.0))};
}

std::vector<int> BandValues(const json& band) {
    return {band["x"].get<int>(), band["y"].get<int>(), band["width"].get<int>(),
            band["heigth"].get<int>()};
}

std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts(1);
    for (const char character : text) {
        if (character == separator) {
            parts.emplace_back();
        } else {
            parts.back() += character;
        }
    }
    return parts;
}

// The bins of bands centre +- half-size (exclusive), cut to the frame.
std::set<std::pair<int, int>> BinsOf(const std::vector<json>& bands, int width, int height) {
    std::set<std::pair<int, int>> bins;
    for (const json& band : bands) {
        const int x = band["x"], y = band["y"], w = band["width"], h = band["heigth"];
        for (int c = std::max(x - w, 0); c < std::min(x + w, width); ++c)
            for (int r = std::max(y - h, 0); r < std::min(y + h, height); ++r) bins.emplace(c, r);
    }
    return bins;
}

// The bins a band list in cycles covers, by its documented rule: every
// whole frequency within the half-sizes of the centre, ends included, of
// those a frame has (-(size - 1) / 2 .. size / 2), negative ones in the far
// bins.
std::set<std::pair<int, int>> CoveredBins(const std::string& list, int width, int height) {
    std::set<std::pair<int, int>> bins;
    for (const std::string& band : Split(list, '/')) {
        // Not sscanf's %lf, which reads 0x29.5 as hexadecimal.
        const std::size_t plus = band.find('+');
        const auto centre = Split(band.substr(0, plus), 'x');
        const auto half = Split(band.substr(plus + 1), 'x');
        if (plus == std::string::npos || centre.size() != 2 || half.size() != 2) {
            ADD_FAILURE() << "not a band: " << band;
            continue;
        }
        const double x = std::stod(centre[0]), y = std::stod(centre[1]), w = std::stod(half[0]),
                     h = std::stod(half[1]);
        for (int fx = -(width - 1) / 2; fx <= width / 2; ++fx)
            for (int fy = -(height - 1) / 2; fy <= height / 2; ++fy)
                if (std::fabs(fx - x) <= w && std::fabs(fy - y) <= h)
                    bins.emplace((fx + width) % width, (fy + height) % height);
    }
    return bins;
}

TEST(PeakFinder, JsonReport) {
    ScratchFolder folder;
    const Scene scene{"camera.png", 500, 384, true};
    const std::vector<Grating> gratings = {{60, 40, 20}, {0, 30, 10}};
    const cv::Mat picture = WithGratings(Photo(scene, MarginFor(gratings)), gratings);
    ASSERT_TRUE(cv::imwrite(folder / "grated.png", picture));
    const json report = Peaks(folder / "grated.png");
    EXPECT_EQ(report["width"], 500);
    EXPECT_EQ(report["height"], 384);
    EXPECT_EQ(report["frames"], 1);
    EXPECT_EQ(report["padded_width"], 512);
    const double threshold = report["threshold_db"].get<double>();
    const json& peaks = report["peaks"];
    ASSERT_GE(peaks.size(), 2u);
    std::vector<json> paddedBands, peakBands;
    for (std::size_t i = 0; i < peaks.size(); ++i) {
        const json& peak = peaks[i];
        SCOPED_TRACE(peak.dump());
        EXPECT_TRUE(peak["x"].is_number_integer() && peak["y"].is_number_integer());
        EXPECT_GE(peak["strength_db"].get<double>(), threshold);
        if (i > 0) {
            EXPECT_LE(peak["strength_db"], peaks[i - 1]["strength_db"]);
        }
        ASSERT_GE(peak["bands"].size(), 1u);
        EXPECT_EQ(peak["band"], peak["bands"][0]);
        ASSERT_EQ(peak["frei0r"].size(), peak["bands"].size());
        for (std::size_t b = 0; b < peak["bands"].size(); ++b) {
            const json& f = peak["frei0r"][b];
            const std::vector<std::string> fractions = {f["x"].dump(), f["y"].dump(),
                                                        f["width"].dump(), f["heigth"].dump()};
            EXPECT_EQ(PluginBand(fractions, 500, 384), BandValues(peak["bands"][b]));
        }
        for (const json& band : peak["padded"]["bands"]) paddedBands.push_back(band);
        for (const json& band : peak["bands"]) peakBands.push_back(band);
    }
    // FFmpeg's command: padded to 512 repeating the last column, one
    // instance with the band list of the padded frame's bands in cycles,
    // lowpass and mirror on, the four ranges' band empty, cropped.
    const std::string ffmpeg = report["commands"]["ffmpeg"];
    EXPECT_THAT(ffmpeg, HasSubstr("pad=512:384,fillborders=right=12:mode=smear,frei0r="));
    EXPECT_THAT(ffmpeg, HasSubstr(",crop=500:384:0:0\""));
    const std::size_t at = ffmpeg.find("filter_params=");
    ASSERT_NE(at, std::string::npos);
    ASSERT_EQ(ffmpeg.find("frei0r=", at), std::string::npos) << "more than one instance";
    const auto values = Split(ffmpeg.substr(at + 14, ffmpeg.find(",crop") - at - 14), '|');
    ASSERT_EQ(values.size(), 14u) << ffmpeg;
    EXPECT_EQ(std::vector<std::string>(values.begin(), values.end() - 1),
              (std::vector<std::string>{"0", "0", "0", "0", "n", "y", "n", "y", "y", "n", "0.5",
                                        "n", "n"}));
    EXPECT_EQ(CoveredBins(values.back(), 512, 384), BinsOf(paddedBands, 512, 384)) << values.back();
    EXPECT_EQ(CoveredBins(report["bands"], 500, 384), BinsOf(peakBands, 500, 384));
    // The text gives the same commands.
    const auto text = RunTool({"--peaks", folder / "grated.png"});
    EXPECT_EQ(text.status, 0);
    EXPECT_THAT(text.out, HasSubstr(report["commands"]["fftfilter"].get<std::string>()));
    EXPECT_THAT(text.out, HasSubstr(ffmpeg));
    EXPECT_THAT(text.out, HasSubstr(report["commands"]["melt"].get<std::string>()));
}

TEST(PeakFinder, VideoFramesAveraged) {
    ScratchFolder folder;
    const Scene scene{"camera.png", 256, 192, true};
    const cv::Mat clean = Photo(scene, 12);
    const cv::Mat picture = WithGratings(clean, {{40, -24, 10}});
    for (int frame = 0; frame < 8; ++frame) {
        // Turned round by 3 columns a frame: the photograph pans, the
        // grating moves with it.
        cv::Mat panned = picture.clone();
        if (frame > 0) {
            cv::hconcat(picture.colRange(3 * frame, picture.cols), picture.colRange(0, 3 * frame),
                        panned);
        }
        std::string name = "f";
        name += std::to_string(frame);
        name += ".png";
        ASSERT_TRUE(cv::imwrite(folder / name, panned));
    }
    fftfilter_tests::Ffmpeg(
        {"-framerate", "10", "-i", folder / "f%d.png", "-c:v", "ffv1", folder / "moving.mkv"});
    const json five = Peaks(folder / "moving.mkv", {"--frames", "5"});
    EXPECT_EQ(five["frames"], 5);
    ASSERT_GE(five["peaks"].size(), 1u);
    EXPECT_EQ(FirstBins(five, 1), (std::set<std::pair<int, int>>{{40, 168}}));
    EXPECT_EQ(Peaks(folder / "moving.mkv")["frames"], 8);
}

TEST(PeakFinder, SpectrumPictureWritten) {
    ScratchFolder folder;
    const cv::Mat picture =
        WithGratings(Photo(Scene{"camera.png", 320, 200, true}, 11), {{30, 20, 10}});
    ASSERT_TRUE(cv::imwrite(folder / "grated.png", picture));
    const auto run =
        RunTool({"--peaks", folder / "grated.png", "--peaks-picture", folder / "spectrum.png", "-x",
                 "31", "-y", "20", "--width", "2", "--heigth", "2"});
    EXPECT_EQ(run.status, 0) << run.err;
    const cv::Mat spectrum = cv::imread(folder / "spectrum.png", cv::IMREAD_UNCHANGED);
    ASSERT_FALSE(spectrum.empty());
    EXPECT_EQ(spectrum.channels(), 3);
    EXPECT_GT(spectrum.cols, 320);
    EXPECT_GT(spectrum.rows, 200);
}

struct Refusal {
    const char* name;
    std::vector<std::string> arguments;  // "IN" is a good picture, "TEXT" a text file
    int status;
    const char* says;
};

TEST(PeakFinder, RefusesWhatItCannotDo) {
    ScratchFolder folder;
    ASSERT_TRUE(cv::imwrite(folder / "in.png", cv::Mat(32, 48, CV_8UC1, cv::Scalar(90))));
    std::ofstream(folder / "text.txt") << "not a picture\n";
    fftfilter_tests::Ffmpeg({"-f", "lavfi", "-i", "sine=duration=0.2", folder / "sound.wav"});
    const Refusal refusals[] = {
        {"text", {"--peaks", "TEXT"}, 3, "neither a picture nor a video"},
        {"sound only", {"--peaks", "SOUND"}, 3, "no video stream"},
        {"missing", {"--peaks", "MISSING"}, 3, "cannot read"},
        {"no input", {"--peaks"}, 2, "--peaks needs INPUT"},
        {"frames 0", {"--peaks", "IN", "--frames", "0"}, 2, "--frames: 0 is not 1.."},
        {"frames not a number", {"--peaks", "IN", "--frames", "many"}, 2, "not an int32"},
        {"json alone", {"IN", "OUT", "--json"}, 2, "--json needs --peaks"},
        {"frames alone", {"IN", "OUT", "--frames", "3"}, 2, "--frames needs --peaks"},
        {"threshold", {"--peaks", "IN", "--threshold", "loud"}, 2, "not a number of dB"},
        {"max peaks", {"--peaks", "IN", "--max-peaks", "0"}, 2, "--max-peaks: 0 is not 1..1000"},
        {"picture not png", {"--peaks", "IN", "--peaks-picture", "PICTURE.jpg"}, 4, "a PNG"},
        {"picture folder", {"--peaks", "IN", "--peaks-picture", "NOWHERE"}, 4, "cannot create"},
    };
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(refusal.name);
        std::vector<std::string> arguments;
        for (const std::string& argument : refusal.arguments) {
            arguments.push_back(argument == "IN"            ? folder / "in.png"
                                : argument == "TEXT"        ? folder / "text.txt"
                                : argument == "SOUND"       ? folder / "sound.wav"
                                : argument == "MISSING"     ? folder / "missing.png"
                                : argument == "OUT"         ? folder / "out.png"
                                : argument == "PICTURE.jpg" ? folder / "picture.jpg"
                                : argument == "NOWHERE"     ? folder / "no/picture.png"
                                                            : argument);
        }
        const auto run = RunTool(arguments);
        EXPECT_EQ(run.status, refusal.status) << run.err;
        EXPECT_THAT(run.err, HasSubstr(refusal.says));
        EXPECT_TRUE(run.out.empty()) << run.out;
    }
    EXPECT_EQ(folder.Entries(), (std::set<std::string>{"in.png", "sound.wav", "text.txt"}));
}

// The commands write a repair that keeps every sample: a .jpg gives a
// .png, unless OUTPUT names another; a .png or a video keeps its kind.
TEST(PeakFinder, CommandsWriteALosslessRepair) {
    ScratchFolder folder;
    const cv::Mat picture =
        WithGratings(Photo(Scene{"camera.png", 256, 192, true}, 11), {{30, 20, 10}});
    ASSERT_TRUE(cv::imwrite(folder / "grated.jpg", picture, {cv::IMWRITE_JPEG_QUALITY, 98}));
    ASSERT_TRUE(cv::imwrite(folder / "grated.png", picture));
    const struct {
        std::vector<std::string> arguments;
        std::string output;
    } cases[] = {
        {{folder / "grated.jpg"}, folder / "grated_filtered.png"},
        {{folder / "grated.png"}, folder / "grated_filtered.png"},
        {{folder / "grated.jpg", folder / "mine.jpg"}, folder / "mine.jpg"},
    };
    for (const auto& c : cases) {
        const json report = Peaks(c.arguments[0], {c.arguments.begin() + 1, c.arguments.end()});
        EXPECT_EQ(report["output"], c.output);
        for (const auto& [host, command] : report["commands"].items()) {
            if (host != "gstreamer") {
                EXPECT_THAT(command.get<std::string>(), testing::ContainsRegex("[ :]" + c.output))
                    << host;
            }
        }
    }
    EXPECT_EQ(folder.Entries(), (std::set<std::string>{"grated.jpg", "grated.png"}));
}

}  // namespace

namespace {

// A grating on noise with a thin slanted line across: the line's spectrum
// is a ridge through the zero frequency, whose peaks are flagged as the
// picture's own structure and left out of the commands; the grating is
// listed and removed.
TEST(PeakFinder, FlagsTheRidgeOfAStraightEdge) {
    ScratchFolder folder;
    cv::Mat picture(256, 256, CV_8UC1);
    cv::RNG random(1);
    for (int r = 0; r < picture.rows; ++r)
        for (int c = 0; c < picture.cols; ++c) {
            double value = 100 + random.gaussian(6);
            if (std::fabs(c - (0.4 * r + 60)) < 1.0) value += 80;
            value += 20 * std::cos(2 * std::numbers::pi * (40.0 * c / 256 + 25.0 * r / 256));
            picture.at<uint8_t>(r, c) = cv::saturate_cast<uint8_t>(std::lround(value));
        }
    ASSERT_TRUE(cv::imwrite(folder / "edge.png", picture));
    const json report = Peaks(folder / "edge.png");
    EXPECT_EQ(FirstBins(report, 10), (std::set<std::pair<int, int>>{{40, 25}})) << report.dump();
    ASSERT_GE(report["own_structure"].size(), 3u) << report.dump();
    for (const json& peak : report["own_structure"]) {
        // Along the line's ridge, perpendicular to it: (5, -2) cycles apart.
        EXPECT_EQ(peak["own_structure"], "along an edge") << peak.dump();
        EXPECT_NEAR(peak["stripe_angle"].get<double>(), 111.8, 2.0) << peak.dump();
    }
    EXPECT_EQ(report["bands"], report["peaks"][0]["band_list"]);
}

// Stripes of equal luma, in colour alone: found on the colour planes, and
// every command filters the colour planes too.
TEST(PeakFinder, FindsStripesOfEqualLuma) {
    ScratchFolder folder;
    cv::Mat picture = Photo(Scene{"astronaut.png", 256, 192, false}, 30);
    for (int r = 0; r < picture.rows; ++r)
        for (int c = 0; c < picture.cols; ++c) {
            const double wave = 20 * std::cos(2 * std::numbers::pi *
                                              (30.0 * c / picture.cols + 12.0 * r / picture.rows));
            cv::Vec3b& pixel = picture.at<cv::Vec3b>(r, c);
            // Blue, green, red: 0.114 + 0.299 of luma up, 0.587 x 0.7036 down.
            const double added[3] = {wave, -0.7036 * wave, wave};
            for (int k = 0; k < 3; ++k)
                pixel[k] = cv::saturate_cast<uint8_t>(std::lround(pixel[k] + added[k]));
        }
    ASSERT_TRUE(cv::imwrite(folder / "coloured.png", picture));
    const json report = Peaks(folder / "coloured.png");
    ASSERT_GE(report["peaks"].size(), 1u) << report.dump();
    EXPECT_EQ(report["peaks"][0]["x"], 30);
    EXPECT_EQ(report["peaks"][0]["y"], 12);
    EXPECT_EQ(report["peaks"][0]["plane"], "colour");
    EXPECT_EQ(report["chroma"], true);
    EXPECT_THAT(report["commands"]["fftfilter"].get<std::string>(), HasSubstr(" --chroma "));
    EXPECT_THAT(report["commands"]["melt"].get<std::string>(), HasSubstr(" chroma=1 "));
    EXPECT_THAT(report["commands"]["gstreamer"].get<std::string>(), HasSubstr(" chroma=true "));
}

// More peaks qualified than --max-peaks lists: the report says how many,
// and how to see them.
TEST(PeakFinder, SaysWhenMorePeaksQualified) {
    ScratchFolder folder;
    const std::vector<Grating> gratings = {{60, 40, 20}, {-30, 70, 20}, {100, 0, 20}};
    ASSERT_TRUE(cv::imwrite(
        folder / "three.png",
        WithGratings(Photo(Scene{"camera.png", 256, 256, true}, MarginFor(gratings)), gratings)));
    const auto run = RunTool({"--peaks", folder / "three.png", "--max-peaks", "1"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_THAT(run.out, HasSubstr("2 more peaks qualified than are listed (3 in all); "
                                   "--max-peaks 3 lists them all."));
    EXPECT_EQ(Peaks(folder / "three.png", {"--max-peaks", "1"})["qualified"], 3);
}

}  // namespace
