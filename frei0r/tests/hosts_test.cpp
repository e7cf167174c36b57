// SPDX-License-Identifier: GPL-2.0-or-later
// The plug-in in the real hosts Debian ships: FFmpeg's frei0r filter, MLT's
// melt and GStreamer's frei0r elements, each finding it through
// FREI0R_PATH. Pictures and clips are small, so that each host runs for a
// moment only.
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "frei0r/parameters.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Outcome {
    int status = -1;     // the exit status, or -1 when the program did not exit
    std::string output;  // standard output
    std::string errors;  // standard error
};

std::string ReadFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

// Runs the program with these arguments, no shell in between.
Outcome Run(const std::vector<std::string>& arguments, const fs::path& workFolder) {
    const fs::path outputFile = workFolder / "stdout";
    const fs::path errorFile = workFolder / "stderr";
    struct Redirection {
        int descriptor;
        const char* path;
        int flags;
    };
    const Redirection redirections[] = {
        {STDIN_FILENO, "/dev/null", O_RDONLY},
        {STDOUT_FILENO, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC},
        {STDERR_FILENO, errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC},
    };
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (const Redirection& redirection : redirections) {
        posix_spawn_file_actions_addopen(&actions, redirection.descriptor, redirection.path,
                                         redirection.flags, 0644);
    }
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    Outcome outcome;
    pid_t child = 0;
    if (posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        waitpid(child, &status, 0);
        outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    outcome.output = ReadFile(outputFile);
    outcome.errors = ReadFile(errorFile);
    return outcome;
}

class Hosts : public testing::Test {
protected:
    static void SetUpTestSuite() {
        char pattern[] = "/tmp/fft-frei0r-hosts-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        work_ = new fs::path(pattern);
        setenv("FREI0R_PATH", FFT_FREI0R_PLUGIN_DIR, 1);
        // A registry of this run's own: a cached one may predate the plug-in.
        setenv("GST_REGISTRY", (*work_ / "gstreamer-registry.bin").c_str(), 1);
        // A colour picture 128 pixels wide: FFmpeg pads the rows of frames
        // whose width is not a multiple of 16, which frei0r cannot express.
        const Outcome picture =
            Run({FFT_FFMPEG, "-nostdin", "-loglevel", "error", "-y", "-i", FFT_SAMPLE_PICTURE,
                 "-vf", "scale=128:96", "-pix_fmt", "rgb24", Path("picture.png")},
                *work_);
        ASSERT_EQ(picture.status, 0) << picture.errors;
    }
    static void TearDownTestSuite() {
        fs::remove_all(*work_);
        delete work_;
    }

    static std::string Path(const std::string& name) { return (*work_ / name).string(); }
    static Outcome Run(const std::vector<std::string>& arguments, const fs::path& folder) {
        return ::Run(arguments, folder);
    }
    static Outcome Run(const std::vector<std::string>& arguments) { return Run(arguments, *work_); }

    // A picture or clip as raw RGB bytes, through FFmpeg.
    static std::string RawRgb(const std::string& file) {
        const Outcome raw = Run({FFT_FFMPEG, "-nostdin", "-loglevel", "error", "-i", file, "-f",
                                 "rawvideo", "-pix_fmt", "rgb24", "-"});
        EXPECT_EQ(raw.status, 0) << raw.errors;
        return raw.output;
    }

    // One MD5 line per video frame.
    static std::string FrameDigests(const std::string& file) {
        const Outcome digests = Run({FFT_FFMPEG, "-nostdin", "-loglevel", "error", "-i", file,
                                     "-map", "0:v", "-f", "framemd5", "-"});
        EXPECT_EQ(digests.status, 0) << digests.errors;
        std::istringstream lines(digests.output);
        std::string frames, line;
        while (std::getline(lines, line)) {
            if (!line.empty() && line[0] != '#') frames += line + "\n";
        }
        return frames;
    }

    static fs::path* work_;
};

fs::path* Hosts::work_ = nullptr;

// FFmpeg's filter_params are the eight values in order, bools as y or n;
// at 128 x 96 these fractions give whole numbers of columns and rows.
struct FfmpegCase {
    const char* name;
    const char* parameters;
    std::vector<std::string> fftfilterOptions;
};

void PrintTo(const FfmpegCase& test, std::ostream* out) { *out << test.name; }

class FfmpegFilter : public Hosts, public testing::WithParamInterface<FfmpegCase> {};

TEST_P(FfmpegFilter, GivesFftfiltersPixels) {
    const FfmpegCase& test = GetParam();
    const std::string plugged = Path(std::string(test.name) + "_ffmpeg.png");
    const Outcome filtered =
        Run({FFT_FFMPEG, "-nostdin", "-loglevel", "error", "-y", "-i", Path("picture.png"), "-vf",
             std::string("frei0r=filter_name=fft:filter_params=") + test.parameters, "-pix_fmt",
             "rgb24", plugged});
    ASSERT_EQ(filtered.status, 0) << filtered.errors;

    const std::string tool = Path(std::string(test.name) + "_fftfilter.png");
    std::vector<std::string> arguments = {FFT_FFTFILTER, Path("picture.png"), tool};
    arguments.insert(arguments.end(), test.fftfilterOptions.begin(), test.fftfilterOptions.end());
    const Outcome reference = Run(arguments);
    ASSERT_EQ(reference.status, 0) << reference.errors;

    const std::string ours = RawRgb(plugged);
    const std::string theirs = RawRgb(tool);
    ASSERT_EQ(ours.size(), 128u * 96u * 3u);
    ASSERT_EQ(ours.size(), theirs.size());
    int largest = 0;
    std::size_t differing = 0;
    for (std::size_t index = 0; index < ours.size(); ++index) {
        const int difference = std::abs(static_cast<unsigned char>(ours[index]) -
                                        static_cast<unsigned char>(theirs[index]));
        largest = std::max(largest, difference);
        differing += difference != 0;
    }
    EXPECT_LE(largest, 1);
    std::cout << test.name << ": " << differing << " of " << ours.size()
              << " samples differ, by at most " << largest << "\n";
}

INSTANTIATE_TEST_SUITE_P(
    Modes, FfmpegFilter,
    testing::Values(
        FfmpegCase{"Defaults", "", {"-x", "9", "-y", "10", "--width", "9", "--heigth", "10"}},
        FfmpegCase{"LowPass",
                   "0.5|0.5|0.625|0.625|n|y|n|y",
                   {"-x", "64", "-y", "48", "--width", "40", "--heigth", "30", "--lowpass"}},
        FfmpegCase{"HighPassGrey",
                   "0.5|0.5|0.75|0.875|n|n|y|n",
                   {"-x", "64", "-y", "48", "--width", "48", "--heigth", "42", "--highpass",
                    "--no-colour"}},
        FfmpegCase{"Spectrum",
                   "0.5|0.5|0.5|0.5|y|n|n|y",
                   {"-x", "64", "-y", "48", "--width", "32", "--heigth", "24", "--spectrum"}},
        FfmpegCase{"SpectrumBandBlanked",
                   "0.25|0.125|0.25|0.5|y|y|n|y",
                   {"-x", "32", "-y", "12", "--width", "16", "--heigth", "24", "--spectrum",
                    "--lowpass"}}),
    [](const testing::TestParamInfo<FfmpegCase>& info) { return info.param.name; });

// melt runs four workers with real_time=-4, each with an instance of its
// own; their frames must be exactly those of one worker, and filtered.
TEST_F(Hosts, MeltWithFourWorkersGivesTheFramesOfOne) {
    const Outcome clip =
        Run({FFT_FFMPEG, "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
             "testsrc2=size=128x96:rate=25", "-frames:v", "12", "-c:v", "ffv1", Path("clip.mkv")});
    ASSERT_EQ(clip.status, 0) << clip.errors;
    const auto melt = [&](const std::string& output, const std::string& realTime, bool filter) {
        std::vector<std::string> arguments = {FFT_MELT, "-quiet", Path("clip.mkv")};
        if (filter) {
            arguments.insert(arguments.end(), {"-filter", "frei0r.fft", "highpass=1", "x=0.5",
                                               "y=0.5", "width=0.75", "heigth=0.75"});
        }
        arguments.insert(arguments.end(), {"-consumer", "avformat:" + Path(output), "vcodec=ffv1",
                                           "an=1", "real_time=" + realTime});
        const Outcome run = Run(arguments);
        EXPECT_EQ(run.status, 0) << run.errors;
        return FrameDigests(Path(output));
    };
    const std::string one = melt("one.mkv", "-1", true);
    const std::string four = melt("four.mkv", "-4", true);
    const std::string unfiltered = melt("unfiltered.mkv", "-1", false);
    EXPECT_EQ(std::count(one.begin(), one.end(), '\n'), 12);
    EXPECT_EQ(four, one);
    EXPECT_EQ(std::count(unfiltered.begin(), unfiltered.end(), '\n'), 12);
    EXPECT_NE(unfiltered, one);
}

// GStreamer names the element after the plug-in (frei0r-filter-fft) and
// its properties after the parameters; the spectrum is grey, and not black.
TEST_F(Hosts, GstreamerPaintsAGreySpectrum) {
    const std::string raw = Path("spectrum.rgb");
    const Outcome run = Run({FFT_GST_LAUNCH, "-q", "videotestsrc", "num-buffers=3", "pattern=smpte",
                             "!", "video/x-raw,width=128,height=96", "!", "videoconvert", "!",
                             "frei0r-filter-fft", "spectrum=true", "!", "videoconvert", "!",
                             "video/x-raw,format=RGB", "!", "filesink", "location=" + raw});
    ASSERT_EQ(run.status, 0) << run.errors;
    const std::string pixels = ReadFile(raw);
    ASSERT_EQ(pixels.size(), 3u * 128u * 96u * 3u);
    std::size_t lit = 0;
    for (std::size_t index = 0; index < pixels.size(); index += 3) {
        ASSERT_EQ(pixels[index], pixels[index + 1]) << "pixel " << index / 3;
        ASSERT_EQ(pixels[index + 2], pixels[index + 1]) << "pixel " << index / 3;
        lit += pixels[index] != 0;
    }
    EXPECT_GT(lit, pixels.size() / 3 / 2) << "most of the spectrum is black";
}

// A grating of 40 levels with its peaks at bins (8, 6) and (120, 90) of a
// 128 x 96 frame, and the band x, y = 0.0625 (bin 8 of 128, bin 6 of 96)
// with half-sizes of 2 around the first peak, in each host: mirror removes
// the grating whole, without it the band takes the one peak and halves it.
class Mirror : public Hosts {
protected:
    static constexpr int kWidth = 128, kHeight = 96;
    static constexpr double kAmplitude = 40;

    static void SetUpTestSuite() {
        Hosts::SetUpTestSuite();
        std::string pixels;
        for (int r = 0; r < kHeight; ++r) {
            for (int c = 0; c < kWidth; ++c) {
                const double phase =
                    2 * 3.14159265358979323846 * (8.0 * c / kWidth + 6.0 * r / kHeight);
                const char level =
                    static_cast<char>(std::lround(128 + kAmplitude * std::cos(phase)));
                pixels += std::string(3, level);
            }
        }
        std::ofstream(Path("grating.rgb"), std::ios::binary) << pixels;
        // melt filters at its profile's size (720 x 576 unless told).
        std::ofstream(Path("profile")) << "description=128x96\nwidth=128\nheight=96\n"
                                          "frame_rate_num=25\nframe_rate_den=1\nprogressive=1\n"
                                          "sample_aspect_num=1\nsample_aspect_den=1\n"
                                          "display_aspect_num=4\ndisplay_aspect_den=3\n"
                                          "colorspace=601\n";
        const Outcome clip = Run({FFT_FFMPEG, "-nostdin", "-loglevel", "error", "-y", "-f",
                                  "rawvideo", "-pix_fmt", "rgb24", "-s", "128x96", "-i",
                                  Path("grating.rgb"), "-frames:v", "1", Path("grating.png")});
        ASSERT_EQ(clip.status, 0) << clip.errors;
    }

    // The grating's amplitude in the green samples of one frame of raw RGB:
    // twice the magnitude of the frame's DFT at the grating's bin, over N.
    static double Amplitude(const std::string& rgb) {
        EXPECT_GE(rgb.size(), std::size_t(kWidth * kHeight * 3));
        double re = 0, im = 0;
        for (int r = 0; r < kHeight; ++r) {
            for (int c = 0; c < kWidth; ++c) {
                const double value = static_cast<unsigned char>(rgb[(r * kWidth + c) * 3 + 1]);
                const double phase =
                    2 * 3.14159265358979323846 * (8.0 * c / kWidth + 6.0 * r / kHeight);
                re += value * std::cos(phase);
                im -= value * std::sin(phase);
            }
        }
        return 2 * std::hypot(re, im) / (kWidth * kHeight);
    }

    // The grating through GStreamer's element with these properties, into
    // raw RGB.
    static Outcome Gstreamer(const std::vector<std::string>& properties,
                             const std::string& output) {
        std::vector<std::string> arguments = {FFT_GST_LAUNCH,
                                              "-q",
                                              "filesrc",
                                              "location=" + Path("grating.rgb"),
                                              "!",
                                              "rawvideoparse",
                                              "width=128",
                                              "height=96",
                                              "format=rgb",
                                              "framerate=25/1",
                                              "!",
                                              "videoconvert",
                                              "!",
                                              "frei0r-filter-fft"};
        arguments.insert(arguments.end(), properties.begin(), properties.end());
        arguments.insert(arguments.end(), {"!", "videoconvert", "!", "video/x-raw,format=RGB", "!",
                                           "filesink", "location=" + output});
        return Run(arguments);
    }

    static void ExpectRemovedAndHalved(double mirrored, double plain) {
        EXPECT_LE(mirrored, 0.01 * kAmplitude);
        EXPECT_NEAR(plain, kAmplitude / 2, 0.05 * kAmplitude);
        std::cout << "grating of " << kAmplitude << " levels: " << mirrored << " left with mirror, "
                  << plain << " without\n";
    }
};

TEST_F(Mirror, RemovesBothPeaksInFfmpeg) {
    auto run = [&](const char* mirror) {
        const std::string out = Path(std::string("mirror_") + mirror + ".png");
        const Outcome filtered = Run(
            {FFT_FFMPEG, "-nostdin", "-loglevel", "error", "-y", "-i", Path("grating.png"), "-vf",
             std::string("frei0r=filter_name=fft:filter_params=0.0625|0.0625|0.03125|"
                         "0.0416666667|n|y|n|y|") +
                 mirror,
             "-pix_fmt", "rgb24", out});
        EXPECT_EQ(filtered.status, 0) << filtered.errors;
        return Amplitude(RawRgb(out));
    };
    EXPECT_NEAR(Amplitude(RawRgb(Path("grating.png"))), kAmplitude, 0.5);
    ExpectRemovedAndHalved(run("y"), run("n"));
}

// auto finds the grating on its own, with no band and no switch on.
TEST_F(Mirror, AutoTakesTheGratingOutInFfmpegAndMelt) {
    const std::string ffmpegOut = Path("auto.png");
    const Outcome ffmpeg =
        Run({FFT_FFMPEG, "-nostdin", "-loglevel", "error", "-y", "-i", Path("grating.png"), "-vf",
             "frei0r=filter_name=fft:filter_params=0.5|0.5|0.1|0.1|n|n|n|y|n|y", "-pix_fmt",
             "rgb24", ffmpegOut});
    ASSERT_EQ(ffmpeg.status, 0) << ffmpeg.errors;
    const double inFfmpeg = Amplitude(RawRgb(ffmpegOut));
    const std::string meltOut = Path("melt_auto.mkv");
    const Outcome melt = Run({FFT_MELT, "-quiet", "-profile", Path("profile"), Path("grating.png"),
                              "out=0", "-filter", "frei0r.fft", "auto=1", "-consumer",
                              "avformat:" + meltOut, "vcodec=ffv1", "an=1"});
    ASSERT_EQ(melt.status, 0) << melt.errors;
    const double inMelt = Amplitude(RawRgb(meltOut));
    EXPECT_LE(inFfmpeg, 0.05 * kAmplitude);
    EXPECT_LE(inMelt, 0.05 * kAmplitude);
    std::cout << "grating of " << kAmplitude << " levels: " << inFfmpeg << " left in FFmpeg, "
              << inMelt << " in melt, with auto\n";
}

TEST_F(Mirror, RemovesBothPeaksInMelt) {
    auto run = [&](const char* mirror) {
        const std::string out = Path(std::string("melt_mirror_") + mirror + ".mkv");
        const Outcome filtered =
            Run({FFT_MELT, "-quiet", "-profile", Path("profile"), Path("grating.png"), "out=0",
                 "-filter", "frei0r.fft", "lowpass=1", "x=0.0625", "y=0.0625", "width=0.03125",
                 "heigth=0.0416666667", std::string("mirror=") + mirror, "-consumer",
                 "avformat:" + out, "vcodec=ffv1", "an=1"});
        EXPECT_EQ(filtered.status, 0) << filtered.errors;
        return Amplitude(RawRgb(out));
    };
    ExpectRemovedAndHalved(run("1"), run("0"));
}

TEST_F(Mirror, RemovesBothPeaksInGstreamer) {
    auto run = [&](const char* mirror) {
        const std::string out = Path(std::string("gst_mirror_") + mirror + ".rgb");
        const Outcome filtered = Gstreamer({"lowpass=true", "x=0.0625", "y=0.0625", "width=0.03125",
                                            "heigth=0.0416666667", std::string("mirror=") + mirror},
                                           out);
        EXPECT_EQ(filtered.status, 0) << filtered.errors;
        return Amplitude(ReadFile(out));
    };
    ExpectRemovedAndHalved(run("true"), run("false"));
}

// The band list in cycles as each host passes a string: through FFmpeg's
// filter_params, melt's command line and a GStreamer property, unescaped.
// The grating's peak at 8 cycles across and 6 down, the four ranges
// holding no band, a second band elsewhere: the grating goes whole.
TEST_F(Mirror, BandListPassesThroughEveryHost) {
    const std::string bands = "8x6+1x1/-20x-3.5+2x1.5";
    const Outcome ffmpeg =
        Run({FFT_FFMPEG, "-nostdin", "-loglevel", "error", "-y", "-i", Path("grating.png"), "-vf",
             "frei0r=filter_name=fft:filter_params=0|0|0|0|n|y|n|y|y|n|0.5|n|n|" + bands,
             "-pix_fmt", "rgb24", Path("list_ffmpeg.png")});
    ASSERT_EQ(ffmpeg.status, 0) << ffmpeg.errors;
    const Outcome melt = Run({FFT_MELT, "-quiet", "-profile", Path("profile"), Path("grating.png"),
                              "out=0", "-filter", "frei0r.fft", "lowpass=1", "width=0", "heigth=0",
                              "mirror=1", "bands=" + bands, "-consumer",
                              "avformat:" + Path("list_melt.mkv"), "vcodec=ffv1", "an=1"});
    ASSERT_EQ(melt.status, 0) << melt.errors;
    const Outcome gstreamer =
        Gstreamer({"lowpass=true", "width=0", "heigth=0", "mirror=true", "bands=" + bands},
                  Path("list_gst.rgb"));
    ASSERT_EQ(gstreamer.status, 0) << gstreamer.errors;
    const double left[] = {Amplitude(RawRgb(Path("list_ffmpeg.png"))),
                           Amplitude(RawRgb(Path("list_melt.mkv"))),
                           Amplitude(ReadFile(Path("list_gst.rgb")))};
    for (const double amplitude : left) EXPECT_LE(amplitude, 0.01 * kAmplitude);
    std::cout << "grating of " << kAmplitude << " levels through the band list: " << left[0]
              << " left in FFmpeg, " << left[1] << " in melt, " << left[2] << " in GStreamer\n";
}

// FFmpeg's frei0r filter pads each row of an RGBA frame to a multiple of
// 16 pixels, which frei0r cannot describe. At 854 x 96 the rows are 864
// pixels apart, so the frame the filter sees ends 960 pixels early: its
// last row comes out black and FFmpeg exits 0. The plug-in says so once an
// instance, with the command that pads to 864 (repeating the last column),
// filters and crops back.
class PaddedRows : public Hosts {
protected:
    static constexpr int kWidth = 854, kHeight = 96, kPadded = 864;
    // The eight of the host; the warning's command gives mirror's too.
    static constexpr const char* kParameters = "0.5|0.5|0.25|0.5|n|y|n|y";
    static constexpr const char* kWarning = "fft (frei0r): FFmpeg passes the rows";

    static void SetUpTestSuite() {
        Hosts::SetUpTestSuite();
        const Outcome picture =
            Run({FFT_FFMPEG, "-nostdin", "-loglevel", "error", "-y", "-i", FFT_SAMPLE_PICTURE,
                 "-vf", "scale=854:96", "-pix_fmt", "rgb24", Path("wide.png")});
        ASSERT_EQ(picture.status, 0) << picture.errors;
        const Outcome clip =
            Run({FFT_FFMPEG, "-nostdin", "-loglevel", "error", "-y", "-loop", "1", "-i",
                 Path("wide.png"), "-frames:v", "3", "-c:v", "ffv1", Path("wide.mkv")});
        ASSERT_EQ(clip.status, 0) << clip.errors;
    }

    // FFmpeg on three frames of the picture through this filter chain, the
    // last frame into a PNG.
    static Outcome Ffmpeg(const std::string& filters, const std::string& output) {
        return Run({FFT_FFMPEG, "-nostdin", "-loglevel", "error", "-y", "-i", Path("wide.mkv"),
                    "-vf", filters, "-update", "1", "-pix_fmt", "rgb24", Path(output)});
    }

    static std::size_t Warnings(const std::string& errors) {
        std::size_t count = 0;
        for (std::size_t at = errors.find(kWarning); at != std::string::npos;
             at = errors.find(kWarning, at + 1)) {
            ++count;
        }
        return count;
    }

    // Whether the last row of raw pixels of this width (RGB, or RGBA with
    // `channels` 4) is all black.
    static bool LastRowBlack(const std::string& raw, int width, int channels = 3) {
        const std::size_t row = std::size_t(width) * channels;
        if (raw.size() < row) return false;
        for (std::size_t at = raw.size() - row; at < raw.size(); at += channels) {
            if (raw[at] != 0 || raw[at + 1] != 0 || raw[at + 2] != 0) return false;
        }
        return true;
    }
};

TEST_F(PaddedRows, FfmpegWarnsOnceAndItsPaddedCommandWorks) {
    const Outcome plain =
        Ffmpeg(std::string("frei0r=filter_name=fft:filter_params=") + kParameters, "plain.png");
    ASSERT_EQ(plain.status, 0) << plain.errors;
    EXPECT_EQ(Warnings(plain.errors), 1u) << plain.errors;
    EXPECT_TRUE(LastRowBlack(RawRgb(Path("plain.png")), kWidth)) << "FFmpeg no longer pads rows";

    // The command exactly as the warning gives it, with every value of the
    // instance up to mirror; those after it that keep their defaults are
    // left out, as FFmpeg then keeps them too.
    const std::string start = "-vf '";
    const std::size_t from = plain.errors.find(start);
    ASSERT_NE(from, std::string::npos) << plain.errors;
    const std::size_t to = plain.errors.find('\'', from + start.size());
    ASSERT_NE(to, std::string::npos) << plain.errors;
    const std::string command = plain.errors.substr(from + start.size(), to - from - start.size());
    EXPECT_EQ(command,
              std::string("pad=864:96,fillborders=right=10:mode=smear,frei0r=filter_name=fft:"
                          "filter_params=") +
                  kParameters + "|n,crop=854:96:0:0");
    const Outcome padded = Ffmpeg(command, "padded.png");
    ASSERT_EQ(padded.status, 0) << padded.errors;
    EXPECT_EQ(Warnings(padded.errors), 0u) << padded.errors;
    const std::string ours = RawRgb(Path("padded.png"));
    ASSERT_EQ(ours.size(), std::size_t(kWidth) * kHeight * 3);
    EXPECT_FALSE(LastRowBlack(ours, kWidth));

    // fftfilter, whose frames have whole rows, on the same padded picture,
    // cropped: the same pixels but for the transforms' rounding.
    const Outcome pad =
        Run({FFT_FFMPEG, "-nostdin", "-loglevel", "error", "-y", "-i", Path("wide.png"), "-vf",
             "pad=864:96,fillborders=right=10:mode=smear", Path("wide-padded.png")});
    ASSERT_EQ(pad.status, 0) << pad.errors;
    const Outcome reference =
        Run({FFT_FFTFILTER, Path("wide-padded.png"), Path("reference.png"), "-x", "432", "-y", "48",
             "--width", "108", "--heigth", "24", "--lowpass"});
    ASSERT_EQ(reference.status, 0) << reference.errors;
    const std::string theirs = RawRgb(Path("reference.png"));
    ASSERT_EQ(theirs.size(), std::size_t(kPadded) * kHeight * 3);
    int largest = 0;
    for (int row = 0; row < kHeight; ++row) {
        for (int sample = 0; sample < kWidth * 3; ++sample) {
            const int difference = std::abs(
                static_cast<unsigned char>(ours[std::size_t(row) * kWidth * 3 + sample]) -
                static_cast<unsigned char>(theirs[std::size_t(row) * kPadded * 3 + sample]));
            largest = std::max(largest, difference);
        }
    }
    EXPECT_LE(largest, 1);
}

TEST_F(PaddedRows, NoWarningWhereRowsAreWhole) {
    // FFmpeg at a width that is a multiple of 16.
    const Outcome sixteen = Ffmpeg("pad=864:96,frei0r=fft", "sixteen.png");
    ASSERT_EQ(sixteen.status, 0) << sixteen.errors;
    EXPECT_EQ(Warnings(sixteen.errors), 0u) << sixteen.errors;

    // melt and GStreamer at 854 wide, with whole rows: nothing said, and
    // nothing black at the bottom.
    const Outcome melt = Run({FFT_MELT, "-quiet", Path("wide.mkv"), "-filter", "frei0r.fft",
                              "lowpass=1", "-consumer", "avformat:" + Path("melt.mkv"),
                              "vcodec=ffv1", "an=1", "real_time=-1", "terminate_on_pause=1"});
    ASSERT_EQ(melt.status, 0) << melt.errors;
    EXPECT_EQ(Warnings(melt.errors), 0u) << melt.errors;
    const std::string meltFrames = RawRgb(Path("melt.mkv"));
    ASSERT_EQ(meltFrames.size(), std::size_t(kWidth) * kHeight * 3 * 3);
    EXPECT_FALSE(LastRowBlack(meltFrames, kWidth));

    const std::string raw = Path("gstreamer.rgba");
    const Outcome gstreamer =
        Run({FFT_GST_LAUNCH, "-q", "filesrc", "location=" + Path("wide.png"), "!", "pngdec", "!",
             "videoconvert", "!", "frei0r-filter-fft", "lowpass=true", "!", "videoconvert", "!",
             "video/x-raw,format=RGBA", "!", "filesink", "location=" + raw});
    ASSERT_EQ(gstreamer.status, 0) << gstreamer.errors;
    EXPECT_EQ(Warnings(gstreamer.errors), 0u) << gstreamer.errors;
    const std::string gstreamerFrame = ReadFile(raw);
    ASSERT_EQ(gstreamerFrame.size(), std::size_t(kWidth) * kHeight * 4);
    EXPECT_FALSE(LastRowBlack(gstreamerFrame, kWidth, 4));
}

}  // namespace

