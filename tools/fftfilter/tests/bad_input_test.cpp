// SPDX-License-Identifier: GPL-2.0-or-later
// Each way a run can go wrong: one line on stderr naming the file (or the
// option) and the reason, the exit status of its kind, and no output file.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "tool_runner.h"

namespace {

using fftfilter_tests::ScratchFolder;
using testing::HasSubstr;
using testing::StartsWith;

constexpr int kFailure = 1, kUsage = 2, kBadInput = 3, kBadOutput = 4, kRefused = 5;
constexpr uint64_t kMemoryLimit = uint64_t{1} << 30;

void WritePicture(const std::string& path, int type = CV_8UC1) {
    ASSERT_TRUE(cv::imwrite(path, cv::Mat(12, 20, type, cv::Scalar(1000))));
}

void WriteText(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

uint32_t Crc32(const std::string& bytes) {
    uint32_t crc = 0xFFFFFFFFu;
    for (const char byte : bytes) {
        crc ^= static_cast<unsigned char>(byte);
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

std::string BigEndian(uint32_t value) {
    return {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
}

std::string PngChunk(const std::string& type, const std::string& data) {
    return BigEndian(static_cast<uint32_t>(data.size())) + type + data +
           BigEndian(Crc32(type + data));
}

// A PNG whose header declares 20000 x 20000 grey pixels (2 GB of samples
// for OpenCV, 6.4 GB of work buffers for the filter); the rest is a token.
void WriteHugePng(const std::string& path) {
    const std::string header = BigEndian(20000) + BigEndian(20000) + std::string("\x08\0\0\0\0", 5);
    const std::string token = "\x78\x9c\x63\x00\x00\x00\x01\x00\x01";  // zlib of one 0 byte
    std::ofstream(path, std::ios::binary)
        << std::string("\x89PNG\r\n\x1a\n", 8) << PngChunk("IHDR", header)
        << PngChunk("IDAT", token) << PngChunk("IEND", "");
}

// An MJPEG AVI whose stream header declares 20000 x 20000 frames (the
// frames themselves are small).
void WriteHugeAvi(const std::string& path) {
    fftfilter_tests::WriteVideo(path, 3);
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const std::size_t format = bytes.find("strf");
    ASSERT_NE(format, std::string::npos);
    const std::string size = {char(0x20), char(0x4E), 0, 0};  // 20000, little-endian
    file.seekp(static_cast<std::streamoff>(format + 12));     // biWidth, then biHeight
    file.write(size.data(), 4);
    file.write(size.data(), 4);
}

// An MJPEG video whose sixth frame is garbage of the same length: the
// container is sound, the decoder fails there.
void WriteVideoBrokenAtFrameSix(const std::string& path) {
    fftfilter_tests::WriteVideo(path, 10);
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<std::size_t> starts;
    for (std::size_t at = bytes.find("\xFF\xD8\xFF"); at != std::string::npos;
         at = bytes.find("\xFF\xD8\xFF", at + 1)) {
        starts.push_back(at);
    }
    ASSERT_GE(starts.size(), 7u);
    std::fill(bytes.begin() + starts[5], bytes.begin() + starts[6] - 8, '\x55');
    file.seekp(0);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// An MJPEG video whose fifth frame is half the size of the first four:
// MJPEG's decoder takes the new size as its own.
void WriteVideoChangingSize(const std::string& path) {
    const std::string joined = path + ".mjpeg";
    std::ofstream out(joined, std::ios::binary);
    for (const char* size : {"40x24", "20x12"}) {
        const std::string part = path + "." + size + ".mjpeg";
        fftfilter_tests::Ffmpeg({"-f", "lavfi", "-i", std::string("testsrc=rate=25:size=") + size,
                                 "-frames:v", "4", "-c:v", "mjpeg", "-pix_fmt", "yuvj420p", "-f",
                                 "mjpeg", part});
        out << std::ifstream(part, std::ios::binary).rdbuf();
        std::filesystem::remove(part);
    }
    out.close();
    fftfilter_tests::Ffmpeg({"-f", "mjpeg", "-i", joined, "-c", "copy", path});
    std::filesystem::remove(joined);
}

// An H.264 clip cut in half, with these options of ffmpeg's.
void WriteTruncatedClip(const std::string& path, const std::vector<std::string>& options) {
    std::vector<std::string> arguments = {
        "-f", "lavfi", "-i", "testsrc=size=320x240:rate=25", "-c:v", "libx264", "-frames:v", "50"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.push_back(path);
    fftfilter_tests::Ffmpeg(arguments);
    std::filesystem::resize_file(path, std::filesystem::file_size(path) / 2);
}

// MP4: the index at the end is gone; Matroska: the header declares 2 s.
void WriteTruncated(const std::string& path) { WriteTruncatedClip(path, {}); }
// The index at the start points past the end.
void WriteTruncatedFastStartMp4(const std::string& path) {
    WriteTruncatedClip(path, {"-movflags", "+faststart"});
}

// A JPEG of a smooth gradient, 160 x 120, as bytes.
std::string JpegBytes(bool progressive) {
    cv::Mat picture(120, 160, CV_8UC3);
    for (int row = 0; row < picture.rows; ++row)
        for (int column = 0; column < picture.cols; ++column)
            picture.at<cv::Vec3b>(row, column) = cv::Vec3b(uchar(column), uchar(row * 2), 99);
    std::vector<unsigned char> bytes;
    EXPECT_TRUE(
        cv::imencode(".jpg", picture, bytes, {cv::IMWRITE_JPEG_PROGRESSIVE, progressive ? 1 : 0}));
    return std::string(bytes.begin(), bytes.end());
}

// OpenCV decodes these to a picture, grey where the data is missing.
void WriteTruncatedJpeg(const std::string& path) {
    const std::string bytes = JpegBytes(false);
    std::ofstream(path, std::ios::binary) << bytes.substr(0, bytes.size() / 3);
}
void WriteTruncatedProgressiveJpeg(const std::string& path) {
    const std::string bytes = JpegBytes(true);
    std::ofstream(path, std::ios::binary) << bytes.substr(0, bytes.size() * 3 / 4);
}
// 200 bytes of the entropy-coded data cut out: the data segment ends early.
void WriteJpegWithAPieceCutOut(const std::string& path) {
    const std::string bytes = JpegBytes(false);
    const std::size_t middle = (bytes.find("\xFF\xDA") + bytes.size()) / 2;
    std::ofstream(path, std::ios::binary) << bytes.substr(0, middle) << bytes.substr(middle + 200);
}

// A grey picture of 6000 x 4000 pixels, LowPass: below the filter's limit,
// but beside the picture and its result (24 MB each) its work buffers
// (192 MB) exceed the memory its case grants, so their allocation fails
// after the picture is decoded. (With nothing to remove the filter needs
// no buffers at all.)
constexpr uint64_t kLargePictureMemory = uint64_t{240} << 20;
void WriteLargePicture(const std::string& path) {
    ASSERT_TRUE(cv::imwrite(path, cv::Mat(4000, 6000, CV_8UC1, cv::Scalar(128))));
}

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
    uint64_t memoryLimit = kMemoryLimit;
};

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
            fftfilter_tests::WriteVideo(f / input, 3);
        } else {
            WritePicture(f / input, type);
        }
        std::vector<std::string> arguments = {f / input, f / output};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        const std::string name = named.empty() ? output : named;
        return Invocation{arguments, environment, name.front() == '-' ? name : f / name};
    }
};

// A small video run to `output` with --crf `value`; the message names --crf.
Run Quality(const std::string& output, const std::string& value) {
    return Run{.input = "in.avi", .output = output, .extra = {"--crf", value}, .named = "--crf"};
}

void WriteSoundOnly(const std::string& path) {
    fftfilter_tests::Ffmpeg({"-f", "lavfi", "-i", "sine=duration=0.5", "-c:a", "aac", path});
}

// A hostile or broken input, written by `write`, run to `output`; the
// message names the input.
struct BadMedia {
    std::string input;
    std::string output;
    void (*write)(const std::string& path);
    std::vector<std::string> extra = {};

    Invocation operator()(const ScratchFolder& f) const {
        write(f / input);
        std::vector<std::string> arguments = {f / input, f / output};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return Invocation{arguments, {}, f / input};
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
    {"unknown codec", Run{.input = "in.avi", .output = "out.avi", .extra = {"--codec", "QQQQ"}},
     kBadOutput, "no video encoder named 'QQQQ'"},
    {"codec the container cannot hold",
     Run{.input = "in.avi", .output = "out.mp4", .extra = {"--codec", "ffv1"}}, kBadOutput,
     ".mp4 cannot hold ffv1 video"},
    {"quality for an encoder without one",
     Run{.input = "in.avi", .output = "out.avi", .extra = {"--codec", "mjpeg", "--crf", "20"}},
     kBadOutput, "mjpeg has no crf setting"},
    {"quality the encoder cannot take",
     Run{.input = "in.avi", .output = "out.mkv", .extra = {"--crf", "fine"}, .named = "--crf"},
     kUsage, "'fine' is not a quality libx264 takes"},
    // The encoders' own crf scales, narrower than FFmpeg's options.
    {"quality above libx264's scale", Quality("out.mp4", "99"), kUsage,
     "99 is outside libx264's range 0..51"},
    {"quality below libx264's scale", Quality("out.mkv", "-1"), kUsage,
     "-1 is outside libx264's range 0..51"},
    {"quality above libvpx-vp9's scale", Quality("out.webm", "63.5"), kUsage,
     "63.5 is outside libvpx-vp9's range 0..63"},
    {"quality for a picture", Run{.extra = {"--crf", "20"}}, kUsage,
     "is a picture; --crf sets a video encoder's quality"},
    {"picture declaring too many pixels", BadMedia{"in.png", "out.png", WriteHugePng}, kRefused,
     "declares 134217728 pixels or more"},
    {"video declaring too many pixels", BadMedia{"in.avi", "out.mkv", WriteHugeAvi}, kRefused,
     "declares frames of 20000 x 20000 pixels"},
    {"truncated video", BadMedia{"in.mp4", "out.mp4", WriteTruncated}, kBadInput,
     "neither a picture nor a video (Invalid data found"},
    {"truncated video, index first", BadMedia{"in.mp4", "out.mp4", WriteTruncatedFastStartMp4},
     kBadInput, "(in decoding order; a truncated file?)"},
    {"truncated Matroska video", BadMedia{"in.mkv", "out.mp4", WriteTruncated}, kBadInput,
     "of the 2.00 s the file declares (a truncated file?)"},
    {"truncated JPEG", BadMedia{"in.jpg", "out.png", WriteTruncatedJpeg}, kBadInput,
     "the JPEG data is damaged at row "},
    {"truncated progressive JPEG", BadMedia{"in.jpg", "out.png", WriteTruncatedProgressiveJpeg},
     kBadInput, "the JPEG data is damaged in scan "},
    {"JPEG with a piece cut out", BadMedia{"in.jpg", "out.png", WriteJpegWithAPieceCutOut},
     kBadInput, "(Corrupt JPEG data: premature end of data segment)"},
    {"no video stream", BadMedia{"in.m4a", "out.mp4", WriteSoundOnly}, kBadInput,
     "no video stream (streams: audio)"},
    {"decoder failing half-way", BadMedia{"in.avi", "out.mkv", WriteVideoBrokenAtFrameSix},
     kBadInput, "decoding fails at frame 6"},
    {"frames that change size", BadMedia{"in.mkv", "out.mkv", WriteVideoChangingSize}, kBadInput,
     "frame 5 is 20 x 12 pixels, the stream 40 x 24; fftfilter keeps one size"},
    {"frames that change size, --hum's first pass",
     BadMedia{"in.mkv", "out.mkv", WriteVideoChangingSize, {"--hum"}}, kBadInput,
     "frame 5 changes the size; fftfilter keeps one size"},
    // The same decode loop reads --hum's first pass.
    {"decoder failing half-way, --hum's first pass",
     BadMedia{"in.avi", "out.mkv", WriteVideoBrokenAtFrameSix, {"--hum"}}, kBadInput,
     "decoding fails at frame 6"},
    {"no memory for a frame's buffers",
     [](const auto& f) {
         WriteLargePicture(f / "in.png");
         return Invocation{{f / "in.png", f / "out.png", "--lowpass"}, {}, f / "in.png"};
     },
     kFailure, "not enough memory for the filter's work buffers", true, kLargePictureMemory},
    {"value beyond int32", Run{.extra = {"-x", "2147483648"}, .named = "-x"}, kUsage,
     "'2147483648' is not an int32 (-2147483648..2147483647)"},
    {"value below int32", Run{.extra = {"--height", "-2147483649"}, .named = "--heigth"}, kUsage,
     "is not an int32"},
    {"value not a number", Run{.extra = {"--width", "1.5"}, .named = "--width"}, kUsage,
     "'1.5' is not an int32"},
    {"two bad ranges: the table's first is named",
     Run{.extra = {"--heigth", "1.5", "-x", "q"}, .named = "-x"}, kUsage,
     "-x: 'q' is not an int32"},
    {"band of three numbers", Run{.extra = {"--band", "1,2,3"}, .named = "--band"}, kUsage,
     "'1,2,3' is not four numbers X,Y,HALFWIDTH,HALFHEIGHT"},
    {"band of five numbers", Run{.extra = {"--band", "1,2,3,4,5"}, .named = "--band"}, kUsage,
     "is not four numbers"},
    {"band number beyond int32", Run{.extra = {"--band", "1,2,2147483648,4"}, .named = "--band"},
     kUsage, "'2147483648' is not an int32"},
    {"band number not a number", Run{.extra = {"--band", "1,,3,4"}, .named = "--band"}, kUsage,
     "'' is not an int32"},
    {"band with a range option",
     Run{.extra = {"--band", "1,2,3,4", "--heigth", "3"}, .named = "--heigth"}, kUsage,
     "--band replaces the band of"},
    {"misspelt option", Run{.extra = {"--lowpas"}, .named = "--lowpas"}, kUsage,
     "no such option; did you mean --lowpass?"},
    {"misspelt option with a value", Run{.extra = {"--heigt", "5"}, .named = "--heigt"}, kUsage,
     "did you mean --heigth?"},
    {"unknown option", Run{.extra = {"--frobnicate"}, .named = "--frobnicate"}, kUsage,
     "no such option (see --help)"},
    {"one-letter option with =", Run{.extra = {"-x=5"}, .named = "-x=5"}, kUsage,
     "takes its value after a space: -x 5"},
    {"no output named",
     [](const auto& f) {
         WritePicture(f / "in.png");
         return Invocation{{f / "in.png"}, {}, "OUTPUT"};
     },
     kUsage, "required"},
};

// Data after a JPEG's end (a camera's or an editor's trailer) is no damage.
TEST(JpegWithTrailingData, IsFilteredAsWithout) {
    ScratchFolder folder;
    const std::string bytes = JpegBytes(false);
    std::ofstream(folder / "clean.jpg", std::ios::binary) << bytes;
    std::ofstream(folder / "trailer.jpg", std::ios::binary)
        << bytes << std::string(300, '\x55') << "end";
    for (const char* name : {"clean", "trailer"}) {
        const auto run =
            fftfilter_tests::RunTool({folder / (std::string(name) + ".jpg"),
                                      folder / (std::string(name) + ".png"), "--lowpass"});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
    }
    const cv::Mat clean = cv::imread(folder / "clean.png", cv::IMREAD_UNCHANGED);
    const cv::Mat trailer = cv::imread(folder / "trailer.png", cv::IMREAD_UNCHANGED);
    ASSERT_FALSE(clean.empty());
    ASSERT_EQ(clean.size(), trailer.size());
    EXPECT_EQ(cv::norm(clean, trailer, cv::NORM_INF), 0);
}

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
    // However hostile the input, the tool gives up within this much memory.
    const fftfilter_tests::ToolRun run =
        fftfilter_tests::RunTool(invocation.arguments, invocation.environment, c.memoryLimit);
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
