// SPDX-License-Identifier: GPL-2.0-or-later
// What the tool writes into a video beyond its pictures, looked into with
// FFmpeg's own programs: --crf at both ends of each encoder's scale (the
// lossless end decoding to the lossless encoder's frames where the encoder
// is lossless there) and just past them, and each container's time base
// with the frame times it keeps.
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tool_runner.h"

namespace {

using fftfilter_tests::Ffmpeg;
using fftfilter_tests::Ffprobe;
using fftfilter_tests::RunTool;
using fftfilter_tests::ScratchFolder;
using testing::HasSubstr;

// A band that takes out some of the test picture, so that the frames
// carry detail for the encoder.
const std::vector<std::string> kSettings = {"--lowpass", "-x", "5",        "-y", "3",
                                            "--width",   "1",  "--heigth", "1",  "-q"};

fftfilter_tests::ToolRun Filter(const std::string& input, const std::string& output,
                                std::vector<std::string> extra) {
    std::vector<std::string> arguments = {input, output};
    arguments.insert(arguments.end(), kSettings.begin(), kSettings.end());
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return RunTool(arguments);
}

// A program's output by lines, without empty ones and framemd5's comments.
std::vector<std::string> NonEmptyLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        if (!line.empty() && line.front() != '#') lines.push_back(line);
    }
    return lines;
}

// The decoded frames' hashes, in 8-bit 4:2:0.
std::vector<std::string> DecodedFrames(const std::string& path) {
    return NonEmptyLines(Ffmpeg({"-i", path, "-pix_fmt", "yuv420p", "-f", "framemd5", "-"}));
}

// The luma's PSNR of a video against another, in dB averaged over the
// frames (100 for a frame that is equal).
double LumaPsnr(const std::string& path, const std::string& reference) {
    const std::string log = Ffmpeg({"-v", "info", "-i", path, "-i", reference, "-lavfi",
                                    "[0:v][1:v]psnr=stats_file=-", "-f", "null", "-"});
    double sum = 0;
    int frames = 0;
    for (const std::string& line : NonEmptyLines(log)) {
        const std::size_t at = line.find("psnr_y:");
        if (at == std::string::npos) continue;
        const std::string value = line.substr(at + 7, line.find(' ', at) - at - 7);
        sum += value == "inf" ? 100.0 : std::stod(value);
        ++frames;
    }
    EXPECT_GT(frames, 0) << path;
    return frames > 0 ? sum / frames : 0;
}

struct CrfCase {
    const char* encoder;
    const char* output;
    int lowest, highest;
    bool losslessAtLowest;  // at its best quality the encoder codes every sample exactly
};

void PrintTo(const CrfCase& c, std::ostream* out) { *out << c.encoder; }

class CrfScales : public testing::TestWithParam<CrfCase> {};

TEST_P(CrfScales, BothEndsTakenAndOnePastRefused) {
    const CrfCase& c = GetParam();
    ScratchFolder folder;
    Ffmpeg({"-f", "lavfi", "-i", "testsrc=size=48x32:rate=25", "-frames:v", "6", "-pix_fmt",
            "yuv420p", "-c:v", "ffv1", folder / "in.mkv"});
    ASSERT_EQ(Filter(folder / "in.mkv", folder / "exact.mkv", {"--codec", "ffv1"}).status, 0);
    const std::string codec[] = {"--codec", c.encoder};
    auto run = [&](const std::string& crf, const std::string& output) {
        return Filter(folder / "in.mkv", folder / output, {codec[0], codec[1], "--crf=" + crf});
    };
    const std::string range = std::to_string(c.lowest) + ".." + std::to_string(c.highest);
    // Half a step past either end.
    const std::string below = c.lowest == 0 ? "-0.5" : std::to_string(c.lowest - 1) + ".5";
    for (const std::string& past : {below, std::to_string(c.highest) + ".5"}) {
        const fftfilter_tests::ToolRun refused = run(past, "past" + std::string(c.output));
        EXPECT_EQ(refused.status, 2) << past;
        EXPECT_THAT(refused.err, HasSubstr("--crf: " + past + " is outside " + c.encoder +
                                           "'s range " + range + " (lower is better)"));
    }
    const std::string best = std::string("best") + c.output,
                      worst = std::string("worst") + c.output;
    const fftfilter_tests::ToolRun lowest = run(std::to_string(c.lowest), best);
    ASSERT_EQ(lowest.status, 0) << lowest.err;
    const fftfilter_tests::ToolRun highest = run(std::to_string(c.highest), worst);
    ASSERT_EQ(highest.status, 0) << highest.err;
    if (c.losslessAtLowest) {
        EXPECT_EQ(DecodedFrames(folder / best), DecodedFrames(folder / "exact.mkv"));
    }
    // Lower is better, clearly from one end to the other.
    EXPECT_GT(LumaPsnr(folder / best, folder / "exact.mkv"),
              LumaPsnr(folder / worst, folder / "exact.mkv") + 5);
}