namespace {

// fftfilter --peaks as a user runs it on a photograph with a grating of
// luma and one of colour alone (equal luma), then every command it prints,
// as printed, through a shell: each must exit 0, write the picture's (or
// clip's) own size, and take both gratings out. A .jpg gives a .png.
class PrintedCommands : public Hosts {
protected:
    struct Wave {
        double fx, fy;            // cycles across and down
        double red, green, blue;  // amplitude on each channel
    };
    // 20 levels of luma; 20 of red and blue against 14.07 of green, whose
    // luma cancels. A weaker luma grating at these few cycles stands too
    // little over the photograph's own spectrum, and is flagged as its
    // structure.
    static constexpr Wave kLuma{24, 10, 20, 20, 20};
    static constexpr Wave kColour{-7, 9, 20, -14.07, 20};

    // The photograph at this size, with both waves (or, clean, without).
    static std::string Grated(int width, int height, const std::string& sample = FFT_SAMPLE_PICTURE,
                              bool clean = false) {
        const std::string photo = Path("photo.rgb");
        const Outcome scaled =
            Run({FFT_FFMPEG, "-nostdin", "-loglevel", "error", "-y", "-i", sample, "-vf",
                 "scale=" + std::to_string(width) + ":" + std::to_string(height), "-f", "rawvideo",
                 "-pix_fmt", "rgb24", photo});
        EXPECT_EQ(scaled.status, 0) << scaled.errors;
        std::string pixels = ReadFile(photo);
        EXPECT_EQ(pixels.size(), std::size_t(width) * height * 3);
        for (int r = 0; r < height; ++r) {
            for (int c = 0; c < width; ++c) {
                for (int k = 0; k < 3; ++k) {
                    double value = 0.4 + 0.6 * static_cast<unsigned char>(
                                                   pixels[(std::size_t(r) * width + c) * 3 + k]);
                    for (const Wave& wave : {kLuma, kColour}) {
                        if (clean) {
                            break;
                        }
                        const double amplitude = k == 0   ? wave.red
                                                 : k == 1 ? wave.green
                                                          : wave.blue;
                        value += amplitude * Cosine(wave, r, c, width, height);
                    }
                    pixels[(std::size_t(r) * width + c) * 3 + k] =
                        static_cast<char>(std::clamp<long>(std::lround(value + 45), 0, 255));
                }
            }
        }
        return pixels;
    }

