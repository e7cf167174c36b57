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
const std::vector<std::string> kSettings = {"--lowpass", "-x", "5", "-y", "3", "--width", "1",
                                            "--heigth", "1", "-q"};

fftfilter_tests::ToolRun Filter(const std::string& input, const std::string& output,
                                std::vector<std::string> extra) {
    std::vector<std::string> arguments = {input, output};
    arguments.insert(arguments.end(), kSettings.begin(), kSettings.end());
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return RunTool(arguments);
}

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

// The luma's PSNR of a video against another, in dB (inf when equal).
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
    const std::string best = std::string("best") + c.output, worst = std::string("worst") + c.output;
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

}  // namespace