INSTANTIATE_TEST_SUITE_P(Tool, CrfScales,
                         testing::Values(CrfCase{"libx264", ".mp4", 0, 51, true},
                                         CrfCase{"libx265", ".mkv", 0, 51, false},
                                         CrfCase{"libvpx-vp9", ".webm", 0, 63, true},
                                         CrfCase{"libvpx", ".webm", 4, 63, false},
                                         CrfCase{"libaom-av1", ".mkv", 0, 63, true}),
                         [](const auto& info) {
                             std::string name = info.param.encoder;
                             for (char& letter : name)
                                 if (letter == '-') letter = '_';
                             return name;
                         });

// The inputs: frames 2 ms off a 25 Hz grid on every third, in MP4 at
// 1/90000 (libx264 keeps them); NTSC's rate in Matroska at 1/1000; 25 Hz in
// MP4 at 1/90000.
enum class Source { kJittered, kNtscMatroska, kPalMp4 };

const char* SourceName(Source source) {
    switch (source) {
        case Source::kJittered:
            return "jittered";
        case Source::kNtscMatroska:
            return "ntsc";
        case Source::kPalMp4:
            return "pal";
    }
    return "";
}

std::string MakeSource(Source source, const ScratchFolder& folder) {
    const std::string rate = source == Source::kNtscMatroska ? "30000/1001" : "25";
    std::vector<std::string> arguments = {
        "-f",        "lavfi", "-i",       "testsrc=size=48x32:rate=" + rate,
        "-frames:v", "12",    "-pix_fmt", "yuv420p"};
    if (source == Source::kJittered) {
        for (const char* argument :
             {"-vf", "settb=1/90000,setpts='(N/25+(N-3*floor(N/3))*0.002)/TB'", "-fps_mode",
              "passthrough", "-enc_time_base", "1/90000"}) {
            arguments.push_back(argument);
        }
    }
    const bool matroska = source == Source::kNtscMatroska;
    for (const char* argument : {"-c:v", matroska ? "ffv1" : "libx264"})
        arguments.push_back(argument);
    if (!matroska) {
        for (const char* argument : {"-video_track_timescale", "90000"})
            arguments.push_back(argument);
    }
    const std::string path = folder / (matroska ? "in.mkv" : "in.mp4");
    arguments.push_back(path);
    Ffmpeg(arguments);
    return path;
}

// "num/den" of a stream entry of the video stream.
std::string StreamEntry(const std::string& path, const std::string& entry) {
    const std::vector<std::string> lines = NonEmptyLines(Ffprobe(
        {"-select_streams", "v:0", "-show_entries", "stream=" + entry, "-of", "csv=p=0", path}));
    return lines.empty() ? "" : lines.front();
}

struct Ratio {
    int64_t num, den;
};

Ratio Parsed(const std::string& text) {
    const std::size_t slash = text.find('/');
    return Ratio{std::stoll(text.substr(0, slash)), std::stoll(text.substr(slash + 1))};
}

std::vector<std::string> PrintedTimes(const std::string& path) {
    std::vector<std::string> times = NonEmptyLines(Ffprobe(
        {"-select_streams", "v:0", "-show_entries", "frame=pts_time", "-of", "csv=p=0", path}));
    for (std::string& time : times) time = time.substr(0, time.find(','));  // side data after it
    return times;
}