    static double Cosine(const Wave& wave, int r, int c, int width, int height) {
        return std::cos(2 * 3.14159265358979323846 * (wave.fx * c / width + wave.fy * r / height));
    }

    // A wave's amplitude in one channel of a frame of raw RGB: twice the
    // magnitude of the frame's DFT at its bin, over N.
    static std::vector<double> Levels(const std::string& rgb) {
        std::vector<double> levels;
        for (const char sample : rgb) {
            levels.push_back(static_cast<unsigned char>(sample));
        }
        return levels;
    }

    static double Amplitude(const std::string& rgb, int width, int height, const Wave& wave,
                            int channel) {
        return Amplitude(Levels(rgb), width, height, wave, channel);
    }

    static double Amplitude(const std::vector<double>& rgb, int width, int height, const Wave& wave,
                            int channel) {
        double re = 0, im = 0;
        for (int r = 0; r < height; ++r) {
            for (int c = 0; c < width; ++c) {
                const double value = rgb[(std::size_t(r) * width + c) * 3 + channel];
                const double phase =
                    2 * 3.14159265358979323846 * (wave.fx * c / width + wave.fy * r / height);
                re += value * std::cos(phase);
                im -= value * std::sin(phase);
            }
        }
        return 2 * std::hypot(re, im) / (double(width) * height);
    }

