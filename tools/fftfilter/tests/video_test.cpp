// SPDX-License-Identifier: GPL-2.0-or-later
// Videos through the tool, made by ffmpeg at test time and looked into
// with ffprobe: the encoder follows the container or --codec, frame count,
// timestamps (across time bases too), size and bit depth survive, sound is
// copied untouched, the chroma planes stay the input's (odd sizes
// included) or are neutral, the luma is the module's own result on the
// mapped luma plane and follows the mapping's definition, any number of
// workers gives the same file, and Ctrl-C leaves nothing behind.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "colour/sample_mapping.h"
#include "host/filter_api.h"
#include "testkit/exact_frames.h"
#include "testkit/module_reference.h"
#include "tool_runner.h"

namespace {

using fftfilter_tests::Ffmpeg;
using fftfilter_tests::Ffprobe;
using fftfilter_tests::RunTool;
using fftfilter_tests::ScratchFolder;
using testing::HasSubstr;

// Empty lines are dropped, so a run that printed nothing gives an empty vector, which the tests
// compare with {} to show that the tool stayed silent. Lines starting with '#' are kept; Packets
// removes those itself.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty()) lines.push_back(line);
    }
    return lines;
}

// One "type,codec,..." line per stream.
std::vector<std::string> Streams(const std::string& path, const std::string& entries) {
    // csv=p=0 leaves out the section name, so a line holds the bare values. Their order is
    // ffprobe's own and not that of `entries`: the tests expect codec_name ahead of codec_type.
    return Lines(Ffprobe({"-show_entries", "stream=" + entries, "-of", "csv=p=0", path}));
}

// Gives the first video stream as one line, such as "h264,48,32,yuv420p10le,5", or "" if ffprobe
// lists none. With -count_frames the last number comes from reading the stream through, so it is
// the count of frames that can really be read and not a figure from the header.
std::string VideoFacts(const std::string& path) {
    const std::vector<std::string> streams = Lines(
        Ffprobe({"-select_streams", "v:0", "-count_frames", "-show_entries",
                 "stream=codec_name,width,height,pix_fmt,nb_read_frames", "-of", "csv=p=0", path}));
    return streams.empty() ? "" : streams.front();
}

// The times stay text as ffprobe prints them, so a test can ask for exact equality;
// ContainerChange turns them into numbers where a tolerance is needed.
std::vector<std::string> FrameTimes(const std::string& path) {
    std::vector<std::string> times = Lines(Ffprobe(
        {"-select_streams", "v:0", "-show_entries", "frame=pts_time", "-of", "csv=p=0", path}));
    // Without a comma, find gives npos and substr keeps the whole line.
    for (std::string& time : times) time = time.substr(0, time.find(','));  // side data after it
    return times;
}

// Every packet of the selected streams, hashed, with its timestamps.
std::vector<std::string> Packets(const std::string& path, const std::string& streams) {
    // With -c copy nothing is decoded, so the hashes are of the stored packets. Two equal lists
    // therefore mean the same bytes with the same timestamps in the same order, which is stronger
    // than equal pictures or equal sound.
    std::vector<std::string> lines;
    for (const std::string& line :
         Lines(Ffmpeg({"-i", path, "-map", streams, "-c", "copy", "-f", "framemd5", "-"}))) {
        // Skips framemd5's header lines. front() is valid here because Lines has already dropped
        // the empty ones.
        if (line.front() != '#') lines.push_back(line);
    }
    return lines;
}

// From the start of the stream's first packet to the end of its last, in
// seconds (Matroska gives no stream duration of its own, and it moves a
// stream that starts before 0, as AAC's priming does, to 0).
double Duration(const std::string& path, const std::string& stream) {
    const std::vector<std::string> lines =
        Lines(Ffprobe({"-select_streams", stream, "-show_entries", "packet=pts_time,duration_time",
                       "-of", "csv=p=0", path}));
    // Both start beyond any real time, so the first packet replaces them. With no packets the
    // result is -2e9, which cannot pass for a short stream. Taking the smallest start and the
    // largest end makes the result independent of the packets' order.
    double start = 1e9, end = -1e9;
    for (const std::string& line : lines) {
        const std::size_t comma = line.find(',');
        const double time = std::stod(line.substr(0, comma));
        start = std::min(start, time);
        // A packet's own length counts too: one at 1.98 s lasting 0.02 s ends the stream at 2.00
        // s.
        end = std::max(end, time + std::stod(line.substr(comma + 1)));
    }
    return end - start;
}

// Runs the tool, expects success and returns what it said on stderr, line by line. The expectation
// is not fatal: after a failed run the test goes on with these lines, and the failure carries the
// tool's message.
std::vector<std::string> Tool(std::vector<std::string> arguments) {
    const fftfilter_tests::ToolRun run = RunTool(arguments);
    EXPECT_EQ(run.status, 0) << run.err;
    return Lines(run.err);
}

// One output container with the options that go with it and the codec expected in the file. The
// extension of `output` is what selects the container; `arguments` are added after --lowpass.
struct ContainerCase {
    const char* output;
    std::vector<std::string> arguments;
    const char* codec;  // as ffprobe names it
};

// googletest finds this by argument-dependent lookup and prints the file name for a failing case
// instead of the struct's bytes.
void PrintTo(const ContainerCase& c, std::ostream* out) { *out << c.output; }

class VideoContainers : public testing::TestWithParam<ContainerCase> {};

