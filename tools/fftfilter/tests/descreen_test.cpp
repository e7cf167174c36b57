// SPDX-License-Identifier: GPL-2.0-or-later
// Descreening on the bundled photographs printed with screens of the
// test's own making: ordered-dither halftones, clustered-dot screens at
// several angles, and a halftone scaled down until its dots beat into a
// moire. Each must come out at least as close to the clean photograph, in
// luma PSNR, as the best Gaussian blur (OpenCV's, sigma 0.5 to 10).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <numbers>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "filter/filter_instance.h"
#include "tool_runner.h"

namespace {

using fftfilter_tests::RunTool;
using fftfilter_tests::ScratchFolder;
using ::testing::HasSubstr;
using ::testing::Not;

// Maps grey 0..255 onto luma 0..4096. Luma multiplies by it and FromLuma divides, so one luma step
// is about 0.06 of a grey level, and the rounding between them costs at most half of that.
constexpr double kLumaPerLevel = 4096.0 / 255.0;

// The photograph's grey levels, 0..255, as doubles.
cv::Mat Photo(const char* name, int32_t side) {
    // imread reports an unreadable file by an empty matrix, not by an exception. The check is an
    // EXPECT because gtest's ASSERT macros cannot be used in a function that returns a value.
    cv::Mat grey = cv::imread(std::string(FFT_SAMPLES_DIR) + "/" + name, cv::IMREAD_GRAYSCALE);
    EXPECT_FALSE(grey.empty()) << name;
    cv::Mat levels;
    grey.convertTo(levels, CV_64F);
    // Only the height is compared, and a picture of another height becomes a square of the given
    // side. INTER_AREA averages the pixels it merges, so shrinking adds little aliasing that could
    // pass for a screen.
    if (levels.rows != side) cv::resize(levels, levels, cv::Size(side, side), 0, 0, cv::INTER_AREA);
    return levels;
}

// Bayer's ordered dither, 8 x 8, to black and white.
cv::Mat OrderedDither(const cv::Mat& clean) {
    cv::Mat out(clean.size(), CV_64F);
    for (int r = 0; r < clean.rows; ++r)
        for (int c = 0; c < clean.cols; ++c) {
            // Builds the matrix entry, 0..63, from the low three bits of column and row, the
            // lowest bits landing in the highest places. At c = 1, r = 0 the first round gives 1
            // << 5 = 32, at c = 0, r = 1 it gives 32 + 16 = 48. Neighbours thus get thresholds far
            // apart, which spreads the dots finely.
            int index = 0;
            for (int bit = 0; bit < 3; ++bit) {
                const int x = (c >> bit) & 1;
                const int y = (r >> bit) & 1;
                index |= ((x ^ y) << (5 - 2 * bit)) | (y << (4 - 2 * bit));
            }
            // The half step keeps the thresholds between about 2 and 253, so pure black stays
            // black and pure white stays white throughout. Entry 32 gives 32.5 * 255 / 64, about
            // 129.5.
            const double threshold = (index + 0.5) * 255.0 / 64.0;
            out.at<double>(r, c) = clean.at<double>(r, c) > threshold ? 255.0 : 0.0;
        }
    return out;
}

// A clustered-dot screen of `period` pixels at `degrees`, as a scanner
// sees a print: each pixel the ink's share of it (4 x 4 samples).
cv::Mat ClusteredDots(const cv::Mat& clean, double period, double degrees) {
    const double angle = degrees * std::numbers::pi / 180.0;
    const double cosine = std::cos(angle), sine = std::sin(angle);
    cv::Mat out(clean.size(), CV_64F);
    for (int r = 0; r < clean.rows; ++r)
        for (int c = 0; c < clean.cols; ++c) {
            const double level = clean.at<double>(r, c) / 255.0;
            // Counts the samples that stay paper white.
            double white = 0;
            for (int sy = 0; sy < 4; ++sy)
                for (int sx = 0; sx < 4; ++sx) {
                    // The samples sit at 1/8, 3/8, 5/8 and 7/8 of the pixel in both directions,
                    // evenly around its middle.
                    const double x = c + (sx + 0.5) / 4, y = r + (sy + 0.5) / 4;
                    // u and v are the position along the screen's two turned axes, as phases:
                    // moving one period along an axis adds 2 pi.
                    const double u = 2 * std::numbers::pi * (cosine * x + sine * y) / period;
                    const double v = 2 * std::numbers::pi * (-sine * x + cosine * y) / period;
                    // The spot function, -1..1: a dot grows from the cell's middle.
                    const double spot = 0.5 * (std::cos(u) + std::cos(v));
                    // The grey level sets the limit. At level 0 it is -1, which no sample falls
                    // below, so the pixel is black; at 0.5 it is 0 and about half the cell is
                    // white; near 1 just the spot's peak stays inked.
                    white += spot < 2 * level - 1 ? 1.0 : 0.0;
                }
            out.at<double>(r, c) = 255.0 * white / 16;
        }
    return out;
}

// A halftone printed at twice the size and scaled down: its dots, near
// the smaller picture's Nyquist frequency, beat into a moire.
cv::Mat ScaledDownHalftone(const cv::Mat& clean, double period, double degrees) {
    // The period counts pixels of the enlarged picture, so 5.5 becomes 2.75 and 4.5 becomes 2.25
    // after scaling down, close to the two pixels that are the finest period a picture can hold.
    // The cubic enlargement may overshoot 0..255, which ClusteredDots turns into plain black or
    // white.
    cv::Mat large;
    cv::resize(clean, large, clean.size() * 2, 0, 0, cv::INTER_CUBIC);
    cv::Mat out;
    cv::resize(ClusteredDots(large, period, degrees), out, clean.size(), 0, 0, cv::INTER_AREA);
    return out;
}

// Row by row, the order FromLuma expects. Clamping comes before the conversion, so a level outside
// 0..255 ends at 0 or 4096 and cannot overflow the 16-bit sample.
std::vector<int16_t> Luma(const cv::Mat& levels) {
    std::vector<int16_t> luma;
    for (int r = 0; r < levels.rows; ++r)
        for (int c = 0; c < levels.cols; ++c)
            luma.push_back(int16_t(
                std::lround(std::clamp(levels.at<double>(r, c), 0.0, 255.0) * kLumaPerLevel)));
    return luma;
}

// Decibels against a peak of 255, higher meaning closer. An error of 5.1 levels at each pixel
// gives a mean square of 26.01, a ratio of 2500 and so about 34 dB. Equal pictures divide by zero
// and give infinity, which still compares as the best.
double Psnr(const cv::Mat& levels, const cv::Mat& clean) {
    const double error = cv::norm(levels, clean, cv::NORM_L2SQR) / double(clean.total());
    return 10 * std::log10(255.0 * 255.0 / error);
}

// The inverse of Luma apart from its rounding and clamping. The size must have as many pixels as
// there are samples: with a width of 512, sample 1025 goes to row 2, column 1.
cv::Mat FromLuma(const std::vector<int16_t>& luma, cv::Size size) {
    cv::Mat levels(size, CV_64F);
    for (int i = 0; i < int(luma.size()); ++i)
        levels.at<double>(i / size.width, i % size.width) = luma[i] / kLumaPerLevel;
    return levels;
}

// Takes grey levels to the core's pixels and back. Each call makes a fresh instance, so no result
// depends on an earlier call, and the chroma planes are zero because just the luma is compared.
cv::Mat Filter(const cv::Mat& levels, const filter::AdapterSettings& settings,
               int32_t threads = 1) {
    std::vector<YcPixel> source, target(levels.total());
    for (const int16_t sample : Luma(levels)) source.push_back(YcPixel{sample, 0, 0});
    filter::FilterInstance instance;
    // The frame holds bare pointers into the two vectors, so both need their final size before
    // this line.
    const filter::FrameView frame{source.data(), target.data(), levels.cols, levels.rows,
                                  levels.cols};
    EXPECT_EQ(instance.Filter(frame, settings, threads), filter::FrameStatus::kFiltered);
    std::vector<int16_t> out;
    for (const YcPixel& pixel : target) out.push_back(pixel.luma);
    return FromLuma(out, levels.size());
}

// Descreening with its default shape. The mode is the same as in Notches, so the two results
// differ by the one flag each function sets.
filter::AdapterSettings Descreen() {
    filter::AdapterSettings settings{{}, filter::FilterMode{false, filter::BandUse::kNone, true}};
    settings.descreen = true;
    return settings;
}

// The yardstick for what removing the peaks alone achieves, against which the descreened result is
// compared.
filter::AdapterSettings Notches() {
    filter::AdapterSettings settings{{}, filter::FilterMode{false, filter::BandUse::kNone, true}};
    settings.automatic = true;
    return settings;
}

// The best Gaussian blur's PSNR, sigma 0.5 to 10 in steps of 0.1.
double BestBlur(const cv::Mat& screened, const cv::Mat& clean, double& bestSigma) {
    // The search may look at the clean photograph, so it finds a better sigma than someone with
    // just the screened picture could count on: a demanding mark to meet. Levels within 0..255
    // never give a negative PSNR, so -1 lets the first blur set both results.
    double best = -1;
    // Counting in whole tenths hits 0.5 and 10.0 exactly, with no rounding error building up over
    // the 96 steps.
    for (int tenths = 5; tenths <= 100; ++tenths) {
        cv::Mat blurred;
        // With a size of 0 x 0 OpenCV derives the kernel's size from sigma, so wide blurs are not
        // cut short.
        cv::GaussianBlur(screened, blurred, cv::Size(0, 0), tenths / 10.0, tenths / 10.0,
                         cv::BORDER_REFLECT);
        const double psnr = Psnr(blurred, clean);
        if (psnr > best) {
            best = psnr;
            bestSigma = tenths / 10.0;
        }
    }
    return best;
}

struct ScreenCase {
    // Becomes the end of the test's name, so it must be unique within the table.
    const char* name;
    const char* photo;
    // A plain function pointer: OrderedDither fits directly, and the lambdas that fix a period and
    // an angle convert to it because they capture nothing.
    cv::Mat (*make)(const cv::Mat&);
    // How far below the best blur it may stay, in dB: an ordered dither's
    // error is spread between its peaks as well as on them, where a blur's
    // gentler fall still does a little better.
    double shortfallDb = 0.0;
};

// The numbers in the dots names are period and angle, so dots6_45 has dots 6 pixels apart at 45
// degrees. Rows without a last value keep the shortfall of 0 and must reach the best blur in full.
const ScreenCase kScreens[] = {
    {"dither_camera", "camera.png", OrderedDither, 0.7},
    {"dither_astronaut", "astronaut.png", OrderedDither, 0.3},
    {"dots6_0_camera", "camera.png", [](const cv::Mat& m) { return ClusteredDots(m, 6, 0); }},
    {"dots6_45_astronaut", "astronaut.png",
     [](const cv::Mat& m) { return ClusteredDots(m, 6, 45); }},
    {"dots5_15_camera", "camera.png", [](const cv::Mat& m) { return ClusteredDots(m, 5, 15); }},
    {"dots8_75_astronaut", "astronaut.png",
     [](const cv::Mat& m) { return ClusteredDots(m, 8, 75); }},
    {"moire_camera", "camera.png", [](const cv::Mat& m) { return ScaledDownHalftone(m, 5.5, 30); }},
    {"moire_astronaut", "astronaut.png",
     [](const cv::Mat& m) { return ScaledDownHalftone(m, 4.5, 15); }},
};

class DescreenOnScreens : public ::testing::TestWithParam<ScreenCase> {};

TEST_P(DescreenOnScreens, BeatsTheBestGaussianBlur) {
    const ScreenCase& screen = GetParam();
    const cv::Mat clean = Photo(screen.photo, 512);
    // The trip through luma gives the blur the same rounded and clamped picture that the filter
    // works on, so neither starts with an advantage.
    const cv::Mat screened = FromLuma(Luma(screen.make(clean)), clean.size());
    double sigma = 0;
    const double blur = BestBlur(screened, clean, sigma);
    const double descreened = Psnr(Filter(screened, Descreen()), clean);
    const double notched = Psnr(Filter(screened, Notches()), clean);
    // Printed on success too, so a shrinking margin can be seen before the test fails.
    std::cout << screen.name << ": descreen " << descreened << " dB, best blur " << blur
              << " dB (sigma " << sigma << "), notches " << notched << " dB, screened "
              << Psnr(screened, clean) << " dB\n";
    // For dither_camera a blur of 30 dB would allow 29.3; for the clustered dots and the moires
    // the blur's own figure is the limit.
    EXPECT_GE(descreened, blur - screen.shortfallDb);
    // Far beyond what the notches alone leave.
    EXPECT_GE(descreened, notched + 2.0);
}

// Names each case after its row, as in
// Screens/DescreenOnScreens.BeatsTheBestGaussianBlur/dither_camera, so a single screen can be
// picked with a test filter.
INSTANTIATE_TEST_SUITE_P(Screens, DescreenOnScreens, ::testing::ValuesIn(kScreens),
                         [](const auto& info) { return std::string(info.param.name); });

// A clustered-dot print of a photograph at 512 x 512, already rounded to luma steps, so that
// passing it to Filter loses nothing more.
cv::Mat Screened(const char* photo, double period, double degrees) {
    return FromLuma(Luma(ClusteredDots(Photo(photo, 512), period, degrees)), cv::Size(512, 512));
}

// The largest difference must be exactly 0, with no tolerance: how the work is shared out may not
// change even the last bit. 5 does not divide 512, so an uneven split is covered too.
TEST(Descreen, SameBitsAtAnyThreadCount) {
    const cv::Mat screened = Screened("astronaut.png", 6, 45);
    const cv::Mat one = Filter(screened, Descreen(), 1);
    for (const int32_t threads : {2, 5}) {
        EXPECT_EQ(cv::norm(one, Filter(screened, Descreen(), threads), cv::NORM_INF), 0.0)
            << threads << " threads";
    }
}

// With no screen found, the picture must come back unchanged, not slightly softened. The
// photograph goes through luma first, since otherwise the rounding inside Filter would count as a
// difference.
TEST(Descreen, LeavesAPhotographWithoutAScreenAsItIs) {
    for (const char* photo : {"camera.png", "astronaut.png"}) {
        const cv::Mat clean = FromLuma(Luma(Photo(photo, 512)), cv::Size(512, 512));
        EXPECT_EQ(cv::norm(Filter(clean, Descreen()), clean, cv::NORM_INF), 0.0) << photo;
    }
}

// Compares two altered shapes with the default one on the same screen. Both must come out worse by
// a margin, which shows that the settings reach the filter and that the defaults serve this
// picture better.
TEST(Descreen, CutOffAndTaperMoveTheLowPass) {
    const cv::Mat clean = Photo("camera.png", 512);
    const cv::Mat screened = Screened("camera.png", 6, 0);
    filter::AdapterSettings low = Descreen();
    low.descreenShape.cutoff = 0.5;
    filter::AdapterSettings hard = Descreen();
    hard.descreenShape.taper = 0.0;
    // The result with the default shape; the automatic flag that Notches sets is not involved.
    const double automatic = Psnr(Filter(screened, Descreen()), clean);
    // Half the fundamental blurs the photograph; a hard edge rings.
    EXPECT_LT(Psnr(Filter(screened, low), clean), automatic - 1.0);
    EXPECT_LT(Psnr(Filter(screened, hard), clean), automatic - 0.3);
}

// A screen printed in colour only: with chroma the colour planes are
// descreened on their own spectra, without it they stay as they are.
TEST(Descreen, ColourPlanesWithChroma) {
    const int32_t side = 256;
    std::vector<YcPixel> source;
    for (int32_t r = 0; r < side; ++r)
        for (int32_t c = 0; c < side; ++c) {
            // A period of 6 pixels makes 256 / 6, about 42.7, cycles across the picture. As that
            // is not a whole number, the screen's energy spreads over neighbouring bins.
            const double u = 2 * std::numbers::pi * c / 6, v = 2 * std::numbers::pi * r / 6;
            // The product of the cosines adds peaks on the diagonals to those on the axes, as a
            // real screen has. Values run from -300 - 300 + 150 = -450 to 300 + 300 + 150 = 750.
            const auto dots = int16_t(
                std::lround(300 * (std::cos(u) + std::cos(v)) + 150 * std::cos(u) * std::cos(v)));
            // Luma is flat, so the screen can be found in the colour planes alone. The second is
            // the negative of the first, which keeps them apart while their swings stay equal.
            source.push_back(YcPixel{2048, dots, int16_t(-dots)});
        }
    // Highest minus lowest value of one plane, chosen by a pointer to member, so the same code
    // measures luma and both chromas.
    const auto swing = [](const std::vector<YcPixel>& pixels, int16_t YcPixel::*plane) {
        const auto [low, high] = std::minmax_element(
            pixels.begin(), pixels.end(),
            [plane](const YcPixel& a, const YcPixel& b) { return a.*plane < b.*plane; });
        return (*high).*plane - (*low).*plane;
    };
    for (const bool chroma : {false, true}) {
        filter::AdapterSettings settings = Descreen();
        settings.chroma = chroma;
        std::vector<YcPixel> target(source.size());
        filter::FilterInstance instance;
        const filter::FrameView frame{source.data(), target.data(), side, side, side};
        ASSERT_EQ(instance.Filter(frame, settings, 1), filter::FrameStatus::kFiltered);
        // A flat luma must stay flat in both runs: nothing of the colour screen may leak into it.
        EXPECT_EQ(swing(target, &YcPixel::luma), 0) << chroma;
        // The source swings by 750 - -450 = 1200, so with chroma at most 120 may remain, and
        // without it the full 1200.
        for (int16_t YcPixel::*plane : {&YcPixel::chroma1, &YcPixel::chroma2}) {
            if (chroma) {
                // The screen lies between bins: a little of its leakage stays.
                EXPECT_LE(swing(target, plane), swing(source, plane) / 10);
            } else {
                EXPECT_EQ(swing(target, plane), swing(source, plane));
            }
        }
    }
}

// Reads a picture at its own size, unlike Photo, so a result of the wrong size is not quietly
// scaled to fit.
cv::Mat ReadLevels(const std::string& path) {
    const cv::Mat grey = cv::imread(path, cv::IMREAD_GRAYSCALE);
    EXPECT_FALSE(grey.empty()) << path;
    cv::Mat levels;
    grey.convertTo(levels, CV_64F);
    return levels;
}

TEST(DescreenOption, DescreensPicturesAndVideos) {
    ScratchFolder folder;
    const cv::Mat clean = Photo("astronaut.png", 512);
    const cv::Mat screened = Screened("astronaut.png", 6, 45);
    cv::Mat bytes;
    screened.convertTo(bytes, CV_8U);
    ASSERT_TRUE(cv::imwrite(folder / "in.png", bytes));
    double sigma = 0;
    // The blur starts from the file as written, so it bears the same 8-bit rounding as the tool's
    // input.
    const double blur = BestBlur(ReadLevels(folder / "in.png"), clean, sigma);
    const auto picture = RunTool({folder / "in.png", folder / "out.png", "--descreen"});
    ASSERT_EQ(picture.status, 0) << picture.err;
    EXPECT_GE(Psnr(ReadLevels(folder / "out.png"), clean), blur);
    // Three frames of it, losslessly.
    fftfilter_tests::Ffmpeg({"-y", "-loglevel", "error", "-loop", "1", "-i", folder / "in.png",
                             "-frames:v", "3", "-c:v", "ffv1", "-pix_fmt", "yuv444p",
                             folder / "in.mkv"});
    const auto video = RunTool({folder / "in.mkv", folder / "out.mkv", "--descreen", "-q"});
    ASSERT_EQ(video.status, 0) << video.err;
    // ffmpeg numbers the pictures from 1, so o1 and o3 are the first and the last of the three
    // frames.
    fftfilter_tests::Ffmpeg(
        {"-y", "-loglevel", "error", "-i", folder / "out.mkv", folder / "o%d.png"});
    // The first and last frames must each meet the still picture's mark, so a filter that worked
    // on the opening frame alone would fail.
    for (const char* frame : {"o1.png", "o3.png"}) {
        EXPECT_GE(Psnr(ReadLevels(folder / frame), clean), blur) << frame;
    }
}

TEST(DescreenOption, PeaksSaysWhenItSeesAScreen) {
    ScratchFolder folder;
    cv::Mat bytes;
    Screened("camera.png", 6, 15).convertTo(bytes, CV_8U);
    ASSERT_TRUE(cv::imwrite(folder / "dots.png", bytes));
    // One grating, its stripes in a single direction: no screen.
    cv::Mat stripes = Photo("camera.png", 512);
    // Scaling to 0.8 and adding 25 leaves room for the stripes: black becomes 5..45 and white
    // 209..249. Nothing is clipped in the 8-bit file, where clipping would add harmonics, further
    // peaks beside the one meant. 40 and 24 whole cycles over 512 pixels put the grating exactly
    // on a bin.
    for (int r = 0; r < stripes.rows; ++r)
        for (int c = 0; c < stripes.cols; ++c)
            stripes.at<double>(r, c) =
                0.8 * stripes.at<double>(r, c) + 25 +
                20 * std::cos(2 * std::numbers::pi * (40.0 * c + 24.0 * r) / 512);
    stripes.convertTo(bytes, CV_8U);
    ASSERT_TRUE(cv::imwrite(folder / "stripes.png", bytes));
    // The text output must both name the screen and suggest a command with --descreen; the JSON
    // carries the same finding as a flag.
    const auto dots = RunTool({"--peaks", folder / "dots.png"});
    ASSERT_EQ(dots.status, 0) << dots.err;
    EXPECT_THAT(dots.out, HasSubstr("These peaks form a screen"));
    EXPECT_THAT(dots.out, HasSubstr("_filtered.png --descreen"));
    const auto json = RunTool({"--peaks", "--json", folder / "dots.png"});
    EXPECT_THAT(json.out, HasSubstr("\"screen\": true"));
    const auto grating = RunTool({"--peaks", folder / "stripes.png"});
    // Needed before the next check, because a run that failed with no output would also lack the
    // phrase and pass.
    ASSERT_EQ(grating.status, 0) << grating.err;
    EXPECT_THAT(grating.out, Not(HasSubstr("form a screen")));
}

// No in.png is put in the folder, so each run has to stop at the option and name it, not at the
// missing input.
TEST(DescreenOption, RefusesSettingsItCannotTake) {
    ScratchFolder folder;
    // The first two rows give a shape without the switch it belongs to. The others have the switch
    // but a bad value: above the range, below it, and not numeric at all.
    const struct {
        std::vector<std::string> options;
        const char* message;
    } cases[] = {
        {{"--descreen-cutoff", "0.8"}, "--descreen-cutoff needs --descreen"},
        {{"--descreen-taper", "0.5"}, "--descreen-taper needs --descreen"},
        {{"--descreen", "--descreen-cutoff", "3"}, "--descreen-cutoff: '3' is not a number"},
        {{"--descreen", "--descreen-taper", "-0.1"}, "--descreen-taper: '-0.1' is not a number"},
        {{"--descreen", "--descreen-taper", "x"}, "--descreen-taper: 'x' is not a number"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> arguments{folder / "in.png", folder / "out.png"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const auto run = RunTool(arguments);
        // Status 2 marks a wrong command line. The message is matched as a part of stderr, so
        // further text around it is allowed.
        EXPECT_EQ(run.status, 2) << c.message;
        EXPECT_THAT(run.err, HasSubstr(c.message));
    }
}

}  // namespace