    // Runs every command of the report in the folder, and measures.
    static void RunEveryCommand(const std::string& input, int width, int height, int frames) {
        const Outcome peaks = Run({FFT_FFTFILTER, "--peaks", Path(input), "--json"});
        ASSERT_EQ(peaks.status, 0) << peaks.errors;
        const auto value = [&peaks](const std::string& key) {
            const std::size_t at = peaks.output.find("\"" + key + "\": \"");
            EXPECT_NE(at, std::string::npos) << key << " in " << peaks.output;
            std::string text;
            for (std::size_t i = at + key.size() + 5; i < peaks.output.size(); ++i) {
                if (peaks.output[i] == '\\') {
                    text += peaks.output[++i];
                } else if (peaks.output[i] == '"') {
                    break;
                } else {
                    text += peaks.output[i];
                }
            }
            return text;
        };
        const std::string path =
            fs::path(FFT_FFTFILTER).parent_path().string() + ":" + getenv("PATH");
        for (const char* host : {"fftfilter", "ffmpeg", "melt", "gstreamer"}) {
            SCOPED_TRACE(host);
            const std::string command = value(host);
            const std::string output =
                std::string(host) == "gstreamer" ? value("gstreamer_output") : value("output");
            fs::remove(output);
            const Outcome run = Run(
                {"/bin/sh", "-c", "cd " + work_->string() + " && PATH='" + path + "' " + command});
            ASSERT_EQ(run.status, 0) << command << "\n" << run.errors;
            const std::string before = RawRgb(Path(input));
            const std::string after = RawRgb(output);
            // The input's size (a frame of 720 x 576 is no whole number
            // of 200 x 150 frames) and frame count.
            ASSERT_EQ(after.size(), std::size_t(width) * height * 3 * frames) << command;
            const double luma = Amplitude(after, width, height, kLuma, 1) /
                                Amplitude(before, width, height, kLuma, 1);
            const double colour = Amplitude(after, width, height, kColour, 0) /
                                  Amplitude(before, width, height, kColour, 0);
            // FFmpeg's padded frame puts the gratings between bins.
            EXPECT_LE(luma, 0.06) << command;
            EXPECT_LE(colour, 0.06) << command;
            std::cout << input << ", " << host << ": " << 100 * luma
                      << " % of the luma grating and " << 100 * colour
                      << " % of the colour one left\n";
        }
    }
};

TEST_F(PrintedCommands, WorkAsPrintedOnAPicture) {
    // 200 wide: FFmpeg's command pads to 208 and crops back.
    const int width = 200, height = 150;
    std::ofstream(Path("grated.rgb"), std::ios::binary) << Grated(width, height);
    const Outcome jpeg =
        Run({FFT_FFMPEG, "-nostdin", "-loglevel", "error", "-y", "-f", "rawvideo", "-pix_fmt",
             "rgb24", "-s", "200x150", "-i", Path("grated.rgb"), "-q:v", "1", Path("grated.jpg")});
    ASSERT_EQ(jpeg.status, 0) << jpeg.errors;
    RunEveryCommand("grated.jpg", width, height, 1);
    EXPECT_TRUE(fs::exists(Path("grated_filtered.png")));
}

TEST_F(PrintedCommands, WorkAsPrintedOnAVideo) {
    const int width = 160, height = 96;
    std::ofstream(Path("moving.rgb"), std::ios::binary) << Grated(width, height);
    const Outcome clip =
        Run({FFT_FFMPEG, "-nostdin",         "-loglevel", "error",           "-y",
             "-f",       "rawvideo",         "-pix_fmt",  "rgb24",           "-s",
             "160x96",   "-framerate",       "10",        "-stream_loop",    "4",
             "-i",       Path("moving.rgb"), "-c:v",      "libx264",         "-crf",
             "10",       "-pix_fmt",         "yuv420p",   Path("moving.mp4")});
    ASSERT_EQ(clip.status, 0) << clip.errors;
    RunEveryCommand("moving.mp4", width, height, 5);
}

// The values --peaks prints for Kdenlive and Shotcut, set in each panel as
// its description shows them (the band in cycles) and stored as that
// editor stores them: a Kdenlive project with the effect's parameters
// named by position, each the shown value over the description's factor,
// the rest at the new effect's defaults; a Shotcut project with what its
// panel writes. melt renders each, of the grated photograph and of the
// clean one: the difference of the two renders holds what is left of the
// gratings, and the clean one's render what the rest of the picture lost.
class PrintedPanels : public PrintedCommands {
protected:
    using Properties = std::map<std::string, std::string>;           // by position
    using Panel = std::vector<std::pair<std::string, std::string>>;  // label, value

