// SPDX-License-Identifier: GPL-2.0-or-later
// Pictures through the tool, against the module's own result on the
// samples the tool hands it, under testkit's rule for the adapters' real
// transforms: the test maps the input itself, takes the lumas the rule
// allows for each pixel and maps them back.
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include "colour/sample_mapping.h"
#include "host/filter_api.h"
#include "testkit/exact_frames.h"
#include "testkit/module_reference.h"
#include "tool_runner.h"

namespace {

using fftfilter_tests::RunTool;
using fftfilter_tests::ScratchFolder;

// Tells 16-bit pictures from the rest, which count as 8-bit. The result is also passed to the
// colour conversions as the value of full white, so it has to match the depth that Sample reads.
int Maximum(const cv::Mat& picture) { return picture.depth() == CV_16U ? 65535 : 255; }

// Channels follow OpenCV's order: 0 is blue, 1 green, 2 red and 3 alpha; a grey picture has
// channel 0 alone. The int return lets callers subtract two samples without wrapping.
int Sample(const cv::Mat& picture, int row, int column, int channel) {
    // Channels are interleaved within a row: column 2, channel 1 of a three-channel picture is
    // element 7. Going through ptr(row) respects the padding a matrix may have between rows.
    const int index = column * picture.channels() + channel;
    return picture.depth() == CV_16U ? picture.ptr<uint16_t>(row)[index]
                                     : picture.ptr<uint8_t>(row)[index];
}

// Counterpart of Sample with the same indexing. The cast drops high bits, so value must already
// lie within 0 to Maximum(picture).
void SetSample(cv::Mat& picture, int row, int column, int channel, int value) {
    const int index = column * picture.channels() + channel;
    if (picture.depth() == CV_16U) {
        picture.ptr<uint16_t>(row)[index] = static_cast<uint16_t>(value);
    } else {
        picture.ptr<uint8_t>(row)[index] = static_cast<uint8_t>(value);
    }
}

// Rows and columns differ so that a transposition shows.
cv::Mat RandomPicture(int type, unsigned seed, int rows = 12, int columns = 20) {
    cv::Mat picture(rows, columns, type);
    std::mt19937 random(seed);
    // Both ends are inclusive, so the extremes 0 and 255 or 65535 can occur. The generator starts
    // from the caller's seed, which makes a failing picture come back on the next run.
    std::uniform_int_distribution<int> sample(0, CV_MAT_DEPTH(type) == CV_16U ? 65535 : 255);
    for (int row = 0; row < picture.rows; ++row)
        for (int column = 0; column < picture.cols; ++column)
            for (int channel = 0; channel < picture.channels(); ++channel)
                SetSample(picture, row, column, channel, sample(random));
    return picture;
}

// Writes the picture and returns it as decoded again, which is what the
// tool will see (a JPEG changes it).
cv::Mat WritePicture(const std::string& path, const cv::Mat& picture) {
    // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and so
    // cannot be used in a function that returns one.
    EXPECT_TRUE(cv::imwrite(path, picture)) << path;
    // IMREAD_UNCHANGED keeps 16-bit depth, a single grey channel and alpha; the default mode would
    // turn them all into 8-bit BGR.
    return cv::imread(path, cv::IMREAD_UNCHANGED);
}

// Gives the sample the module is expected to receive for one pixel. Channels are handed over as 2,
// 1, 0 because OpenCV stores BGR while the conversion takes red first; alpha is left out.
YcPixel HostPixel(const cv::Mat& input, int r, int c) {
    const int maximum = Maximum(input);
    return input.channels() == 1
               ? colour::HostPixelFromGrey(Sample(input, r, c, 0), maximum)
               : colour::HostPixelFromRgb(
                     {Sample(input, r, c, 2), Sample(input, r, c, 1), Sample(input, r, c, 0)},
                     maximum);
}

// Each output pixel must be the mapping of a luma the rule allows on the
// input's host samples, with the module's colour; alpha passes as it is.
void ExpectModulesResult(const cv::Mat& input, const testkit::ReferenceCase& c,
                         const cv::Mat& output) {
    // Type and size come first, since the loops below index both pictures with the input's
    // dimensions and channel count. A failed ASSERT here leaves only this helper, not the test
    // that called it.
    ASSERT_EQ(output.type(), input.type());
    ASSERT_EQ(output.size(), input.size());
    // Row by row without padding, the layout that index = r * cols + k relies on further down.
    std::vector<int16_t> luma;
    for (int r = 0; r < input.rows; ++r)
        for (int k = 0; k < input.cols; ++k) luma.push_back(HostPixel(input, r, k).luma);
    const testkit::ModuleReference reference(luma, input.cols, input.rows, c);
    // The pixel comparison only means something if the reference agrees with the module and
    // promises more than a range, so a case that fails either condition stops here instead of
    // passing on a weak check.
    ASSERT_TRUE(reference.ModuleAgrees());
    ASSERT_FALSE(reference.OnlyRangePromised());
    const bool grey = input.channels() == 1;
    // The spectrum display is expected without colour even when the colour setting is on, so
    // chroma is taken from the input only if colour is on and spectrum is off; otherwise both
    // chroma values are zero.
    const bool keepColour = c.settings.colour && !c.settings.spectrum;
    const int maximum = Maximum(input);
    for (int r = 0; r < input.rows; ++r) {
        for (int k = 0; k < input.cols; ++k) {
            const std::size_t index = std::size_t(r) * input.cols + k;
            const YcPixel colour = keepColour ? HostPixel(input, r, k) : YcPixel{0, 0, 0};
            bool found = false;
            // The rule can admit more than one luma for a pixel. Each candidate is mapped back to
            // picture samples and compared there, so the output needs to match just one of them.
            for (const int16_t allowed : reference.Allowed(index)) {
                const YcPixel pixel{allowed, colour.chroma1, colour.chroma2};
                if (grey) {
                    found = Sample(output, r, k, 0) == colour::GreyFromHostPixel(pixel, maximum);
                } else {
                    // All three channels must come from the same candidate luma; matching blue
                    // with one candidate and red with another does not count.
                    const colour::Rgb rgb = colour::RgbFromHostPixel(pixel, maximum);
                    found = Sample(output, r, k, 0) == rgb.blue &&
                            Sample(output, r, k, 1) == rgb.green &&
                            Sample(output, r, k, 2) == rgb.red;
                }
                // Without this break a later candidate that does not match would set found back to
                // false.
                if (found) break;
            }
            ASSERT_TRUE(found) << "row " << r << " column " << k << ": not the module's (luma "
                               << reference.Sample(index) << ")";
            // Alpha is compared exactly with the input, whatever the mode, as the filter works on
            // luma alone.
            if (input.channels() == 4) {
                ASSERT_EQ(Sample(output, r, k, 3), Sample(input, r, k, 3));
            }
        }
    }
}

// Compares every channel, alpha included, with the tolerance itself still accepted. ASSERT stops
// at the first sample that is off, so a wrong picture gives one message rather than thousands.
void ExpectSamplesNear(const cv::Mat& actual, const cv::Mat& expected, int tolerance) {
    ASSERT_EQ(actual.type(), expected.type());
    ASSERT_EQ(actual.size(), expected.size());
    for (int r = 0; r < actual.rows; ++r)
        for (int c = 0; c < actual.cols; ++c)
            for (int k = 0; k < actual.channels(); ++k)
                ASSERT_LE(std::abs(Sample(actual, r, c, k) - Sample(expected, r, c, k)), tolerance)
                    << "row " << r << " column " << c << " channel " << k;
}

// One run described twice: arguments go to the tool, settings to the reference. The two must say
// the same thing, or the test compares different filters.
struct ModeCase {
    const char* mode;
    int type;
    const char* inputName;
    const char* outputName;
    std::vector<std::string> arguments;
    testkit::CaseSettings settings;
    const char* note = "";  // on stderr, where the run has something to say
};

// This must stay above kModeCases: the table calls WithBand while it is being initialised, and
// objects in one source file are initialised in the order of their definitions.
const std::vector<std::string> kBand = {"-x", "3", "-y", "2", "--width", "2", "--heigth", "1"};
// Takes its list by value and returns the extended copy, so table rows can call it in place and
// kBand stays unchanged.
std::vector<std::string> WithBand(std::vector<std::string> arguments) {
    arguments.insert(arguments.end(), kBand.begin(), kBand.end());
    return arguments;
}

// Every mode, on grey pictures of 8 and 16 bits in several formats, and on
// colour with and without its colour samples.
const ModeCase kModeCases[] = {
    {"defaults", CV_8UC1, "in.png", "out.png", {}, {}},
    {"defaults", CV_16UC1, "in.tif", "out.tif", {}, {}},
    {"lowpass",
     CV_8UC1,
     "in.pgm",
     "out.png",
     WithBand({"--lowpass"}),
     {.x = 3, .y = 2, .width = 2, .heigth = 1, .lowPass = true}},
    {"highpass",
     CV_16UC1,
     "in.png",
     "out.png",
     {"--highpass", "-x", "0", "-y", "0", "--width", "5", "--height", "4"},
     {.x = 0, .y = 0, .width = 5, .heigth = 4, .highPass = true}},
    {"highpass, empty band",
     CV_8UC1,
     "in.png",
     "out.png",
     {"--highpass", "--width", "-3"},
     {.width = -3, .highPass = true},
     "HighPass keeps nothing: the output is black"},
    {"lowpass and highpass",
     CV_16UC1,
     "in.tif",
     "out.pgm",
     WithBand({"--lowpass", "--highpass"}),
     {.x = 3, .y = 2, .width = 2, .heigth = 1, .lowPass = true, .highPass = true}},
    {"spectrum", CV_8UC1, "in.png", "out.bmp", {"--spectrum"}, {.spectrum = true}},
    {"spectrum, band shown",
     CV_8UC1,
     "in.jpg",
     "out.png",
     WithBand({"--spectrum", "--highpass"}),
     {.x = 3, .y = 2, .width = 2, .heigth = 1, .spectrum = true, .highPass = true}},
    {"spectrum, band blanked",
     CV_16UC1,
     "in.png",
     "out.tiff",
     WithBand({"--spectrum", "--lowpass"}),
     {.x = 3, .y = 2, .width = 2, .heigth = 1, .spectrum = true, .lowPass = true}},
    {"colour off", CV_8UC3, "in.png", "out.png", {"--no-colour"}, {.colour = false}},
    {"lowpass, colour and alpha",
     CV_16UC4,
     "in.png",
     "out.png",
     WithBand({"--lowpass"}),
     {.x = 3, .y = 2, .width = 2, .heigth = 1, .lowPass = true}},
};

// gtest finds this by argument-dependent lookup and shows the mode's name in failure messages;
// without it the struct would be printed as raw bytes.
void PrintTo(const ModeCase& c, std::ostream* out) { *out << c.mode; }

class PictureModes : public testing::TestWithParam<ModeCase> {};

// Writes a random picture, runs the tool on it and holds the decoded output against the reference
// built from the same decoded input.
TEST_P(PictureModes, GiveTheModulesOwnResult) {
    const ModeCase& c = GetParam();
    ScratchFolder folder;
    const cv::Mat input = WritePicture(folder / c.inputName, RandomPicture(c.type, 7));
    // Guards against a format that changes depth or channel count on the way to disk, in which
    // case the row would no longer test the type it names.
    ASSERT_EQ(input.type(), c.type);
    std::vector<std::string> arguments = {folder / c.inputName, folder / c.outputName};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const fftfilter_tests::ToolRun run = RunTool(arguments);
    ASSERT_EQ(run.status, 0) << run.err;
    // A run without a note must leave stderr empty, so an unexpected warning fails the test; a
    // note only has to appear somewhere in the text.
    if (*c.note == '\0') {
        EXPECT_EQ(run.err, "");
    } else {
        EXPECT_THAT(run.err, testing::HasSubstr(c.note));
    }

    const cv::Mat output = cv::imread(folder / c.outputName, cv::IMREAD_UNCHANGED);
    ExpectModulesResult(input, testkit::ReferenceCase{c.settings}, output);
}

INSTANTIATE_TEST_SUITE_P(Tool, PictureModes, testing::ValuesIn(kModeCases),
                         [](const testing::TestParamInfo<ModeCase>& info) {
                             // Test names must be unique and hold only letters, digits and
                             // underscores. The index separates the two rows called "defaults";
                             // the fifth row, "highpass, empty band", becomes
                             // 4_highpass__empty_band.
                             std::string name = std::to_string(info.index) + "_" + info.param.mode;
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name;
                         });

// With the filter's switches off the module returns the luma, at worst one
// step low where the transforms land a hair below an integer: each channel
// then comes back within one level. Alpha is not the module's and passes as is.
TEST(PictureColour, ComesBackWithinOneLevelWithTheFilterOff) {
    for (const int type : {CV_8UC3, CV_8UC4}) {
        ScratchFolder folder;
        const cv::Mat input = WritePicture(folder / "in.png", RandomPicture(type, 11));
        const fftfilter_tests::ToolRun run = RunTool({folder / "in.png", folder / "out.png"});
        ASSERT_EQ(run.status, 0) << run.err;
        const cv::Mat output = cv::imread(folder / "out.png", cv::IMREAD_UNCHANGED);
        // The tolerance covers alpha as well, so an alpha value off by one would pass here; the
        // exact comparison below closes that gap.
        ExpectSamplesNear(output, input, 1);
        if (type == CV_8UC4) {
            cv::Mat inputAlpha, outputAlpha;
            cv::extractChannel(input, inputAlpha, 3);
            cv::extractChannel(output, outputAlpha, 3);
            // The comparison gives a mask that is nonzero where the planes differ. countNonZero
            // accepts a single channel only, hence the extraction first.
            EXPECT_EQ(cv::countNonZero(inputAlpha != outputAlpha), 0);
        }
    }
}

// FFT_FILTER_THREADS forces a picture's thread count: the output is the same
// at every count; a value that is not a positive integer gets one line and
// the default count.
TEST(PictureThreads, ForcedCountsGiveTheSameOutput) {
    ScratchFolder folder;
    cv::Mat picture(120, 160, CV_16UC1);
    // The contents don't matter to the expectations: every run reads the same file, and outputs
    // are compared only with each other.
    cv::randu(picture, 0, 65535);
    ASSERT_TRUE(cv::imwrite(folder / "in.png", picture));
    auto run = [&](const std::vector<std::string>& environment, const std::string& out) {
        return RunTool({folder / "in.png", folder / out, "--lowpass", "--mirror", "-x", "20", "-y",
                        "9", "--width", "4", "--heigth", "3"},
                       environment);
    };
    // Reads the whole encoded file, so the comparison covers the file's bytes and not just the
    // decoded pixels.
    auto bytes = [&](const std::string& name) {
        std::ifstream file(folder / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), {});
    };
    ASSERT_EQ(run({}, "default.png").status, 0);
    // From a single thread to 5000, far more than the picture's 120 rows, so counts with less than
    // a row per thread are covered too.
    for (const char* value : {"1", "3", "16", "5000"}) {
        const fftfilter_tests::ToolRun forced =
            run({std::string("FFT_FILTER_THREADS=") + value}, "forced.png");
        // forced.png is overwritten on each pass. If a run failed, the file of the previous pass
        // could still be there and compare equal, so the status has to be checked as well.
        EXPECT_EQ(forced.status, 0) << value;
        EXPECT_EQ(forced.err, "") << value;
        // EXPECT_TRUE on the comparison instead of EXPECT_EQ keeps two binary files out of the
        // failure message.
        EXPECT_TRUE(bytes("forced.png") == bytes("default.png")) << value;
    }
    // "3x" and " 4" would get through a lenient parser that skips leading blanks or stops at the
    // first non-digit; the whole value has to be a number. "0" and "-2" are numbers but not
    // positive.
    for (const char* value : {"abc", "0", "-2", "3x", " 4"}) {
        const fftfilter_tests::ToolRun wrong =
            run({std::string("FFT_FILTER_THREADS=") + value}, "wrong.png");
        EXPECT_EQ(wrong.status, 0) << value;
        // Equality, not a substring: the value is quoted back unchanged, and nothing else may be
        // on stderr.
        EXPECT_EQ(wrong.err, std::string("fftfilter: FFT_FILTER_THREADS=\"") + value +
                                 "\" is not a positive integer; the default thread count is "
                                 "used\n");
        EXPECT_TRUE(bytes("wrong.png") == bytes("default.png")) << value;
    }
}