// What the container does with the input's timestamps.
enum class Keeps {
    kMilliseconds,  // Matroska: 1/1000, each time to the nearest millisecond
    kEveryTick,     // a time base the input's divides, every time as it was
    kFrameCount,    // AVI: the frame rate's time base, frame i at i of its ticks
    kFrameRate,     // an encoder that takes no such time base: times on the rate's grid
};

struct TimeBaseCase {
    Source source;
    const char* output;
    std::vector<std::string> extra;
    Keeps keeps;
};

void PrintTo(const TimeBaseCase& c, std::ostream* out) { *out << c.output; }

class OutputTimeBases : public testing::TestWithParam<TimeBaseCase> {};

TEST_P(OutputTimeBases, EachContainersTimeBaseAndFrameTimes) {
    const TimeBaseCase& c = GetParam();
    ScratchFolder folder;
    const std::string input = MakeSource(c.source, folder);
    const fftfilter_tests::ToolRun run = Filter(input, folder / c.output, c.extra);
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> before = PrintedTimes(input),
                                   after = PrintedTimes(folder / c.output);
    ASSERT_EQ(before.size(), 12u);
    ASSERT_EQ(after.size(), before.size());
    const Ratio inputBase = Parsed(StreamEntry(input, "time_base"));
    const Ratio rate = Parsed(StreamEntry(input, "r_frame_rate"));
    const Ratio base = Parsed(StreamEntry(folder / c.output, "time_base"));
    if (c.source == Source::kJittered) {
        ASSERT_NE(std::stod(before[3]), 3 / 25.0) << "the input's frames lie on the grid";
    }
    switch (c.keeps) {
        case Keeps::kMilliseconds:
            EXPECT_EQ(base.num, 1);
            EXPECT_EQ(base.den, 1000);
            for (std::size_t i = 0; i < before.size(); ++i) {
                EXPECT_NEAR(std::stod(after[i]), std::stod(before[i]), 0.0005 + 1e-6) << i;
            }
            break;
        case Keeps::kEveryTick:
            EXPECT_EQ(base.num, 1);
            EXPECT_EQ(base.den % inputBase.den, 0) << base.den;
            EXPECT_EQ(after, before);
            break;
        case Keeps::kFrameCount:
        case Keeps::kFrameRate:
            if (c.keeps == Keeps::kFrameCount) {
                EXPECT_EQ(base.num, rate.den);
                EXPECT_EQ(base.den, rate.num);
            } else {
                EXPECT_THAT(run.err,
                            HasSubstr("takes no time base of " + std::to_string(inputBase.num) +
                                      "/" + std::to_string(inputBase.den)));
            }
            for (std::size_t i = 0; i < before.size(); ++i) {
                EXPECT_NEAR(std::stod(after[i]), double(i) * rate.den / rate.num, 1e-6) << i;
            }
            break;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Tool, OutputTimeBases,
    testing::Values(
        TimeBaseCase{Source::kJittered, "out.mkv", {}, Keeps::kMilliseconds},
        TimeBaseCase{Source::kJittered, "out.webm", {}, Keeps::kMilliseconds},
        TimeBaseCase{Source::kJittered, "out.mp4", {}, Keeps::kEveryTick},
        TimeBaseCase{Source::kJittered, "out.mov", {}, Keeps::kEveryTick},
        TimeBaseCase{Source::kJittered, "ffv1.mkv", {"--codec", "ffv1"}, Keeps::kMilliseconds},
        TimeBaseCase{Source::kNtscMatroska, "out.mp4", {}, Keeps::kEveryTick},
        TimeBaseCase{Source::kNtscMatroska, "out.avi", {}, Keeps::kFrameCount},
        TimeBaseCase{Source::kPalMp4, "out.avi", {}, Keeps::kFrameCount},
        TimeBaseCase{Source::kPalMp4, "mpeg4.mp4", {"--codec", "mpeg4"}, Keeps::kFrameRate}),
    [](const auto& info) {
        std::string name = info.param.output;
        for (char& letter : name)
            if (letter == '.') letter = '_';
        return name + "_from_" + SourceName(info.param.source);
    });

}  // namespace