TEST_P(VideoContainers, TakeTheContainersEncoderAndKeepFramesAndSize) {
    const ContainerCase& c = GetParam();
    ScratchFolder folder;
    // WriteVideo's pictures are 40 x 24, which together with the 6 frames gives the numbers
    // expected below.
    fftfilter_tests::WriteVideo(folder / "in.avi", 6);
    std::vector<std::string> arguments = {folder / "in.avi", folder / c.output, "--lowpass"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    Tool(arguments);
    const std::string facts = VideoFacts(folder / c.output);
    // The pixel format stands between the size and the frame count. It depends on the encoder, so
    // the line is checked from both ends and that field is left open.
    EXPECT_THAT(facts, testing::StartsWith(std::string(c.codec) + ",40,24,"));
    EXPECT_THAT(facts, testing::EndsWith(",6"));
    // Comparing the whole folder also catches a temporary file that was left beside the output.
    EXPECT_EQ(folder.Entries(), (std::set<std::string>{"in.avi", c.output}));
}

INSTANTIATE_TEST_SUITE_P(Tool, VideoContainers,
                         testing::Values(ContainerCase{"out.mp4", {}, "h264"},
                                         ContainerCase{"out.mkv", {}, "h264"},
                                         ContainerCase{"out.mov", {}, "h264"},
                                         ContainerCase{"out.webm", {}, "vp9"},
                                         ContainerCase{"out.avi", {}, "mpeg4"},
                                         ContainerCase{"out.mkv", {"--codec", "ffv1"}, "ffv1"},
                                         ContainerCase{"out.mp4", {"--crf", "30"}, "h264"}),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

// FFmpeg would take "in:put.avi" for the protocol "in"; the tool reads and
// writes files by name.
TEST(VideoFiles, NamesWithAColonAreFiles) {
    ScratchFolder folder;
    fftfilter_tests::WriteVideo(folder / "in:put.avi", 3);
    // The tool runs inside the folder so that the names can be relative. An absolute path begins
    // with '/', which cannot be part of a protocol name, and so would not put the colon to the
    // test.
    const fftfilter_tests::ToolRun run = RunTool({"in:put.avi", "out:put.mkv"}, {}, 0, folder / "");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_THAT(VideoFacts(folder / "out:put.mkv"), testing::EndsWith(",3"));
}

// An H.264 clip with AAC sound, as most videos are.
void WriteClipWithSound(const std::string& path, int frames) {
    // Both sources are endless, so -t, placed after the inputs as an output option, ends picture
    // and sound together: 50 frames give 2 s, 25 give 1 s.
    Ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=25", "-f", "lavfi", "-i",
            "sine=frequency=440:sample_rate=48000", "-t", std::to_string(frames / 25.0), "-c:v",
            "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac", path});
}

TEST(VideoStreams, SoundIsCopiedPacketForPacket) {
    ScratchFolder folder;
    WriteClipWithSound(folder / "in.mp4", 50);
    // A stream that is copied as it is gets no note, so stderr must be empty even without -q.
    EXPECT_EQ(Tool({folder / "in.mp4", folder / "out.mp4", "--lowpass"}),
              std::vector<std::string>{});
    EXPECT_EQ(Streams(folder / "out.mp4", "codec_name,codec_type"),
              (std::vector<std::string>{"h264,video", "aac,audio"}));
    // Two seconds at 48000 Hz in AAC packets of 1024 samples make about 94 packets. The lower
    // bound of 50 keeps the comparison after it from passing on two empty or nearly empty lists.
    const std::vector<std::string> sound = Packets(folder / "in.mp4", "0:a");
    EXPECT_GT(sound.size(), 50u);
    EXPECT_EQ(Packets(folder / "out.mp4", "0:a"), sound);
    EXPECT_GT(Duration(folder / "in.mp4", "a:0"), 1.99);
    // From MP4 to MP4 the times are expected to be identical, so no tolerance is given, unlike the
    // Matroska check below.
    EXPECT_DOUBLE_EQ(Duration(folder / "out.mp4", "a:0"), Duration(folder / "in.mp4", "a:0"));

    Tool({folder / "in.mp4", folder / "out.mkv"});
    EXPECT_EQ(Streams(folder / "out.mkv", "codec_type").size(), 2u);
    // Matroska keeps milliseconds.
    EXPECT_NEAR(Duration(folder / "out.mkv", "a:0"), Duration(folder / "in.mp4", "a:0"), 0.01);
}

TEST(VideoStreams, SoundTheContainerRefusesIsReencodedAndSaidSo) {
    ScratchFolder folder;
    WriteClipWithSound(folder / "in.mp4", 25);
    // ElementsAre with one matcher also demands that there is exactly one line, so any further
    // message fails the test.
    EXPECT_THAT(Tool({folder / "in.mp4", folder / "out.webm"}),
                testing::ElementsAre(HasSubstr("audio stream 1 (aac) re-encoded as libopus: "
                                               ".webm cannot hold aac")));
    EXPECT_EQ(Streams(folder / "out.webm", "codec_name,codec_type"),
              (std::vector<std::string>{"vp9,video", "opus,audio"}));
    // Re-encoding cuts the sound into packets of another length, 20 ms for Opus against 1024 /
    // 48000 = 21.3 ms for AAC, so the ends need not meet exactly. The tolerance is a little over
    // one packet.
    EXPECT_NEAR(Duration(folder / "out.webm", "a:0"), Duration(folder / "in.mp4", "a:0"), 0.03);
}

// PCM in AVI names its channel count only, no layout; AAC insists on one.
TEST(VideoStreams, SoundWithoutAChannelLayoutIsReencoded) {
    ScratchFolder folder;
    Ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=25", "-f", "lavfi", "-i",
            "sine=frequency=440:sample_rate=44100", "-t", "1", "-c:v", "mjpeg", "-c:a", "pcm_s16le",
            folder / "in.avi"});
    EXPECT_THAT(Tool({folder / "in.avi", folder / "out.mp4"}),
                testing::ElementsAre(HasSubstr("re-encoded as aac")));
    EXPECT_EQ(Streams(folder / "out.mp4", "codec_name,codec_type"),
              (std::vector<std::string>{"h264,video", "aac,audio"}));
    // An AAC packet at 44100 Hz lasts 1024 / 44100 = 23.2 ms, so the tolerance is about two
    // packets of padding.
    EXPECT_NEAR(Duration(folder / "out.mp4", "a:0"), Duration(folder / "in.avi", "a:0"), 0.05);
}

TEST(VideoStreams, SubtitlesTheContainerRefusesAreReencodedAndSaidSo) {
    ScratchFolder folder;
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before ffmpeg reads it.
    std::ofstream(folder / "in.srt") << "1\n00:00:00,200 --> 00:00:00,900\nHello\n\n"
                                        "2\n00:00:01,000 --> 00:00:01,500\nWorld\n";
    // 20 frames at 12.5 a second last 1.6 s, so the second subtitle, which ends at 1.5 s, still
    // falls within the picture.
    fftfilter_tests::WriteVideo(folder / "in.avi", 20);
    // The order of the -map options makes the video stream 0 and the subtitles stream 1, the
    // number that the expected message names.
    Ffmpeg({"-i", folder / "in.avi", "-i", folder / "in.srt", "-map", "0", "-map", "1", "-c",
            "copy", folder / "in.mkv"});
    EXPECT_THAT(Tool({folder / "in.mkv", folder / "out.mp4"}),
                testing::ElementsAre(HasSubstr("subtitle stream 1 (subrip) re-encoded as "
                                               "mov_text: .mp4 cannot hold subrip")));
    // Converting both files' subtitles to SRT makes them comparable as text with start and end
    // times, although one stores subrip and the other mov_text.
    const auto events = [](const std::string& path) {
        return Ffmpeg({"-i", path, "-map", "0:s", "-f", "srt", "-"});
    };
    // Makes sure that the input really holds the subtitles, as two empty texts would also be
    // equal.
    EXPECT_THAT(events(folder / "in.mkv"), HasSubstr("World"));
    EXPECT_EQ(events(folder / "out.mp4"), events(folder / "in.mkv"));
}