    // The printed line of this editor: "label: value" joined by "; ".
    static Panel PrintedPanel(const std::string& report, const std::string& editor) {
        const std::string start = "\n    " + editor + ": ";
        const std::size_t at = report.find(start);
        EXPECT_NE(at, std::string::npos) << editor << " in\n" << report;
        if (at == std::string::npos) return {};
        const std::size_t from = at + start.size();
        const std::string line = report.substr(from, report.find('\n', from) - from);
        Panel panel;
        std::size_t begin = 0;
        while (begin < line.size()) {
            std::size_t end = line.find("; ", begin);
            if (end == std::string::npos) end = line.size();
            const std::string field = line.substr(begin, end - begin);
            const std::size_t colon = field.rfind(": ");
            EXPECT_NE(colon, std::string::npos) << field;
            if (colon != std::string::npos)
                panel.emplace_back(field.substr(0, colon), field.substr(colon + 2));
            begin = end + 2;
        }
        return panel;
    }

    static double Number(const std::string& text) {
        std::size_t used = 0;
        const double value = std::stod(text, &used);
        EXPECT_EQ(used, text.size()) << text;
        return value;
    }

    static std::string Switch(const std::string& value) {
        EXPECT_TRUE(value == "on" || value == "off") << value;
        return value == "on" ? "1" : "0";
    }

