// SPDX-License-Identifier: GPL-2.0-or-later
// fftfilter --hum on clips made here: a sample photograph zoomed and panned
// (or held still, faded, or panned with stripes of its own), with drifting
// bars added to its luma, stored losslessly. What is left of the bars and
// what the picture lost are measured against the clean clip.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "tool_runner.h"

namespace {

using fftfilter_tests::Ffmpeg;
using fftfilter_tests::RunTool;
using fftfilter_tests::ScratchFolder;
using testing::HasSubstr;

constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr double kTwoPi = 6.283185307179586;

struct Bar {
    bool rows;         // bands along the rows (a wave down the frame)
    double cycles;     // a frame's height (or width) holds so many
    double drift;      // cycles a frame
    double amplitude;  // 8-bit levels
};

struct Scene {
    const char* name;
    int frames;
    double zoom;        // the scale at the last frame (1 at the first)
    double panX, panY;  // source pixels the view moves over the clip
    double stripes;     // levels of stripes in the photograph itself (they move with it)
    double fadeTo;      // brightness at the last frame
    std::vector<Bar> bars;
    bool x264 = false;  // lossless H.264 in and out instead of FFV1
};

using Frames = std::vector<std::vector<uint8_t>>;  // luma planes

cv::Mat Photograph(double stripes) {
    cv::Mat grey =
        cv::imread(std::string(FFT_SAMPLES_DIR) + "/astronaut.png", cv::IMREAD_GRAYSCALE);
    cv::Mat picture;
    grey.convertTo(picture, CV_64F);
    for (int y = 0; y < picture.rows; ++y) {
        for (int x = 0; x < picture.cols; ++x) {
            picture.at<double>(y, x) += stripes * std::cos(kTwoPi * y / 50.0);
        }
    }
    return picture;
}

// Frame t of the scene, before rounding, in studio range (16..235).
cv::Mat Render(const Scene& scene, const cv::Mat& photo, int t) {
    const double progress = scene.frames > 1 ? double(t) / (scene.frames - 1) : 0.0;
    const double scale = 1.0 + (scene.zoom - 1.0) * progress;
    const double step = 1.25 / scale;  // source pixels a frame pixel
    const double cx = 256 + scene.panX * (progress - 0.5);
    const double cy = 256 + scene.panY * (progress - 0.5);
    const cv::Matx23d map(step, 0, cx - kWidth / 2.0 * step, 0, step, cy - kHeight / 2.0 * step);
    cv::Mat frame;
    cv::warpAffine(photo, frame, cv::Mat(map), cv::Size(kWidth, kHeight),
                   cv::INTER_CUBIC | cv::WARP_INVERSE_MAP, cv::BORDER_REFLECT);
    const double fade = 1.0 + (scene.fadeTo - 1.0) * progress;
    return 16.0 + frame * (fade * 219.0 / 255.0);
}

double BarsAt(const Scene& scene, int t, int x, int y) {
    double sum = 0;
    for (const Bar& bar : scene.bars) {
        const double position = bar.rows ? double(y) / kHeight : double(x) / kWidth;
        sum += bar.amplitude * std::cos(kTwoPi * (bar.cycles * position + bar.drift * t) + 0.7);
    }
    return sum;
}

uint8_t Rounded(double value) {
    return static_cast<uint8_t>(std::clamp(std::lround(value), 0L, 255L));
}

// Writes the scene with its bars as a lossless clip; returns its clean luma.
Frames WriteScene(const Scene& scene, const std::string& clip, const std::string& raw) {
    const cv::Mat photo = Photograph(scene.stripes);
    Frames clean;
    std::ofstream out(raw, std::ios::binary);
    const std::vector<char> chroma(kWidth * kHeight / 2, char(128));
    for (int t = 0; t < scene.frames; ++t) {
        const cv::Mat frame = Render(scene, photo, t);
        std::vector<uint8_t> luma(kWidth * kHeight), barred(kWidth * kHeight);
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                const double value = frame.at<double>(y, x);
                luma[y * kWidth + x] = Rounded(value);
                barred[y * kWidth + x] = Rounded(value + BarsAt(scene, t, x, y));
            }
        }
        out.write(reinterpret_cast<const char*>(barred.data()), std::streamsize(barred.size()));
        out.write(chroma.data(), std::streamsize(chroma.size()));
        clean.push_back(std::move(luma));
    }
    out.close();
    std::vector<std::string> arguments = {"-f",      "rawvideo", "-pix_fmt", "yuv420p", "-s",
                                          "320x240", "-r",       "25",       "-i",      raw};
    const std::vector<std::string> codec =
        scene.x264 ? std::vector<std::string>{"-c:v", "libx264", "-qp", "0"}
                   : std::vector<std::string>{"-c:v", "ffv1"};
    arguments.insert(arguments.end(), codec.begin(), codec.end());
    arguments.push_back(clip);
    Ffmpeg(arguments);
    return clean;
}