// The whole chain against the mapping's definition rather than colour/'s
// conversion, which the tool and ExpectModulesResult share: on a 4 x 4 picture the
// filter switched off returns the luma as it is, and HighPass over the whole
// frame is an integer division. A grey sample maps as a full-range plane.
struct ExactCase {
    int type;
    bool highPass;
    bool colour;
};

TEST(PictureExactFrames, FollowTheMappingsDefinition) {
    namespace exact = testkit::exact_frames;
    const ExactCase cases[] = {{CV_8UC3, false, true}, {CV_8UC3, true, true},
                               {CV_8UC3, true, false}, {CV_16UC1, false, true},
                               {CV_16UC1, true, true}, {CV_8UC1, true, true}};
    for (const ExactCase& c : cases) {
        SCOPED_TRACE(std::string(c.highPass ? "highpass" : "filter off") +
                     (c.colour ? "" : ", no colour") + ", channels " +
                     std::to_string(CV_MAT_CN(c.type)));
        ScratchFolder folder;
        const cv::Mat input = WritePicture(folder / "in.png", RandomPicture(c.type, 13, 4, 4));
        std::vector<std::string> arguments = {folder / "in.png", folder / "out.png",
                                              c.colour ? "--colour" : "--no-colour"};
        // On the 4 x 4 picture a centre of 2 with a half-size of 2 covers bins 2 - 2 = 0 to 2 + 2
        // - 1 = 3 on both axes, so the band is the whole frame.
        if (c.highPass) {
            for (const char* option :
                 {"--highpass", "-x", "2", "-y", "2", "--width", "2", "--heigth", "2"}) {
                arguments.push_back(option);
            }
        }
        const fftfilter_tests::ToolRun run = RunTool(arguments);
        ASSERT_EQ(run.status, 0) << run.err;
        const cv::Mat output = cv::imread(folder / "out.png", cv::IMREAD_UNCHANGED);
        ASSERT_EQ(output.type(), c.type);

        const int maximum = Maximum(input);
        // The plane's bit depth follows from the maximum, and true marks it as full range. Only
        // grey pictures use it; colour goes through the RGB functions.
        const exact::Plane grey{maximum == 255 ? 8 : 16, true};
        std::vector<YcPixel> host;
        std::vector<int32_t> luma;
        for (int r = 0; r < 4; ++r) {
            for (int col = 0; col < 4; ++col) {
                host.push_back(
                    input.channels() == 1
                        ? YcPixel{exact::HostLumaOfPlane(Sample(input, r, col, 0), grey), 0, 0}
                        : exact::HostPixelOfRgb(Sample(input, r, col, 2), Sample(input, r, col, 1),
                                                Sample(input, r, col, 0), maximum));
                luma.push_back(host.back().luma);
            }
        }
        // With the filter off the expected luma is the input's own, so the list is left as it is.
        if (c.highPass) luma = exact::HighPassOfWholeFrame(luma);
        for (int i = 0; i < 16; ++i) {
            const int r = i / 4, col = i % 4;
            if (input.channels() == 1) {
                EXPECT_TRUE(exact::StoresAs(Sample(output, r, col, 0),
                                            exact::PlaneValueOfHostLuma(luma[i], grey), maximum))
                    << "pixel " << i << ": " << Sample(output, r, col, 0);
                continue;
            }
            // The filter replaces luma only: chroma comes from the input pixel, or is zero under
            // --no-colour. The luma cast is explicit because braces refuse to narrow an int32_t.
            const YcPixel filtered{int16_t(luma[i]), c.colour ? host[i].chroma1 : int16_t(0),
                                   c.colour ? host[i].chroma2 : int16_t(0)};
            const exact::RgbValues rgb = exact::RgbOfHostPixel(filtered, maximum);
            // One expectation for all three channels, so a wrong pixel is reported once with its
            // red, green and blue together.
            EXPECT_TRUE(exact::StoresAs(Sample(output, r, col, 2), rgb.red, maximum) &&
                        exact::StoresAs(Sample(output, r, col, 1), rgb.green, maximum) &&
                        exact::StoresAs(Sample(output, r, col, 0), rgb.blue, maximum))
                << "pixel " << i << ": " << Sample(output, r, col, 2) << ", "
                << Sample(output, r, col, 1) << ", " << Sample(output, r, col, 0);
        }
    }
}

}  // namespace

