// SPDX-License-Identifier: GPL-2.0-or-later
// Clean failures of videos say what failed and what to do, where FFmpeg's
// own words ("Invalid argument", "Generic error in an external library")
// would not: sound a container cannot hold, 4:2:0 at odd sizes, memory
// running out, streams joined one after another. Inputs made by ffmpeg.
#include <filesystem>
#include <fstream>
#include <ostream>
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

using Maker = void (*)(const ScratchFolder& folder, const std::string& input);

// One row of the table: `make` writes the input, the tool runs on INPUT OUTPUT plus `options`, and
// every string in `said` must occur somewhere in its error text. The output file must exist
// exactly when `status` is 0.
struct MessageCase {
    const char* name;
    const char* input;
    // Takes the folder as well as the input's path, so that a maker can leave an intermediate file
    // beside the input, as the joined recordings do.
    Maker make;
    std::vector<std::string> options;  // after INPUT OUTPUT
    const char* output;
    int status;  // -1: any failure
    std::vector<std::string> said;
    // Handed to RunTool unchanged; 0 in every row but OutOfMemory, which gives 400 << 20 =
    // 419430400.
    uint64_t memoryLimit = 0;
    // Compared only when `status` is 0; left empty, it demands an output with no audio stream at
    // all.
    const char* audioCodec = "";  // of the output, when it is written
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// MessageCase; failures then show the row's name instead of its raw bytes.
void PrintTo(const MessageCase& c, std::ostream* out) { *out << c.name; }

// Both lavfi sources are endless, so -t ends the clip: 0.4 s at 25 frames a second is 10 frames.
// FFmpeg picks the container from the extension of `path`.
void ClipWithSound(const std::string& path, const char* audio) {
    Ffmpeg({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25", "-f", "lavfi", "-i",
            "sine=frequency=440:sample_rate=48000", "-t", "0.4", "-c:v", "libx264", "-c:a", audio,
            path});
}

void AacClip(const ScratchFolder&, const std::string& input) { ClipWithSound(input, "aac"); }
void OpusClip(const ScratchFolder&, const std::string& input) { ClipWithSound(input, "libopus"); }

// FFV1 stores yuv420p at odd sizes, so the input can be made and the failure is left to the tool's
// H.264 output. From 33 x 25 the message rounds down to 32 x 24 for a crop and up to 34 x 26 for
// padding.
void OddClip(const ScratchFolder&, const std::string& input) {
    Ffmpeg({"-f", "lavfi", "-i", "testsrc=size=33x25:rate=25", "-frames:v", "3", "-c:v", "ffv1",
            "-pix_fmt", "yuv420p", input});
}

// Twelve full HD frames give each of the four workers of the OutOfMemory row frames of its own to
// hold under the limit.
void LargeClip(const ScratchFolder&, const std::string& input) {
    Ffmpeg({"-f", "lavfi", "-i", "testsrc=size=1920x1080:rate=25", "-frames:v", "12", "-c:v",
            "mjpeg", input});
}

// A recording twice over, joined as `cat a.ts a.ts` joins them.
void WriteTwice(const std::string& part, const std::string& joined) {
    std::ifstream stream(part, std::ios::binary);
    // The empty braces make the end-of-stream iterator, so the whole part is read, byte for byte.
    const std::string bytes((std::istreambuf_iterator<char>(stream)), {});
    // The temporary stream closes at the semicolon, so the joined file is complete before the tool
    // opens it.
    std::ofstream(joined, std::ios::binary) << bytes << bytes;
}

// The second copy repeats the first one's timestamps, so time jumps back at the join.
void JoinedTs(const ScratchFolder& folder, const std::string& input) {
    ClipWithSound(folder / "part.ts", "aac");
    WriteTwice(folder / "part.ts", input);
}

// With no audio stream, the join has to be noticed from the video alone.
void JoinedSilentTs(const ScratchFolder& folder, const std::string& input) {
    Ffmpeg({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25", "-t", "1", "-c:v", "libx264",
            folder / "part.ts"});
    WriteTwice(folder / "part.ts", input);
}

class Messages : public testing::TestWithParam<MessageCase> {};

TEST_P(Messages, SayWhatFailedAndWhatToDo) {
    const MessageCase& c = GetParam();
    ScratchFolder folder;
    c.make(folder, folder / c.input);
    std::vector<std::string> arguments = {folder / c.input, folder / c.output};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    const auto run = RunTool(arguments, {}, c.memoryLimit);
    if (c.status >= 0) {
        EXPECT_EQ(run.status, c.status) << run.err;
    } else {
        EXPECT_NE(run.status, 0) << run.err;
    }
    // A row with an empty `said` checks no wording, only the status and the output.
    for (const std::string& words : c.said) {
        EXPECT_THAT(run.err, testing::HasSubstr(words));
    }
    // A failed run must not leave even a partial output behind.
    EXPECT_EQ(std::filesystem::exists(folder / c.output), c.status == 0);
    if (c.status == 0) {
        // ffprobe prints one line for each audio stream: "aac\n" for the Opus row, nothing where
        // the sound was left out. A second sound track would fail the comparison too.
        EXPECT_EQ(Ffprobe({"-v", "error", "-select_streams", "a", "-show_entries",
                           "stream=codec_name", "-of", "csv=p=0", folder / c.output}),
                  std::string(c.audioCodec) + (*c.audioCodec != '\0' ? "\n" : ""));
    }
}

// The row names become test names, so they must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Video, Messages,
    testing::Values(
        MessageCase{"SoundToGif",
                    "in.mp4",
                    AacClip,
                    {},
                    "out.gif",
                    4,
                    {"out.gif: .gif cannot hold the sound (stream 1, aac)", "give -an",
                     "another container"}},
        MessageCase{"SoundLeftOut", "in.mp4", AacClip, {"-an"}, "out.gif", 0, {}},
        MessageCase{"SoundLeftOutLongName", "in.mp4", AacClip, {"--an"}, "out.mkv", 0, {}},
        // MOV names Opus but refuses it: re-encoded, and said so.
        MessageCase{"OpusToMov",
                    "in.mkv",
                    OpusClip,
                    {},
                    "out.mov",
                    0,
                    {"(opus) re-encoded as aac: .mov cannot hold opus"},
                    0,
                    "aac"},
        MessageCase{"OddSizeTo420",
                    "in.mkv",
                    OddClip,
                    {},
                    "out.mp4",
                    4,
                    {"libx264 takes yuv420p only in sizes of whole 2 x 2 blocks",
                     "the video is 33 x 25", "crop it to 32 x 24 (ffmpeg -vf crop=32:24)",
                     "pad it to 34 x 26 (-vf pad=34:26)", "--codec ffv1"}},
        MessageCase{"OutOfMemory",
                    "in.mkv",
                    LargeClip,
                    {"-j", "4"},
                    "out.mkv",
                    // The encoder may be the first to find it out (status 4).
                    -1,
                    {"out of memory with 1920 x 1080 frames, 4 workers", "-j 1"},
                    uint64_t{400} << 20},
        MessageCase{
            "JoinedStreams",
            "in.ts",
            JoinedTs,
            {},
            "out.mkv",
            3,
            {"in.ts: several streams joined one after another", "each part", "ffmpeg -f concat"}},
        MessageCase{"JoinedSilentStreams",
                    "in.ts",
                    JoinedSilentTs,
                    {},
                    "out.mkv",
                    3,
                    {"in.ts: several streams joined one after another"}}),
    [](const testing::TestParamInfo<MessageCase>& info) { return std::string(info.param.name); });

}  // namespace