// A font attached to Matroska, as subtitles take theirs.
TEST(VideoStreams, AttachmentsAreKeptWhereTheContainerHoldsThem) {
    ScratchFolder folder;
    // The bytes need not be a real font: the test only follows them through the file, with the
    // type given by the mimetype tag.
    std::ofstream(folder / "font.ttf", std::ios::binary) << "the bytes of a font";
    Ffmpeg({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10", "-frames:v", "5", "-pix_fmt",
            "yuv420p", "-c:v", "ffv1", "-attach", folder / "font.ttf", "-metadata:s:t",
            "mimetype=application/x-truetype-font", folder / "in.mkv"});
    const auto kept = RunTool({folder / "in.mkv", folder / "out.mkv", "-q", "--codec", "ffv1"});
    EXPECT_EQ(kept.status, 0) << kept.err;
    // Nothing may be said when the attachment is kept, in contrast to the runs into MP4 and WebM
    // below.
    EXPECT_EQ(kept.err, "");
    EXPECT_EQ(Ffprobe({"-v", "error", "-select_streams", "t", "-show_entries",
                       "stream=codec_name:stream_tags=filename,mimetype", "-of",
                       "default=noprint_wrappers=1", folder / "out.mkv"}),
              "codec_name=ttf\nTAG:filename=font.ttf\nTAG:mimetype=application/x-truetype-font\n");
    // The attachment is written out again to compare its bytes, since the tags checked above would
    // survive even if the content did not.
    const std::string dumped = folder / "dumped.ttf";
    // -dump_attachment is an input option and has to stand before -i. The null output is there
    // because ffmpeg reports an error when it is given no output at all, and the helper would turn
    // that into a test failure.
    Ffmpeg({"-dump_attachment:t:0", dumped, "-i", folder / "out.mkv", "-f", "null", "-"});
    std::ifstream back(dumped, std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(back)), std::istreambuf_iterator<char>()),
              "the bytes of a font");
    for (const std::string output : {"out.mp4", "out.webm"}) {
        // The run uses -q and the note is still expected: leaving a stream out is reported even
        // when the tool is told to be quiet, while the exit status stays 0.
        const auto left = RunTool({folder / "in.mkv", folder / output, "-q"});
        EXPECT_EQ(left.status, 0) << left.err;
        EXPECT_THAT(Lines(left.err),
                    testing::ElementsAre(HasSubstr(
                        output + ": attachment stream 1 (ttf) left out: " +
                        output.substr(output.find('.')) + " holds no attached files (.mkv does)")));
    }
}

TEST(VideoStreams, ChaptersAreKept) {
    ScratchFolder folder;
    std::ofstream(folder / "chapters.txt")
        << ";FFMETADATA1\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=800\ntitle=One\n"
           "[CHAPTER]\nTIMEBASE=1/1000\nSTART=800\nEND=1600\ntitle=Two\n";
    // 20 frames at 12.5 a second last 1.6 s, which is where the second chapter ends (1600 ms).
    fftfilter_tests::WriteVideo(folder / "in.avi", 20);
    // The AVI has no chapters, so ffmpeg takes them from the metadata file, its second input.
    Ffmpeg({"-i", folder / "in.avi", "-i", folder / "chapters.txt", "-map_metadata", "1", "-c",
            "copy", folder / "in.mkv"});
    // One line per chapter with start, end and title. The times are in seconds and not in ticks,
    // so containers with different time bases can be compared.
    const auto chapters = [](const std::string& path) {
        return Ffprobe({"-show_entries", "chapter=start_time,end_time:chapter_tags=title", "-of",
                        "csv=p=0", path});
    };
    // Without this check a source that lost its chapters would make the comparisons below pass on
    // empty text.
    ASSERT_THAT(chapters(folder / "in.mkv"), HasSubstr("Two"));
    for (const char* output : {"out.mkv", "out.mp4"}) {
        Tool({folder / "in.mkv", folder / output});
        EXPECT_EQ(chapters(folder / output), chapters(folder / "in.mkv")) << output;
    }
}

TEST(VideoStreams, VariableFrameRateKeepsEveryTimestamp) {
    ScratchFolder folder;
    // Gaps of 1 to 6 frame periods.
    Ffmpeg({"-f", "lavfi", "-i", "testsrc=size=48x32:rate=25", "-frames:v", "20", "-vf",
            "setpts='(N+floor(N*N/8))/25/TB'", "-vsync", "vfr", "-c:v", "ffv1", folder / "in.mkv"});
    // Frame N lies at N + floor(N*N/8) periods of 40 ms: frame 3 at 4 periods (0.16 s), frame 18
    // at 58, frame 19 at 64 (2.56 s). These are whole milliseconds, so Matroska stores them
    // without rounding and the outputs can be compared as exact text. -vsync vfr keeps ffmpeg from
    // filling the gaps with repeated frames.
    const std::vector<std::string> times = FrameTimes(folder / "in.mkv");
    ASSERT_EQ(times.size(), 20u);
    for (const char* output : {"out.mkv", "out.mp4"}) {
        Tool({folder / "in.mkv", folder / output, "--lowpass"});
        EXPECT_EQ(FrameTimes(folder / output), times) << output;
    }
}

// A container of another time base: Matroska counts milliseconds, AVI
// frames, MP4 its own ticks (1/30000 at 29.97 frames a second). Every frame
// keeps its time, and the file its duration, up to half a tick of the
// coarser base.
struct TimeBaseCase {
    // The extensions of `input` and `output` select the two containers. `codec` is the encoder
    // ffmpeg uses to make the input, not an option of the tool, and `rate` is in ffmpeg's
    // notation, as a number or a fraction.
    const char* input;
    const char* codec;
    const char* rate;
    const char* output;
};

void PrintTo(const TimeBaseCase& c, std::ostream* out) {
    *out << c.input << " at " << c.rate << " into " << c.output;
}

