// Each way a run can go wrong: one line on stderr naming the file (or the
// option) and the reason, the exit status of its kind, and no output file.
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include "tool_runner.h"

namespace {

using tool_test::ScratchFolder;
using testing::HasSubstr;
using testing::StartsWith;

constexpr int kUsage = 2, kBadInput = 3, kBadOutput = 4, kRefused = 5, kFailure = 1;

void WritePicture(const std::string& path, int type = CV_8UC1) {
    ASSERT_TRUE(cv::imwrite(path, cv::Mat(12, 20, type, cv::Scalar(1000))));
}

void WriteText(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// What a case prepares in its folder, how it runs the tool, and what the
// tool must say.
struct Invocation {
    std::vector<std::string> arguments;
    std::vector<std::string> environment;
    std::string named;  // the file or option the message must name
};

struct BadCase {
    const char* what;
    std::function<Invocation(const ScratchFolder&)> prepare;
    int status;
    const char* reason;
    bool meaningfulForRoot = true;  // root reads and writes despite permissions
};

const std::string kRefuse = "FFT_STUB=refuse";
const std::string kStub = "FFT_MODULE=" STUB_MODULE_PATH;

// A small picture or video as in.png or in.avi, run to `output` with
// `extra` arguments; the message must name `named` (a file in the folder,
// or an option when it starts with '-').
struct Run {
    std::string input = "in.png";
    std::string output = "out.png";
    std::vector<std::string> extra = {};
    std::string named = "";  // default: the output
    std::vector<std::string> environment = {};
    int type = CV_8UC1;

    Invocation operator()(const ScratchFolder& f) const {
        if (input == "in.avi") {
            tool_test::WriteVideo(f / input, 3);
        } else {
            WritePicture(f / input, type);
        }
        std::vector<std::string> arguments = {f / input, f / output};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        const std::string name = named.empty() ? output : named;
        return Invocation{arguments, environment, name.front() == '-' ? name : f / name};
    }
};

// An input that is not what it should be, named by the message.
Invocation BadInputFile(const ScratchFolder& f, const std::string& name) {
    return Invocation{{f / name, f / "out.png"}, {}, f / name};
}

const BadCase kBadCases[] = {
    {"missing input", [](const auto& f) { return BadInputFile(f, "none.png"); }, kBadInput,
     "No such file or directory"},
    {"input is a folder",
     [](const auto& f) {
         std::filesystem::create_directory(f / "sub");
         return BadInputFile(f, "sub");
     },
     kBadInput, "is a folder"},
    {"unreadable input",
     [](const auto& f) {
         WritePicture(f / "in.png");
         chmod((f / "in.png").c_str(), 0);
         return BadInputFile(f, "in.png");
     },
     kBadInput, "Permission denied", false},
    {"empty input",
     [](const auto& f) {
         WriteText(f / "in.png", "");
         return BadInputFile(f, "in.png");
     },
     kBadInput, "empty"},
    {"text, not a picture",
     [](const auto& f) {
         WriteText(f / "notes.png", "no picture here\n");
         return BadInputFile(f, "notes.png");
     },
     kBadInput, "neither a picture nor a video"},
    {"truncated picture",
     [](const auto& f) {
         WritePicture(f / "in.png");
         std::filesystem::resize_file(f / "in.png", 60);
         return BadInputFile(f, "in.png");
     },
     kBadInput, "cannot decode"},
    {"unknown output extension", Run{.output = "out.xyz"}, kBadOutput,
     "unknown output extension '.xyz'"},
    {"output without extension", Run{.output = "out"}, kBadOutput, "unknown output extension ''"},
    {"picture to a video extension", Run{.output = "out.mp4"}, kBadOutput,
     "give a picture extension"},
    {"video to a picture extension", Run{.input = "in.avi"}, kBadOutput, "give a video extension"},
    {"16 bits into an 8-bit format", Run{.output = "out.jpg", .type = CV_16UC1}, kBadOutput,
     "holds only 8 bits"},
    {"output folder missing", Run{.output = "none/out.png"}, kBadOutput,
     "No such file or directory"},
    {"output folder is a file", Run{.output = "in.png/out.png"}, kBadOutput, "Not a directory"},
    {"output folder read-only",
     [](const auto& f) {
         std::filesystem::create_directory(f / "sub");
         chmod((f / "sub").c_str(), 0555);
         return Run{.output = "sub/out.png"}(f);
     },
     kBadOutput, "Permission denied", false},
    {"unknown codec", Run{.input = "in.avi", .output = "out.avi", .extra = {"--fourcc", "QQQQ"}},
     kBadOutput, "cannot encode video with codec QQQQ"},
    {"value beyond int32", Run{.extra = {"-x", "2147483648"}, .named = "-x"}, kUsage,
     "'2147483648' is not an int32 (-2147483648..2147483647)"},
    {"value below int32", Run{.extra = {"--height", "-2147483649"}, .named = "--heigth"}, kUsage,
     "is not an int32"},
    {"value not a number", Run{.extra = {"--width", "1.5"}, .named = "--width"}, kUsage,
     "'1.5' is not an int32"},
    {"no output named",
     [](const auto& f) {
         WritePicture(f / "in.png");
         return Invocation{{f / "in.png"}, {}, "OUTPUT"};
     },
     kUsage, "required"},
    {"bad codec name",
     Run{.input = "in.avi", .output = "out.avi", .extra = {"--fourcc", "XV"}, .named = "--fourcc"},
     kUsage, "not four characters"},
    {"module missing",
     [](const auto& f) {
         Invocation invocation = Run{.named = "none.so"}(f);
         invocation.environment = {"FFT_MODULE=" + f / "none.so"};
         return invocation;
     },
     kFailure, "cannot load the module"},
    {"picture frame refused", Run{.named = "in.png", .environment = {kStub, kRefuse}}, kRefused,
     "the module refused a frame of 20 x 12 pixels"},
    {"video frame refused",
     Run{.input = "in.avi", .output = "out.mkv", .named = "in.avi", .environment = {kStub, kRefuse}},
     kRefused, "frame 1: the module refused"},
};

void PrintTo(const BadCase& c, std::ostream* out) { *out << c.what; }

class BadInput : public testing::TestWithParam<BadCase> {};

TEST_P(BadInput, GivesItsErrorItsStatusAndNoOutput) {
    const BadCase& c = GetParam();
    if (!c.meaningfulForRoot && geteuid() == 0) {
        GTEST_SKIP() << "permissions do not bind root";
    }
    ScratchFolder folder;
    const Invocation invocation = c.prepare(folder);
    const std::set<std::string> before = folder.Entries();
    const tool_test::ToolRun run = tool_test::RunTool(invocation.arguments, invocation.environment);
    EXPECT_EQ(run.status, c.status);
    EXPECT_THAT(run.err, StartsWith("fftfilter: "));
    EXPECT_THAT(run.err, HasSubstr(invocation.named));
    EXPECT_THAT(run.err, HasSubstr(c.reason));
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_EQ(run.err.back(), '\n');
    EXPECT_EQ(folder.Entries(), before);
}

INSTANTIATE_TEST_SUITE_P(Tool, BadInput, testing::ValuesIn(kBadCases),
                         [](const testing::TestParamInfo<BadCase>& info) {
                             std::string name = info.param.what;
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name;
                         });

}  // namespace
