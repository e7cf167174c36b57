// SPDX-License-Identifier: GPL-2.0-or-later
// Pictures through the tool, against the module's own result on the
// samples the tool hands it: the test drives the module directly through
// hostkit with the mapped input and maps the result back itself.
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include "hostkit/filter_module.h"
#include "hostkit/host_frame.h"
#include "hostkit/sample_mapping.h"
#include "testkit/exact_frames.h"
#include "testkit/module_under_test.h"
#include "tool_runner.h"

namespace {

using fftfilter_tests::RunTool;
using fftfilter_tests::ScratchFolder;

using testkit::Table;

int Maximum(const cv::Mat& picture) { return picture.depth() == CV_16U ? 65535 : 255; }

int Sample(const cv::Mat& picture, int row, int column, int channel) {
    const int index = column * picture.channels() + channel;
    return picture.depth() == CV_16U ? picture.ptr<uint16_t>(row)[index]
                                     : picture.ptr<uint8_t>(row)[index];
}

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
    EXPECT_TRUE(cv::imwrite(path, picture)) << path;
    return cv::imread(path, cv::IMREAD_UNCHANGED);
}

// The module's result on the host samples of `input`, in a frame whose row
// pitch differs from the tool's.
cv::Mat ModuleResult(const cv::Mat& input, const hostkit::HostSettings& settings) {
    FilterTable& table = Table();
    hostkit::HostSettings values = settings;
    values.Attach(table);
    hostkit::HostFrame frame(input.cols, input.rows, input.cols + 3);
    const bool grey = input.channels() == 1;
    const int maximum = Maximum(input);
    for (int r = 0; r < input.rows; ++r)
        for (int c = 0; c < input.cols; ++c)
            frame.source(r, c) =
                grey ? hostkit::HostPixelFromGrey(Sample(input, r, c, 0), maximum)
                     : hostkit::HostPixelFromRgb(
                           {Sample(input, r, c, 2), Sample(input, r, c, 1), Sample(input, r, c, 0)},
                           maximum);
    EXPECT_EQ(frame.Process(table), 1);
    table.shutdown();
    cv::Mat result = input.clone();  // keeps any alpha
    for (int r = 0; r < input.rows; ++r) {
        for (int c = 0; c < input.cols; ++c) {
            if (grey) {
                SetSample(result, r, c, 0, hostkit::GreyFromHostPixel(frame.target(r, c), maximum));
                continue;
            }
            const hostkit::Rgb colour = hostkit::RgbFromHostPixel(frame.target(r, c), maximum);
            SetSample(result, r, c, 0, colour.blue);
            SetSample(result, r, c, 1, colour.green);
            SetSample(result, r, c, 2, colour.red);
        }
    }
    return result;
}

void ExpectSamplesNear(const cv::Mat& actual, const cv::Mat& expected, int tolerance) {
    ASSERT_EQ(actual.type(), expected.type());
    ASSERT_EQ(actual.size(), expected.size());
    for (int r = 0; r < actual.rows; ++r)
        for (int c = 0; c < actual.cols; ++c)
            for (int k = 0; k < actual.channels(); ++k)
                ASSERT_LE(std::abs(Sample(actual, r, c, k) - Sample(expected, r, c, k)), tolerance)
                    << "row " << r << " column " << c << " channel " << k;
}

struct ModeCase {
    const char* mode;
    int type;
    const char* inputName;
    const char* outputName;
    std::vector<std::string> arguments;
    testkit::CaseSettings settings;
    const char* note = "";  // on stderr, where the run has something to say
};

const std::vector<std::string> kBand = {"-x", "3", "-y", "2", "--width", "2", "--heigth", "1"};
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

void PrintTo(const ModeCase& c, std::ostream* out) { *out << c.mode; }

class PictureModes : public testing::TestWithParam<ModeCase> {};

TEST_P(PictureModes, GiveTheModulesOwnResult) {
    const ModeCase& c = GetParam();
    ScratchFolder folder;
    const cv::Mat input = WritePicture(folder / c.inputName, RandomPicture(c.type, 7));
    ASSERT_EQ(input.type(), c.type);
    std::vector<std::string> arguments = {folder / c.inputName, folder / c.outputName};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const fftfilter_tests::ToolRun run = RunTool(arguments);
    ASSERT_EQ(run.status, 0) << run.err;
    if (*c.note == '\0') {
        EXPECT_EQ(run.err, "");
    } else {
        EXPECT_THAT(run.err, testing::HasSubstr(c.note));
    }

    const cv::Mat output = cv::imread(folder / c.outputName, cv::IMREAD_UNCHANGED);
    ExpectSamplesNear(output, ModuleResult(input, testkit::ToHostSettings(c.settings)), 0);
}

INSTANTIATE_TEST_SUITE_P(Tool, PictureModes, testing::ValuesIn(kModeCases),
                         [](const testing::TestParamInfo<ModeCase>& info) {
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
        ExpectSamplesNear(output, input, 1);
        if (type == CV_8UC4) {
            cv::Mat inputAlpha, outputAlpha;
            cv::extractChannel(input, inputAlpha, 3);
            cv::extractChannel(output, outputAlpha, 3);
            EXPECT_EQ(cv::countNonZero(inputAlpha != outputAlpha), 0);
        }
    }
}

// The whole chain against the mapping's definition rather than hostkit's
// conversion, which the tool and ModuleResult share: on a 4 x 4 picture the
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
        if (c.highPass) luma = exact::HighPassOfWholeFrame(luma);
        for (int i = 0; i < 16; ++i) {
            const int r = i / 4, col = i % 4;
            if (input.channels() == 1) {
                EXPECT_TRUE(exact::StoresAs(Sample(output, r, col, 0),
                                            exact::PlaneValueOfHostLuma(luma[i], grey), maximum))
                    << "pixel " << i << ": " << Sample(output, r, col, 0);
                continue;
            }
            const YcPixel filtered{int16_t(luma[i]), c.colour ? host[i].chroma1 : int16_t(0),
                                   c.colour ? host[i].chroma2 : int16_t(0)};
            const exact::RgbValues rgb = exact::RgbOfHostPixel(filtered, maximum);
            EXPECT_TRUE(exact::StoresAs(Sample(output, r, col, 2), rgb.red, maximum) &&
                        exact::StoresAs(Sample(output, r, col, 1), rgb.green, maximum) &&
                        exact::StoresAs(Sample(output, r, col, 0), rgb.blue, maximum))
                << "pixel " << i << ": " << Sample(output, r, col, 2) << ", "
                << Sample(output, r, col, 1) << ", " << Sample(output, r, col, 0);
        }
    }
}

}  // namespace