class ContainerChange : public testing::TestWithParam<TimeBaseCase> {};

TEST_P(ContainerChange, KeepsFrameTimesAndDuration) {
    const TimeBaseCase& c = GetParam();
    ScratchFolder folder;
    Ffmpeg({"-f", "lavfi", "-i", std::string("testsrc=size=48x32:rate=") + c.rate, "-frames:v",
            "20", "-c:v", c.codec, folder / c.input});
    Tool({folder / c.input, folder / c.output, "--lowpass"});
    // Numbers are needed here because rounding to another time base may change the printed digits.
    const auto seconds = [](const std::vector<std::string>& times) {
        std::vector<double> values;
        for (const std::string& time : times) values.push_back(std::stod(time));
        return values;
    };
    const std::vector<double> in = seconds(FrameTimes(folder / c.input));
    const std::vector<double> out = seconds(FrameTimes(folder / c.output));
    ASSERT_EQ(in.size(), 20u);
    // Fatal, because the loop below indexes both lists by the length of the first.
    ASSERT_EQ(out.size(), in.size());
    // Half of Matroska's millisecond, which is on one side of each case, plus the rounding of the
    // six printed decimals. At 30000/1001 frames a second frame 1 belongs at 33.37 ms and Matroska
    // stores 33, a difference of 0.37 ms.
    constexpr double kHalfTick = 0.0005 + 1e-6;
    for (std::size_t i = 0; i < in.size(); ++i) {
        EXPECT_NEAR(out[i], in[i], kHalfTick) << "frame " << i;
    }
    const auto duration = [](const std::string& path) {
        return std::stod(Ffprobe({"-show_entries", "format=duration", "-of", "csv=p=0", path}));
    };
    // The shortest input, 20 frames at 29.97 a second, lasts 0.667 s. The bound shows that a real
    // duration was read before two of them are compared.
    EXPECT_GT(duration(folder / c.input), 0.6);
    // Two half ticks, since both the last frame's time and its length may be rounded.
    EXPECT_NEAR(duration(folder / c.output), duration(folder / c.input), 2 * kHalfTick);
}