Frames ReadLuma(const std::string& clip, const std::string& raw) {
    Ffmpeg({"-i", clip, "-f", "rawvideo", "-pix_fmt", "yuv420p", raw});
    std::ifstream in(raw, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
    const std::size_t frameBytes = kWidth * kHeight * 3 / 2;
    Frames frames;
    for (std::size_t at = 0; at + frameBytes <= bytes.size(); at += frameBytes) {
        frames.emplace_back(bytes.begin() + std::ptrdiff_t(at),
                            bytes.begin() + std::ptrdiff_t(at + kWidth * kHeight));
    }
    return frames;
}

// Mean over the frames of each frame's luma PSNR (100 dB where equal).
double MeanPsnr(const Frames& a, const Frames& b) {
    EXPECT_EQ(a.size(), b.size());
    double sum = 0;
    const std::size_t frames = std::min(a.size(), b.size());
    for (std::size_t t = 0; t < frames; ++t) {
        double squares = 0;
        for (std::size_t i = 0; i < a[t].size(); ++i) {
            const double difference = double(a[t][i]) - double(b[t][i]);
            squares += difference * difference;
        }
        const double mse = squares / double(a[t].size());
        sum += mse > 0 ? 10.0 * std::log10(255.0 * 255.0 / mse) : 100.0;
    }
    return frames > 0 ? sum / double(frames) : 0.0;
}

void PrintTo(const Scene& scene, std::ostream* out) { *out << scene.name; }

class HumClips : public testing::TestWithParam<Scene> {};

// Bars drifting over a zooming, panning photograph come out; without bars
// the frames stay as they are.
TEST_P(HumClips, RemovesDriftingBarsAndLeavesThePicture) {
    const Scene& scene = GetParam();
    ScratchFolder folder;
    const Frames clean = WriteScene(scene, folder / "in.mkv", folder / "in.yuv");
    const std::vector<std::string> codec =
        scene.x264 ? std::vector<std::string>{"--codec", "libx264", "--crf", "0"}
                   : std::vector<std::string>{"--codec", "ffv1"};
    std::vector<std::string> arguments = {folder / "in.mkv", folder / "out.mkv", "--hum", "-q"};
    arguments.insert(arguments.end(), codec.begin(), codec.end());
    const fftfilter_tests::ToolRun run = RunTool(arguments);
    ASSERT_EQ(run.status, 0) << run.err;
    const double before = MeanPsnr(ReadLuma(folder / "in.mkv", folder / "a.yuv"), clean);
    const double after = MeanPsnr(ReadLuma(folder / "out.mkv", folder / "b.yuv"), clean);
    RecordProperty("psnr_before", std::to_string(before));
    RecordProperty("psnr_after", std::to_string(after));
    std::printf("%s: %.2f dB in, %.2f dB out\n%s", scene.name, before, after, run.err.c_str());
    if (scene.bars.empty()) {
        // Untouched: the frames of the plain run, which follow the rounding rule.
        EXPECT_THAT(run.err, HasSubstr("no bars found"));
        EXPECT_GE(after, 50.0);
        ASSERT_EQ(
            RunTool({folder / "in.mkv", folder / "plain.mkv", "--codec", "ffv1", "-q"}).status, 0);
        EXPECT_TRUE(ReadLuma(folder / "out.mkv", folder / "b.yuv") ==
                    ReadLuma(folder / "plain.mkv", folder / "c.yuv"));
    } else {
        EXPECT_NEAR(before, 30.0, 1.5);
        EXPECT_GE(after, 45.0);
        EXPECT_THAT(run.err, HasSubstr(std::to_string(scene.bars.size()) + " bars found"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Tool, HumClips,
    testing::Values(Scene{"hum_and_rolling_bars",
                          96,
                          1.3,
                          60,
                          40,
                          0,
                          1,
                          {{true, 1.5, 0.03, 10}, {true, 10.3, -0.06, 7}}},
                    Scene{"lossless_h264",
                          96,
                          1.3,
                          60,
                          40,
                          0,
                          1,
                          {{true, 1.5, 0.03, 10}, {true, 10.3, -0.06, 7}},
                          true},
                    Scene{"vertical_bars",
                          96,
                          1.3,
                          60,
                          40,
                          0,
                          1,
                          {{false, 1.2, -0.04, 11}, {true, 9.6, 0.05, 6}}},
                    // Nothing else moves: the bars' drift is not the picture's motion.
                    Scene{"still_with_bars",
                          64,
                          1.0,
                          0,
                          0,
                          0,
                          1,
                          {{true, 1.5, 0.03, 10}, {true, 10.3, -0.06, 7}}},
                    Scene{"zoom_and_pan_clean", 96, 1.3, 60, 40, 0, 1, {}},
                    Scene{"still", 48, 1.0, 0, 0, 0, 1, {}},
                    Scene{"pan_over_stripes", 96, 1.0, 0, 144, 25, 1, {}},
                    Scene{"fade", 64, 1.0, 0, 0, 0, 0.3, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Too few frames to see a drift, and pictures, are said so.
TEST(Hum, SaysWhyItCannotWork) {
    ScratchFolder folder;
    WriteScene(Scene{"short", 10, 1.0, 0, 0, 0, 1, {{true, 1.5, 0.05, 10}}}, folder / "in.mkv",
               folder / "in.yuv");
    const fftfilter_tests::ToolRun run =
        RunTool({folder / "in.mkv", folder / "out.mkv", "--hum", "--codec", "ffv1", "-q"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_THAT(run.err, HasSubstr("no bars found over 10 frames: the clip has 10 frames; bars are "
                                   "told from the picture by their drift over 24 frames or more"));
    // The peak finder says what it leaves to --hum.
    const fftfilter_tests::ToolRun peaks = RunTool({"--peaks", folder / "in.mkv"});
    EXPECT_EQ(peaks.status, 0) << peaks.err;
    EXPECT_THAT(peaks.out, HasSubstr("Not searched: the zone within 6 bins of the zero frequency"));
    EXPECT_THAT(peaks.out, HasSubstr("fftfilter --hum INPUT OUTPUT"));
    const fftfilter_tests::ToolRun json = RunTool({"--peaks", folder / "in.mkv", "--json"});
    EXPECT_THAT(json.out, HasSubstr("\"unsearched_near_zero_bins\": 6"));
    const fftfilter_tests::ToolRun picture =
        RunTool({std::string(FFT_SAMPLES_DIR) + "/camera.png", folder / "out.png", "--hum"});
    EXPECT_EQ(picture.status, 2);
    EXPECT_THAT(picture.err, HasSubstr("--hum: fits bars over a video's frames"));
    EXPECT_FALSE(std::filesystem::exists(folder / "out.png"));
}

}  // namespace
