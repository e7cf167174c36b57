// Videos through the tool: frame count, size and rate survive every
// container, the codec is the container's or --fourcc's, and Ctrl-C
// leaves nothing behind.
#include <chrono>
#include <csignal>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <opencv2/videoio.hpp>

#include "tool_runner.h"

namespace {

using tool_test::RunTool;
using tool_test::ScratchFolder;

using tool_test::kVideoRate;
using tool_test::kVideoSize;
using tool_test::WriteVideo;

struct VideoFacts {
    int frames = 0;
    cv::Size size;
    double rate = 0;
    std::string fourcc;
};

VideoFacts ReadVideo(const std::string& path) {
    cv::VideoCapture capture(path, cv::CAP_FFMPEG);
    VideoFacts facts;
    facts.rate = capture.get(cv::CAP_PROP_FPS);
    const int code = static_cast<int>(capture.get(cv::CAP_PROP_FOURCC));
    for (int shift = 0; shift < 32; shift += 8) facts.fourcc += static_cast<char>((code >> shift) & 0xFF);
    cv::Mat frame;
    while (capture.read(frame)) {
        ++facts.frames;
        facts.size = frame.size();
    }
    return facts;
}

struct ContainerCase {
    const char* output;
    std::vector<std::string> arguments;
    const char* fourcc;  // as the decoder reports it
};

void PrintTo(const ContainerCase& c, std::ostream* out) { *out << c.output; }

class VideoContainers : public testing::TestWithParam<ContainerCase> {};

TEST_P(VideoContainers, KeepFrameCountSizeAndRate) {
    const ContainerCase& c = GetParam();
    ScratchFolder folder;
    WriteVideo(folder / "in.avi", 6);
    std::vector<std::string> arguments = {folder / "in.avi", folder / c.output, "--lowpass"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const tool_test::ToolRun run = RunTool(arguments);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");  // no progress line when stderr is not a terminal
    const VideoFacts facts = ReadVideo(folder / c.output);
    EXPECT_EQ(facts.frames, 6);
    EXPECT_EQ(facts.size, kVideoSize);
    EXPECT_DOUBLE_EQ(facts.rate, kVideoRate);
    EXPECT_EQ(facts.fourcc, c.fourcc);
    EXPECT_EQ(folder.Entries(), (std::set<std::string>{"in.avi", c.output}));
}

INSTANTIATE_TEST_SUITE_P(Tool, VideoContainers,
                         testing::Values(ContainerCase{"out.avi", {}, "MJPG"},
                                         ContainerCase{"out.mp4", {}, "mp4v"},
                                         ContainerCase{"out.mkv", {}, "FFV1"},
                                         ContainerCase{"out.avi", {"--fourcc", "XVID"}, "XVID"}),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

// The stub module takes 30 ms a frame, so the run is still going when the
// signal comes; it must stop, remove its temporary file and report it.
TEST(VideoInterrupt, StopsAndLeavesNoOutput) {
    ScratchFolder folder;
    WriteVideo(folder / "in.avi", 200);
    const pid_t tool = tool_test::StartTool({folder / "in.avi", folder / "out.avi"},
                                            {"FFT_MODULE=" STUB_MODULE_PATH, "FFT_STUB=slow"});
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (folder.Entries().size() < 2 && std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(folder.Entries().size(), 2u) << "the tool never started its output";
    kill(tool, SIGINT);
    EXPECT_EQ(tool_test::WaitForTool(tool), 130);
    EXPECT_EQ(folder.Entries(), std::set<std::string>{"in.avi"});
}

}  // namespace