// Cases are named by index because the same pairs of files occur at two frame rates.
INSTANTIATE_TEST_SUITE_P(Tool, ContainerChange,
                         testing::Values(TimeBaseCase{"in.mkv", "ffv1", "25", "out.avi"},
                                         TimeBaseCase{"in.mkv", "ffv1", "30000/1001", "out.avi"},
                                         TimeBaseCase{"in.mp4", "libx264", "25", "out.mkv"},
                                         TimeBaseCase{"in.mp4", "libx264", "30000/1001",
                                                      "out.mkv"}),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(VideoStreams, TenBitsStayTenBits) {
    ScratchFolder folder;
    Ffmpeg({"-f", "lavfi", "-i", "testsrc=size=48x32:rate=25", "-frames:v", "5", "-pix_fmt",
            "yuv420p10le", "-c:v", "ffv1", folder / "in.mkv"});
    for (const char* output : {"out.mkv", "out.mp4"}) {
        Tool({folder / "in.mkv", folder / output, "--lowpass"});
        // The pixel format carries the bit depth, so a conversion to yuv420p would show here, as
        // would a lost frame or another size.
        EXPECT_EQ(VideoFacts(folder / output), "h264,48,32,yuv420p10le,5") << output;
    }
}

TEST(VideoStreams, AnyNumberOfWorkersWritesTheSameStreams) {
    ScratchFolder folder;
    WriteClipWithSound(folder / "in.mp4", 40);
    // The two runs differ in --jobs alone; any other difference between the commands would make
    // the comparison meaningless.
    Tool({folder / "in.mp4", folder / "one.mp4", "--highpass", "--jobs", "1"});
    Tool({folder / "in.mp4", folder / "eight.mp4", "--highpass", "--jobs", "8"});
    const std::vector<std::string> one = Packets(folder / "one.mp4", "0");
    // One packet out for each packet in, picture and sound together, so a frame that both runs
    // lose in the same way is noticed too.
    EXPECT_EQ(one.size(), Packets(folder / "in.mp4", "0").size());
    // Compares encoded packets and not decoded pictures: the frames must reach the encoder with
    // the same content and in the same order however many workers there are.
    EXPECT_EQ(Packets(folder / "eight.mp4", "0"), one);
}

// The planes of every frame as ffmpeg decodes them, in the clip's own format.
struct Planes {
    int width;
    int height;
    int chromaWidth;
    int chromaHeight;
    int bytesPerSample;
    std::string raw;  // frames one after another, each Y, then U, then V

    // A 30 x 20 frame in 8-bit 4:2:0 takes 600 + 2 * 15 * 10 = 900 bytes; in 10-bit 4:2:2 it takes
    // (600 + 2 * 15 * 20) * 2 = 2400.
    std::size_t FrameBytes() const {
        return std::size_t(width * height + 2 * chromaWidth * chromaHeight) * bytesPerSample;
    }
    // The division drops an incomplete last frame, so it cannot stand in for a check of the size
    // of `raw`.
    int Frames() const { return static_cast<int>(raw.size() / FrameBytes()); }
    // `index` counts samples, not bytes, and runs on through the planes: width * height is the
    // first U sample, and chromaWidth * chromaHeight further on comes the first V sample. No
    // bounds are checked.
    int Sample(int frame, std::size_t index) const {
        const char* at = raw.data() + frame * FrameBytes() + index * bytesPerSample;
        // char may be signed, and then a sample of 200 would read as -56 without the cast.
        if (bytesPerSample == 1) return static_cast<unsigned char>(*at);
        uint16_t value;
        // Copying avoids a misaligned read from the string's bytes. The value comes out in the
        // machine's byte order, which agrees with the "le" formats on a little-endian machine.
        std::memcpy(&value, at, 2);
        return value;
    }
    // U and V together as raw bytes, for comparing the colour of two frames in one step.
    std::string Chroma(int frame) const {
        const std::size_t luma = std::size_t(width * height) * bytesPerSample;
        return raw.substr(frame * FrameBytes() + luma, FrameBytes() - luma);
    }
};

// `bits` and the two shifts repeat what `pixelFormat` already implies and must agree with it,
// because the plane sizes, the bytes per sample and the mid value are computed from them. A shift
// of 1 halves the chroma in that direction, 0 keeps it at full size.
struct PlaneCase {
    const char* pixelFormat;
    const char* range;  // "tv" or "pc"
    int bits;
    int chromaShiftX;
    int chromaShiftY;
    int width = 30;
    int height = 20;
};

// A chroma plane covers every pixel: its size is rounded up.
int ChromaSize(int size, int shift) { return (size + (1 << shift) - 1) >> shift; }

// ffmpeg is asked for the case's own format, so a file stored in it is unpacked without
// conversion. At 31 x 21 in 4:2:2 the chroma planes are 16 x 21, which makes 651 + 2 * 336 = 1323
// bytes a frame. The number of frames is not checked here; callers compare the size of `raw`.
Planes Decode(const std::string& path, const PlaneCase& c) {
    Planes planes{c.width,
                  c.height,
                  ChromaSize(c.width, c.chromaShiftX),
                  ChromaSize(c.height, c.chromaShiftY),
                  c.bits > 8 ? 2 : 1,
                  ""};
    planes.raw = Ffmpeg({"-i", path, "-f", "rawvideo", "-pix_fmt", c.pixelFormat, "-"});
    return planes;
}

// Each output sample of one frame's luma plane must be the mapping of a luma
// the rule allows on the frame's mapped plane.
void ExpectModulesLuma(const Planes& input, const Planes& output, int frame,
                       const colour::LumaPlane& plane, const testkit::CaseSettings& settings) {
    // Takes the input's samples to the host's luma, lets the reference work on that plane, and
    // takes its allowed results back to stored samples for the comparison. `settings` must
    // describe the same band as the options the tool was run with.
    std::vector<int16_t> luma;
    for (int i = 0; i < input.width * input.height; ++i) {
        luma.push_back(colour::HostLumaFromPlane(input.Sample(frame, i), plane));
    }
    const testkit::ModuleReference reference(luma, input.width, input.height,
                                             testkit::ReferenceCase{settings});
    // An assertion in a helper returns from the helper alone, so the calling test goes on with the
    // frame's chroma and the next frame.
    ASSERT_TRUE(reference.ModuleAgrees());
    for (int i = 0; i < input.width * input.height; ++i) {
        bool found = false;
        // The reference may allow several values for one sample; matching any of them is enough.
        // The comparison is made on stored samples, after the mapping back.
        for (const int16_t allowed : reference.Allowed(i)) {
            found =
                found || output.Sample(frame, i) == colour::PlaneSampleFromHostLuma(allowed, plane);
        }
        ASSERT_TRUE(found) << "frame " << frame << " sample " << i;
    }
}

void PrintTo(const PlaneCase& c, std::ostream* out) {
    *out << c.pixelFormat << " " << c.range << " " << c.width << "x" << c.height;
}

// A lossless (FFV1) clip of three frames of the case's format and size
// (testsrc, since testsrc2 rounds odd sizes down).
void WritePlaneClip(const std::string& path, const PlaneCase& c) {
    // -color_range records the range in the file, and the tests choose full or limited range for
    // their own mapping from the same string.
    Ffmpeg({"-f", "lavfi", "-i",
            "testsrc=size=" + std::to_string(c.width) + "x" + std::to_string(c.height) + ":rate=25",
            "-frames:v", "3", "-pix_fmt", c.pixelFormat, "-color_range", c.range, "-c:v", "ffv1",
            path});
}

class VideoPlanes : public testing::TestWithParam<PlaneCase> {};

// Lossless in and out (FFV1), so that the planes are exactly the tool's.
// Odd sizes keep their last chroma row and column.
TEST_P(VideoPlanes, LumaIsTheModulesResultAndChromaTheInputs) {
    const PlaneCase& c = GetParam();
    ScratchFolder folder;
    WritePlaneClip(folder / "in.mkv", c);
    const Planes input = Decode(folder / "in.mkv", c);
    // Three whole frames, no more and no less, before any sample is indexed.
    ASSERT_EQ(input.raw.size(), 3 * input.FrameBytes());
    const std::vector<std::string> band = {"-x", "4", "-y", "3", "--width", "3", "--heigth", "2"};
    // The band given as options above, repeated for the reference. The two must be changed
    // together, as must --lowpass and .lowPass.
    const testkit::CaseSettings settings{.x = 4, .y = 3, .width = 3, .heigth = 2, .lowPass = true};

    std::vector<std::string> arguments = {folder / "in.mkv", folder / "out.mkv", "--codec", "ffv1",
                                          "--lowpass"};
    arguments.insert(arguments.end(), band.begin(), band.end());
    EXPECT_EQ(Tool(arguments), std::vector<std::string>{});
    const Planes output = Decode(folder / "out.mkv", c);
    ASSERT_EQ(output.raw.size(), 3 * output.FrameBytes());
    const colour::LumaPlane plane{c.bits, std::string(c.range) == "pc"};
    for (int frame = 0; frame < 3; ++frame) {
        ExpectModulesLuma(input, output, frame, plane, settings);
        // EXPECT_TRUE on the comparison keeps a failure from printing the planes' raw bytes.
        EXPECT_TRUE(output.Chroma(frame) == input.Chroma(frame)) << "frame " << frame;
    }

    // Without colour, and in the spectrum display with it, the chroma is
    // the format's mid value.
    for (const char* neutral : {"--no-colour", "--spectrum"}) {
        SCOPED_TRACE(neutral);
        // A fresh copy for each option, so that --spectrum runs without --no-colour. The output
        // name stays the same, so each run replaces the file before it.
        std::vector<std::string> withNeutral = arguments;
        withNeutral.push_back(neutral);
        Tool(withNeutral);
        const Planes grey = Decode(folder / "out.mkv", c);
        ASSERT_EQ(grey.raw.size(), 3 * grey.FrameBytes());
        const std::size_t luma = std::size_t(grey.width * grey.height);
        for (int frame = 0; frame < 3; ++frame) {
            // U and V lie next to each other after the luma, so one index covers both planes.
            for (std::size_t i = 0; i < std::size_t(2 * grey.chromaWidth * grey.chromaHeight);
                 ++i) {
                // The mid value is 128 at 8 bits, 512 at 10 and 2048 at 12.
                ASSERT_EQ(grey.Sample(frame, luma + i), 1 << (c.bits - 1))
                    << "frame " << frame << " chroma sample " << i;
            }
        }
    }
}

// With --chroma the luma is as without it, bit for bit, and each colour
// plane goes through the band at its own size: where it is not subsampled,
// the module's result on the plane's samples (centred on the mid value,
// scaled to the host's -2048..2048); where it is, the band in cycles changes
// it too.
TEST_P(VideoPlanes, ChromaFiltersTheColourPlanesAndLeavesTheLuma) {
    const PlaneCase& c = GetParam();
    ScratchFolder folder;
    WritePlaneClip(folder / "in.mkv", c);
    const Planes input = Decode(folder / "in.mkv", c);
    const std::vector<std::string> arguments = {folder / "in.mkv",
                                                folder / "out.mkv",
                                                "--codec",
                                                "ffv1",
                                                "--lowpass",
                                                "-x",
                                                "4",
                                                "-y",
                                                "3",
                                                "--width",
                                                "3",
                                                "--heigth",
                                                "2"};
    Tool(arguments);
    // The run without --chroma, decoded before the next run overwrites out.mkv.
    const Planes plain = Decode(folder / "out.mkv", c);
    std::vector<std::string> withChroma = arguments;
    withChroma.push_back("--chroma");
    EXPECT_EQ(Tool(withChroma), std::vector<std::string>{});
    const Planes coloured = Decode(folder / "out.mkv", c);
    ASSERT_EQ(coloured.raw.size(), 3 * coloured.FrameBytes());
    // In bytes, for cutting the luma out of `raw`, while `planeSamples` and the index `first`
    // below count samples, as Sample expects.
    const std::size_t luma = std::size_t(c.width * c.height) * plain.bytesPerSample;
    const std::size_t planeSamples = std::size_t(input.chromaWidth * input.chromaHeight);
    const int mid = 1 << (c.bits - 1);
    for (int frame = 0; frame < 3; ++frame) {
        EXPECT_EQ(coloured.raw.substr(frame * coloured.FrameBytes(), luma),
                  plain.raw.substr(frame * plain.FrameBytes(), luma));
        EXPECT_NE(coloured.Chroma(frame), input.Chroma(frame));
        // Of the listed cases yuv444p12le alone goes further. Its colour planes have the luma's
        // size, which is why the reference below can be given c.width and c.height.
        if (c.chromaShiftX != 0 || c.chromaShiftY != 0) continue;
        for (int component = 0; component < 2; ++component) {
            // With 30 x 20 samples in each plane, U starts at sample 600 and V at 1200.
            const std::size_t first = std::size_t(c.width * c.height) + component * planeSamples;
            std::vector<int16_t> samples;
            for (std::size_t i = 0; i < planeSamples; ++i) {
                // Maps 0 to -2048 and the mid value to 0. At 8 bits a sample of 192 would become
                // 64 * 2048 / 128 = 1024; at 12 bits the mid value is itself 2048, so the scale is
                // 1 and 2100 becomes 52.
                samples.push_back(static_cast<int16_t>(
                    std::lround((input.Sample(frame, first + i) - mid) * 2048.0 / mid)));
            }
            // The same band as in `arguments`; a change to one needs the same change to the other.
            const testkit::ModuleReference reference(
                samples, c.width, c.height,
                testkit::ReferenceCase{{.x = 4, .y = 3, .width = 3, .heigth = 2, .lowPass = true}});
            for (std::size_t i = 0; i < planeSamples; ++i) {
                bool found = false;
                for (const int16_t allowed : reference.Allowed(i)) {
                    // The way back can reach one past the largest sample: at 12 bits 2048 becomes
                    // 4096, which the clamp brings to 4095.
                    const long expected = std::clamp<long>(
                        std::lround(allowed * double(mid) / 2048.0) + mid, 0, 2 * mid - 1);
                    found = found || coloured.Sample(frame, first + i) == expected;
                }
                ASSERT_TRUE(found)
                    << "frame " << frame << " colour plane " << component << " sample " << i;
            }
        }
    }
}

// The fields are format, range, bits, horizontal and vertical chroma shift, then an optional size.
// The last two cases are 31 x 21, where rounding the chroma size up matters: 16 x 11 in 4:2:0 and
// 16 x 21 in 4:2:2. The others use the default 30 x 20.
INSTANTIATE_TEST_SUITE_P(Tool, VideoPlanes,
                         testing::Values(PlaneCase{"yuv420p", "tv", 8, 1, 1},
                                         PlaneCase{"yuv422p10le", "tv", 10, 1, 0},
                                         PlaneCase{"yuv444p12le", "pc", 12, 0, 0},
                                         PlaneCase{"yuv420p", "pc", 8, 1, 1},
                                         PlaneCase{"yuv420p", "tv", 8, 1, 1, 31, 21},
                                         PlaneCase{"yuv422p", "tv", 8, 1, 0, 31, 21}),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

// The luma against the plane mapping's definition rather than colour/'s
// conversion, which the tool and ExpectModulesLuma share: on 4 x 4 frames the
// filter switched off returns the luma as it is, and HighPass over the
// whole frame is an integer division.
TEST(VideoExactFrames, LumaFollowsThePlanesDefinition) {
    namespace exact = testkit::exact_frames;
    for (const PlaneCase& c :
         {PlaneCase{"yuv420p", "tv", 8, 1, 1, 4, 4}, PlaneCase{"yuv444p10le", "pc", 10, 0, 0, 4, 4},
          PlaneCase{"yuv422p12le", "tv", 12, 1, 0, 4, 4}}) {
        // Each format has a folder of its own, since the file names repeat.
        ScratchFolder folder;
        WritePlaneClip(folder / "in.mkv", c);
        const Planes input = Decode(folder / "in.mkv", c);
        const exact::Plane plane{c.bits, std::string(c.range) == "pc"};
        for (const bool highPass : {false, true}) {
            SCOPED_TRACE(std::string(c.pixelFormat) + " " + c.range +
                         (highPass ? " highpass" : " filter off"));
            std::vector<std::string> arguments = {folder / "in.mkv", folder / "out.mkv", "--codec",
                                                  "ffv1"};
            // Without these options no filter switch is given, so the samples should come through
            // the mapping there and back alone.
            if (highPass) {
                for (const char* option :
                     {"--highpass", "-x", "2", "-y", "2", "--width", "2", "--heigth", "2"}) {
                    arguments.push_back(option);
                }
            }
            Tool(arguments);
            const Planes output = Decode(folder / "out.mkv", c);
            // Equal sizes mean that the output has as many frames as the input, so the loop below
            // can index both.
            ASSERT_EQ(output.raw.size(), input.raw.size());
            for (int frame = 0; frame < input.Frames(); ++frame) {
                std::vector<int32_t> luma;
                for (int i = 0; i < 16; ++i) {
                    luma.push_back(exact::HostLumaOfPlane(input.Sample(frame, i), plane));
                }
                // Has to wait until the frame's 16 values are gathered, because it works on the
                // whole frame at once. With the filter off the values stay as they were mapped.
                if (highPass) luma = exact::HighPassOfWholeFrame(luma);
                for (int i = 0; i < 16; ++i) {
                    EXPECT_TRUE(exact::StoresAs(output.Sample(frame, i),
                                                exact::PlaneValueOfHostLuma(luma[i], plane),
                                                plane.Maximum()))
                        << "frame " << frame << " sample " << i << ": " << output.Sample(frame, i)
                        << ", input " << input.Sample(frame, i);
                }
            }
        }
    }
}

// A band that holds no coefficient once cut to the frame (here the
// half-sizes' sums wrap: 50 + 2147483647 is negative) gets one note a run,
// not one a frame, saying what follows; a band no switch uses gets none.
TEST(VideoEmptyBand, OneNoteSaysWhatFollows) {
    // `note` is the part of the message that differs between the cases; nullptr means that the
    // tool must say nothing.
    struct Case {
        std::vector<std::string> arguments;
        const char* note;
    };
    const std::vector<std::string> wrapping = {"--width", "2147483647", "--heigth", "2147483647"};
    const Case cases[] = {
        {{"--highpass"}, "HighPass keeps nothing: the output is black"},
        {{"--lowpass"}, "LowPass removes nothing"},
        {{"--spectrum", "--lowpass"}, "LowPass blanks nothing: the whole spectrum is shown"},
        {{"--spectrum"}, nullptr},
    };
    ScratchFolder folder;
    // With six frames, a note given once a frame would show up as six lines.
    fftfilter_tests::WriteVideo(folder / "in.avi", 6);
    for (const Case& c : cases) {
        std::vector<std::string> arguments = {folder / "in.avi", folder / "out.mkv"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        arguments.insert(arguments.end(), wrapping.begin(), wrapping.end());
        const std::vector<std::string> lines = Tool(arguments);
        // --spectrum alone uses no band, so even this wrapping one is not worth a message.
        if (c.note == nullptr) {
            EXPECT_THAT(lines, testing::IsEmpty()) << c.arguments.front();
            continue;
        }
        EXPECT_THAT(lines, testing::ElementsAre(testing::AllOf(
                               HasSubstr("in.avi: the band holds no coefficient of the 40 x 24 "
                                         "frame"),
                               HasSubstr(c.note))));
    }
}

// An RGB video of four flat quadrants: red, green, blue and a light grey.
constexpr int kQuadrantSize = 32;
// The quadrants in reading order: top left, top right, bottom left, bottom right. The first three
// use the ends of the scale; the fourth has three different values in between, so swapped channels
// show there as well.
constexpr unsigned char kQuadrantColours[4][3] = {
    {255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {200, 180, 40}};

// 64 x 64 pixels of three bytes, 12288 in all, row by row as rgb24. Row 40, column 10 gives 2 * 1
// + 0 = 2, the blue quadrant.
std::string QuadrantFrame() {
    std::string frame;
    for (int row = 0; row < 2 * kQuadrantSize; ++row)
        for (int column = 0; column < 2 * kQuadrantSize; ++column)
            for (const unsigned char sample :
                 kQuadrantColours[2 * (row / kQuadrantSize) + column / kQuadrantSize])
                frame += char(sample);
    return frame;
}

struct RgbCase {
    const char* output;
    std::vector<std::string> options;
    // Compared literally with ffprobe's text, which is why a file without tags expects "unknown".
    const char* colourSpace;  // the output's tags, as ffprobe names them
    const char* range;
};

void PrintTo(const RgbCase& c, std::ostream* out) { *out << c.output; }

class RgbSource : public testing::TestWithParam<RgbCase> {};

// The frames come back in their colours (ffmpeg reading the output by its
// tags), within the rounding of the host's samples and of 8-bit YUV.
TEST_P(RgbSource, KeepsItsColoursAndTagsWhatIsStored) {
    const RgbCase& c = GetParam();
    ScratchFolder folder;
    // The file is complete after this statement, as the temporary stream closes it, so ffmpeg can
    // read it next.
    std::ofstream(folder / "frames.rgb", std::ios::binary) << QuadrantFrame() << QuadrantFrame();
    const std::string size =
        std::to_string(2 * kQuadrantSize) + "x" + std::to_string(2 * kQuadrantSize);
    // The first -pix_fmt and the size describe the headerless bytes of the input. The second picks
    // the stored format: gbrp holds the same 8-bit samples in planes, and FFV1 is lossless, so the
    // tool receives the exact colours.
    Ffmpeg({"-f", "rawvideo", "-pix_fmt", "rgb24", "-s", size, "-r", "10", "-i",
            folder / "frames.rgb", "-pix_fmt", "gbrp", "-c:v", "ffv1", folder / "in.mkv"});
    std::vector<std::string> arguments = {folder / "in.mkv", folder / c.output, "-q"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    const auto run = RunTool(arguments);
    ASSERT_EQ(run.status, 0) << run.err;
    // The whole text is compared, so the order matters: ffprobe prints color_range ahead of
    // color_space whatever order they are asked for in.
    EXPECT_EQ(Ffprobe({"-v", "error", "-show_entries", "stream=color_space,color_range", "-of",
                       "default=noprint_wrappers=1", folder / c.output}),
              std::string("color_range=") + c.range + "\ncolor_space=" + c.colourSpace + "\n");
    const std::string back = Ffmpeg(
        {"-i", folder / c.output, "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
    // Guards the indexing below: exactly one frame of the original size.
    ASSERT_EQ(back.size(), QuadrantFrame().size());
    const int width = 2 * kQuadrantSize;
    for (int quadrant = 0; quadrant < 4; ++quadrant) {
        // Away from the edges, where 4:2:0 chroma mixes neighbours.
        const int row = (quadrant / 2) * kQuadrantSize + kQuadrantSize / 2;
        // Quadrant 3 is looked at in row 48, column 48, the middle of its 32 x 32 area.
        const int column = (quadrant % 2) * kQuadrantSize + kQuadrantSize / 2;
        for (int channel = 0; channel < 3; ++channel) {
            const int got =
                static_cast<unsigned char>(back[std::size_t((row * width + column) * 3 + channel)]);
            EXPECT_NEAR(got, kQuadrantColours[quadrant][channel], 3)
                << "quadrant " << quadrant << ", channel " << channel;
        }
    }
}

// Where bt470bg and tv are expected the picture is stored as YUV in limited range; where gbr and
// pc are expected it stays RGB in full range.
INSTANTIATE_TEST_SUITE_P(
    Tool, RgbSource,
    testing::Values(RgbCase{"out.mkv", {"--codec", "libx264", "--crf", "0"}, "bt470bg", "tv"},
                    RgbCase{"out.mp4", {}, "bt470bg", "tv"},
                    // mpeg4 in AVI has no tags; readers take them as stored.
                    RgbCase{"out.avi", {}, "unknown", "unknown"},
                    RgbCase{"out.webm", {}, "gbr", "pc"},
                    RgbCase{"same.mkv", {"--codec", "ffv1"}, "gbr", "pc"}),
    [](const auto& info) {
        // The options go into the name to tell the cases apart, and what googletest does not
        // accept in a name becomes '_': "out.mkv" with its options turns into
        // "out_mkv__codeclibx264__crf0".
        std::string name = info.param.output;
        for (const std::string& option : info.param.options) name += option;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

// An H.264 clip (as MP4) with 32 bytes of one P or B slice overwritten, the
// 21st slice in decoding order: the decoder conceals the damage.
void WriteConcealedClip(const ScratchFolder& folder) {
    // The clip is a bare H.264 stream in the Annex B form, where the bytes 0 0 1 stand before each
    // unit; the search below depends on that. keyint=100 is more than the 50 frames, so no
    // periodic keyframe comes in after the first.
    Ffmpeg({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25", "-frames:v", "50", "-c:v",
            "libx264", "-x264-params", "keyint=100", "-bsf:v", "h264_mp4toannexb",
            folder / "clip.h264"});
    std::ifstream in(folder / "clip.h264", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::size_t> slices;
    // The length 3 must be given, since a string made from the literal alone would end at its
    // first zero byte and be empty. A start code with four bytes is found by its last three.
    for (std::size_t at = bytes.find(std::string("\0\0\1", 3)); at != std::string::npos;
         at = bytes.find(std::string("\0\0\1", 3), at + 3)) {
        // The low five bits of the byte after the start code are the unit's type, and 1 is a slice
        // of a picture that is not an IDR picture. Parameter sets and IDR slices are passed over,
        // so the clip can still be opened. The position kept is that of this type byte.
        if ((bytes[at + 3] & 0x1F) == 1) slices.push_back(at + 3);
    }
    // slices[20], the 21st, is used next.
    ASSERT_GT(slices.size(), 20u);
    // Starting 8 bytes in leaves the type byte and the beginning of the slice as they are. Bytes
    // of 0x55 contain no zero, so they form no new start code, and the file keeps its length.
    std::fill_n(bytes.begin() + std::ptrdiff_t(slices[20] + 8), 32, '\x55');
    std::ofstream(folder / "damaged.h264", std::ios::binary) << bytes;
    // The bare stream has no timestamps, so the rate and genpts supply them. Copying without
    // decoding carries the damaged bytes into the MP4 unchanged.
    Ffmpeg({"-fflags", "+genpts", "-r", "25", "-i", folder / "damaged.h264", "-c", "copy",
            folder / "damaged.mp4"});
}

TEST(VideoDamage, AConcealedFrameIsSaidAndStrictFailsOnIt) {
    ScratchFolder folder;
    WriteConcealedClip(folder);
    // Every worker count: the decoder's threads must not hide it.
    for (const char* jobs : {"1", "4"}) {
        const auto run =
            RunTool({folder / "damaged.mp4", folder / "out.mkv", "-q", "--jobs", jobs});
        EXPECT_EQ(run.status, 0) << run.err;
        // Exactly one line and status 0: by default damage is worth a note but does not fail the
        // run.
        EXPECT_THAT(Lines(run.err),
                    testing::ElementsAre(testing::AllOf(HasSubstr("damaged.mp4: frame "),
                                                        HasSubstr(" s) holds damaged data"),
                                                        HasSubstr("the decoder concealed it"))));
    }
    // The runs above left their output here. It has to go so that the check for a missing file
    // says something about the --strict run.
    std::filesystem::remove(folder / "out.mkv");
    const auto strict = RunTool({folder / "damaged.mp4", folder / "out.mkv", "-q", "--strict"});
    EXPECT_EQ(strict.status, 3);
    EXPECT_THAT(Lines(strict.err), testing::ElementsAre(testing::AllOf(
                                       HasSubstr("holds damaged data"), HasSubstr("(--strict)"))));
    EXPECT_FALSE(std::filesystem::exists(folder / "out.mkv"));
    // The clip as made passes without a word, --strict or not.
    Ffmpeg({"-fflags", "+genpts", "-r", "25", "-i", folder / "clip.h264", "-c", "copy",
            folder / "clip.mp4"});
    // This MP4 is made by the same command as the damaged one, so a silent run shows that the note
    // above comes from the overwritten bytes and not from the way the file was put together.
    const auto clean = RunTool({folder / "clip.mp4", folder / "out.mkv", "-q", "--strict"});
    EXPECT_EQ(clean.status, 0);
    EXPECT_EQ(clean.err, "");
}

// The run is still going when the signal comes; it must stop, remove its
// temporary file and report it.
TEST(VideoInterrupt, StopsAndLeavesNoOutput) {
    ScratchFolder folder;
    // 200 large frames and a single worker keep the tool busy well after its output has been
    // opened.
    Ffmpeg({"-f", "lavfi", "-i", "testsrc=size=960x540:rate=25", "-frames:v", "200", "-c:v",
            "mjpeg", folder / "in.avi"});
    const pid_t tool =
        fftfilter_tests::StartTool({folder / "in.avi", folder / "out.mkv", "--jobs", "1"});
    // A signal sent before the output exists would leave nothing to remove, and the test would
    // pass without showing any cleaning up.
    ASSERT_TRUE(fftfilter_tests::WaitUntilWriting(tool, folder.path(), "in.avi"))
        << "the tool never started its output";
    kill(tool, SIGINT);
    // 130 is 128 + 2, the number of SIGINT. A run that had finished before the signal came would
    // give 0 instead.
    EXPECT_EQ(fftfilter_tests::WaitForTool(tool), 130);
    // Neither out.mkv nor a temporary file may remain, and the input must still be there.
    EXPECT_EQ(folder.Entries(), std::set<std::string>{"in.avi"});
}

}  // namespace