namespace {

// --view with --spectrum: a colour grating's two peaks at the centred
// place (the zero frequency at W / 2, H / 2), the band's outline in colour
// around the bins it covers; without --spectrum it changes nothing.
TEST(PictureView, CentresTheSpectrumAndOutlinesTheBand) {
    ScratchFolder folder;
    constexpr int kColumns = 64, kRows = 48;
    cv::Mat picture(kRows, kColumns, CV_8UC3);
    for (int row = 0; row < kRows; ++row) {
        for (int column = 0; column < kColumns; ++column) {
            // Five periods across the width and three down the height, so the energy sits at
            // frequency (5, 3) and its mirror (-5, -3).
            const double phase =
                2 * 3.14159265358979 * (5.0 * column / kColumns + 3.0 * row / kRows);
            // Values run from 28 to 228. Staying inside 0 to 255 avoids clipping, which would add
            // harmonics and further peaks.
            const auto grey = static_cast<uint8_t>(std::lround(128 + 100 * std::cos(phase)));
            picture.at<cv::Vec3b>(row, column) = cv::Vec3b(grey, grey, grey);
        }
    }
    ASSERT_TRUE(cv::imwrite(folder / "in.png", picture));
    // The band lies clear of the grating's peak at (5, 3), so low-pass does not blank the peak the
    // test looks for.
    const std::vector<std::string> band = {"--lowpass", "-x", "12",       "-y", "5",
                                           "--width",   "2",  "--heigth", "1"};
    auto run = [&](std::vector<std::string> arguments, const std::string& out) {
        arguments.insert(arguments.begin(), {folder / "in.png", folder / out});
        arguments.insert(arguments.end(), band.begin(), band.end());
        EXPECT_EQ(RunTool(arguments).status, 0) << out;
        return cv::imread(folder / out, cv::IMREAD_UNCHANGED);
    };
    const cv::Mat view = run({"--spectrum", "--view"}, "view.png");
    ASSERT_EQ(view.type(), CV_8UC3);
    // Takes column then row, while at() takes row then column. Equal channels mean no outline
    // colour; black counts as grey too.
    const auto grey = [&](int u, int v) {
        const cv::Vec3b pixel = view.at<cv::Vec3b>(v, u);
        return pixel[0] == pixel[1] && pixel[1] == pixel[2];
    };
    for (const int sign : {1, -1}) {
        // With the centre at column 32, row 24, the peaks are expected at column 37, row 27 and at
        // column 27, row 21.
        const cv::Vec3b peak = view.at<cv::Vec3b>(kRows / 2 + sign * 3, kColumns / 2 + sign * 5);
        EXPECT_GT(peak[1], 150) << sign;
    }
    // With the zero frequency in the corner the peak would be at column 5, row 3; a bright pixel
    // there would mean the view was not centred.
    EXPECT_LT(view.at<cv::Vec3b>(3, 5)[1], 100) << "the module's display has the peak here";
    // The band covers columns 10..13 and rows 4..5; its outline one bin out.
    EXPECT_FALSE(grey(kColumns / 2 + 9, kRows / 2 + 5));
    // Counted from the centre, columns 12 - 2 = 10 to 12 + 2 - 1 = 13 are covered, so 9 and 14
    // carry the outline, while column 11 in the next check is inside and must stay uncoloured.
    EXPECT_FALSE(grey(kColumns / 2 + 14, kRows / 2 + 4));
    EXPECT_TRUE(grey(kColumns / 2 + 11, kRows / 2 + 4));
    const cv::Mat filtered = run({}, "filtered.png");
    const cv::Mat viewed = run({"--view"}, "viewed.png");
    // NORM_INF is the largest difference of any sample, so zero means the two decoded pictures are
    // identical.
    EXPECT_EQ(cv::norm(filtered, viewed, cv::NORM_INF), 0.0);
}

}  // namespace