    static std::string Decimal(double value) {
        std::ostringstream text;
        text.precision(17);
        text << value;
        return text.str();
    }

    // Kdenlive: each <parameter> of the description, its <name> the label.
    static Properties KdenliveProperties(const std::string& description, const Panel& panel,
                                         int width, int height) {
        const std::string xml = ReadFile(fs::path(FFT_KDENLIVE_DESCRIPTIONS) / description);
        const std::regex parameter(
            R"re(<parameter type="(\w+)" name="(\d+)" default="([^"]*)"([^>]*)>\s*<name>([^<]*)</name>)re");
        const std::regex factor(R"re(factor="([^"]+)")re");
        Properties properties;
        std::map<std::string, std::pair<std::string, std::string>> byLabel;  // type, factor
        std::map<std::string, std::string> positionOf;
        for (std::sregex_iterator match(xml.begin(), xml.end(), parameter), end; match != end;
             ++match) {
            const std::string rest = (*match)[4];
            std::smatch scale;
            std::regex_search(rest, scale, factor);
            properties[(*match)[2]] = (*match)[3];
            byLabel[(*match)[5]] = {(*match)[1], scale.empty() ? "1" : scale[1].str()};
            positionOf[(*match)[5]] = (*match)[2];
        }
        EXPECT_EQ(properties.size(), std::size_t(frei0r::kParameterCount)) << description;
        for (const auto& [label, value] : panel) {
            const auto field = byLabel.find(label);
            EXPECT_NE(field, byLabel.end()) << "no field \"" << label << "\" in " << description;
            if (field == byLabel.end()) continue;
            const auto& [type, scale] = field->second;
            std::string stored = value;
            if (type == "bool") {
                stored = Switch(value);
            } else if (type == "animated") {
                const double units = scale == "%width"    ? width
                                     : scale == "%height" ? height
                                                          : Number(scale);
                stored = Decimal(Number(value) / units);
            }
            properties[positionOf[label]] = stored;
        }
        return properties;
    }

    // Shotcut: a label's control sets the parameter of the next
    // updateRange(i) (a range: the shown cycles over cyclesPerUnit[i]) or
    // filter.set(param...) in the panel; a new filter starts from its
    // setDefaults().
    static Properties ShotcutProperties(const Panel& panel, int width, int height) {
        const std::string qml = ReadFile(FFT_SHOTCUT_PANEL);
        std::map<std::string, std::string> position;  // paramX -> "0"
        const std::regex declared(R"(property string (param\w+): '(\d+)')");
        for (std::sregex_iterator match(qml.begin(), qml.end(), declared), end; match != end;
             ++match) {
            position[(*match)[1]] = (*match)[2];
        }
        const auto list = [&qml](const std::string& name) {
            std::smatch match;
            EXPECT_TRUE(std::regex_search(qml, match, std::regex(name + R"(: \[([^\]]*)\])")))
                << name;
            std::vector<std::string> items;
            std::istringstream words(match[1].str());
            for (std::string item; std::getline(words, item, ',');) {
                items.push_back(std::regex_replace(item, std::regex(R"(^\s+|\s+$)"), ""));
            }
            return items;
        };
        const std::vector<std::string> ranges = list("keyframableParameters");
        const std::vector<std::string> rangeDefaults = list("property var rangeDefaults");
        const std::vector<std::string> switches = list("property var switchParameters");
        const std::vector<std::string> switchDefaults = list("property var switchDefaults");
        const std::vector<std::string> perUnit = list("property var cyclesPerUnit");
        EXPECT_EQ(ranges.size(), 4u);
        EXPECT_EQ(switches.size(), switchDefaults.size());
        Properties properties;
        for (std::size_t i = 0; i < ranges.size() && i < rangeDefaults.size(); ++i) {
            std::smatch ratio;
            EXPECT_TRUE(std::regex_match(rangeDefaults[i], ratio, std::regex(R"((\d+) / (\d+))")));
            properties[position[ranges[i]]] = Decimal(Number(ratio[1]) / Number(ratio[2]));
        }
        for (std::size_t i = 0; i < switches.size() && i < switchDefaults.size(); ++i) {
            properties[position[switches[i]]] = switchDefaults[i];
        }
        properties[position["paramThreshold"]] = "0.5";
        properties[position["paramBands"]] = "";
        const std::regex control(R"(updateRange\((\d)\)|filter\.set\((param\w+), (checked|text))");
        for (const auto& [label, value] : panel) {
            const std::size_t at = qml.find("text: qsTr('" + label + "')");
            EXPECT_NE(at, std::string::npos) << "no label \"" << label << "\" in Shotcut's panel";
            if (at == std::string::npos) continue;
            std::smatch match;
            if (!std::regex_search(qml.cbegin() + at, qml.cend(), match, control)) {
                ADD_FAILURE() << "no control after \"" << label << "\" in Shotcut's panel";
                continue;
            }
            if (match[1].matched) {
                const std::size_t index = std::stoul(match[1]);
                const std::string unit = perUnit.at(index);
                EXPECT_TRUE(unit == "profile.width" || unit == "profile.height") << unit;
                properties[position[ranges.at(index)]] =
                    Decimal(Number(value) / (unit == "profile.width" ? width : height));
            } else {
                properties[position[match[2]]] = match[3] == "checked" ? Switch(value) : value;
            }
        }
        return properties;
    }

    // One frame of the picture through the effect, as a project of melt's
    // XML: the producer, a playlist entry holding the filter, the profile
    // the picture's size with square pixels.
    static std::string Render(const std::string& picture, const Properties& properties,
                              const std::string& identity, int width, int height,
                              const std::string& name) {
        std::ostringstream project;
        project << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<mlt LC_NUMERIC=\"C\">\n"
                << "<profile width=\"" << width << "\" height=\"" << height
                << "\" progressive=\"1\" sample_aspect_num=\"1\" sample_aspect_den=\"1\" "
                   "display_aspect_num=\""
                << width << "\" display_aspect_den=\"" << height
                << "\" frame_rate_num=\"25\" frame_rate_den=\"1\" colorspace=\"709\"/>\n"
                << "<producer id=\"picture\" in=\"0\" out=\"0\"><property "
                   "name=\"resource\">"
                << picture << "</property></producer>\n"
                << "<playlist id=\"track\"><entry producer=\"picture\" in=\"0\" out=\"0\">\n"
                << "<filter id=\"fft\"><property name=\"mlt_service\">frei0r.fft</property>"
                << identity << "\n";
        for (const auto& [position, value] : properties) {
            project << "<property name=\"" << position << "\">" << value << "</property>\n";
        }
        project << "</filter></entry></playlist>\n<tractor id=\"main\"><track "
                   "producer=\"track\"/></tractor>\n</mlt>\n";
        const std::string file = Path(name);
        std::ofstream(file) << project.str();
        const std::string output = Path(name + ".png");
        fs::remove(output);
        const Outcome melt = Run({FFT_MELT, "-quiet", file, "-consumer", "avformat:" + output,
                                  "vcodec=png", "real_time=-2", "terminate_on_pause=1"});
        EXPECT_EQ(melt.status, 0) << melt.errors << project.str();
        return RawRgb(output);
    }

    // Renders the grated and the clean picture through one editor's
    // project; the grated one's render is that of the printed melt command.
    static void Measure(const std::string& editor, const Properties& properties,
                        const std::string& identity, const std::string& extension, int width,
                        int height, const std::string& meltRender) {
        SCOPED_TRACE(editor);
        const std::string grated =
            Render(Path("grated.png"), properties, identity, width, height, "grated" + extension);
        const std::string clean =
            Render(Path("clean.png"), properties, identity, width, height, "clean" + extension);
        const std::string original = RawRgb(Path("clean.png"));
        const std::size_t samples = std::size_t(width) * height * 3;
        ASSERT_EQ(grated.size(), samples);
        ASSERT_EQ(clean.size(), samples);
        ASSERT_EQ(original.size(), samples);
        EXPECT_TRUE(grated == meltRender) << "the project's render differs from melt's command's";
        std::vector<double> left(samples);
        double lost = 0;
        for (std::size_t i = 0; i < samples; ++i) {
            left[i] = double(static_cast<unsigned char>(grated[i])) -
                      static_cast<unsigned char>(clean[i]);
            const double change = double(static_cast<unsigned char>(clean[i])) -
                                  static_cast<unsigned char>(original[i]);
            lost += change * change;
        }
        // Each grating's amplitude is 20 levels on the channel measured.
        const double luma = Amplitude(left, width, height, kLuma, 1) / 20;
        const double colour = Amplitude(left, width, height, kColour, 0) / 20;
        const double rms = std::sqrt(lost / samples);
        EXPECT_LE(luma, 0.01);
        EXPECT_LE(colour, 0.01);
        // The clean picture loses only its own content in the bands (and
        // the rounding of the render): these photographs 1 and 2 levels,
        // against the gratings' 14 each; bands of twice the size take 2.6
        // and 4.7.
        EXPECT_LE(rms, 2.5);
        std::cout << editor << " at " << width << " x " << height << ": " << 100 * luma
                  << " % of the luma grating and " << 100 * colour
                  << " % of the colour one left; the clean picture changes by " << rms
                  << " levels (RMS)\n";
    }

    static void Check(const std::string& sample, int width, int height) {
        SCOPED_TRACE(sample);
        for (const bool clean : {false, true}) {
            const std::string raw = Path(clean ? "clean.rgb" : "grated.rgb");
            std::ofstream(raw, std::ios::binary)
                << Grated(width, height, fs::path(FFT_SAMPLES) / sample, clean);
            const Outcome png = Run({FFT_FFMPEG, "-nostdin", "-loglevel", "error", "-y", "-f",
                                     "rawvideo", "-pix_fmt", "rgb24", "-s",
                                     std::to_string(width) + "x" + std::to_string(height), "-i",
                                     raw, Path(clean ? "clean.png" : "grated.png")});
            ASSERT_EQ(png.status, 0) << png.errors;
        }
        const Outcome peaks = Run({FFT_FFTFILTER, "--peaks", Path("grated.png")});
        ASSERT_EQ(peaks.status, 0) << peaks.errors;
        const Panel kdenlive = PrintedPanel(peaks.output, "Kdenlive");
        const Panel shotcut = PrintedPanel(peaks.output, "Shotcut");
        ASSERT_FALSE(kdenlive.empty());
        ASSERT_FALSE(shotcut.empty());
        const std::string start = "\nmelt:\n    ";
        const std::size_t melt = peaks.output.find(start);
        ASSERT_NE(melt, std::string::npos) << peaks.output;
        const std::size_t command = melt + start.size();
        const Outcome printed =
            Run({"/bin/sh", "-c",
                 "cd " + work_->string() + " && " +
                     peaks.output.substr(command, peaks.output.find('\n', command) - command)});
        ASSERT_EQ(printed.status, 0) << printed.errors;
        const std::string meltRender = RawRgb(Path("grated_filtered.png"));
        // Both editors' effects: the one a user adds (the automatic mode
        // on), and the one for bands by hand.
        for (const auto& [description, id] :
             {std::pair{"fft_patterns.xml", "fft_patterns"}, {"frei0r_fft.xml", "frei0r.fft"}}) {
            Measure(std::string("Kdenlive ") + id,
                    KdenliveProperties(description, kdenlive, width, height),
                    std::string("<property name=\"kdenlive_id\">") + id + "</property>",
                    ".kdenlive", width, height, meltRender);
        }
        Measure("Shotcut", ShotcutProperties(shotcut, width, height),
                "<property name=\"shotcut:filter\">fft</property>", ".mlt", width, height,
                meltRender);
    }
};

TEST_F(PrintedPanels, RemoveTheGratingsOnTheAstronaut) { Check("astronaut.png", 192, 144); }

TEST_F(PrintedPanels, RemoveTheGratingsOnTheCamera) { Check("camera.png", 160, 160); }

}  // namespace
