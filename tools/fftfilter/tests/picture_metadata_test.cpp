// SPDX-License-Identifier: GPL-2.0-or-later
// What a picture holds besides its pixels comes through the tool: EXIF
// data (the orientation), the ICC profile and text, PNG to PNG, JPEG to
// JPEG and across; the pixels stay in stored order; grey with alpha stays
// grey with alpha; a format the tool does not carry them into gets one
// line on stderr.
#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zlib.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "tool_runner.h"

namespace {

using fftfilter_tests::RunTool;
using fftfilter_tests::ScratchFolder;
using testing::HasSubstr;

std::string Contents(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::string Be32(uint32_t v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }

uint32_t ReadBe32(const std::string& b, std::size_t at) {
    return uint32_t(uint8_t(b[at])) << 24 | uint32_t(uint8_t(b[at + 1])) << 16 |
           uint32_t(uint8_t(b[at + 2])) << 8 | uint32_t(uint8_t(b[at + 3]));
}

std::string Chunk(const std::string& type, const std::string& data) {
    const std::string typed = type + data;
    return Be32(uint32_t(data.size())) + typed +
           Be32(uint32_t(
               crc32(0, reinterpret_cast<const Bytef*>(typed.data()), uInt(typed.size()))));
}

std::string Zlib(const std::string& data) {
    uLongf size = compressBound(data.size());
    std::string out(size, '\0');
    compress(reinterpret_cast<Bytef*>(out.data()), &size,
             reinterpret_cast<const Bytef*>(data.data()), data.size());
    out.resize(size);
    return out;
}

std::string Unzlib(const std::string& data) {
    std::string out(1 << 20, '\0');
    uLongf size = out.size();
    EXPECT_EQ(uncompress(reinterpret_cast<Bytef*>(out.data()), &size,
                         reinterpret_cast<const Bytef*>(data.data()), data.size()),
              Z_OK);
    out.resize(size);
    return out;
}

// A big-endian EXIF block with one entry: orientation 6 (turn 90° to show).
const std::string kExif("MM\0*\0\0\0\x08\0\x01\x01\x12\0\x03\0\0\0\x01\0\x06\0\0\0\0\0\0", 26);
// Not a real profile, but as long as a large one: two JPEG segments.
std::string Profile() {
    std::string profile;
    for (int i = 0; i < 90000; ++i) profile += char('a' + i % 23);
    return profile;
}

// type -> data of each chunk (the first of a type), and their order.
std::map<std::string, std::string> PngChunks(const std::string& png) {
    std::map<std::string, std::string> chunks;
    for (std::size_t at = 8; at + 12 <= png.size();) {
        const uint32_t length = ReadBe32(png, at);
        chunks.emplace(png.substr(at + 4, 4), png.substr(at + 8, length));
        at += 12 + length;
    }
    return chunks;
}

struct JpegParts {
    std::string exif, icc, comment;
};

JpegParts JpegSegments(const std::string& jpeg) {
    JpegParts parts;
    for (std::size_t at = 2; at + 4 <= jpeg.size() && uint8_t(jpeg[at + 1]) != 0xDA;) {
        const auto marker = uint8_t(jpeg[at + 1]);
        const std::size_t length = std::size_t(uint8_t(jpeg[at + 2])) << 8 | uint8_t(jpeg[at + 3]);
        const std::string data = jpeg.substr(at + 4, length - 2);
        if (marker == 0xE1 && data.rfind(std::string("Exif\0\0", 6), 0) == 0)
            parts.exif = data.substr(6);
        if (marker == 0xE2 && data.rfind(std::string("ICC_PROFILE\0", 12), 0) == 0)
            parts.icc += data.substr(14);  // in order, as written
        if (marker == 0xFE) parts.comment = data;
        at += 2 + length;
    }
    return parts;
}

// A picture 48 wide and 32 high, stored so: a phone's turned photo.
cv::Mat Stored() {
    cv::Mat picture(32, 48, CV_8UC3);
    for (int r = 0; r < picture.rows; ++r)
        for (int c = 0; c < picture.cols; ++c)
            picture.at<cv::Vec3b>(r, c) =
                cv::Vec3b(uchar(c * 5), uchar(r * 7), uchar((r + c) % 2 * 90));
    return picture;
}

std::string Encoded(const std::string& extension, const cv::Mat& picture) {
    std::vector<unsigned char> bytes;
    EXPECT_TRUE(cv::imencode(extension, picture, bytes));
    return {bytes.begin(), bytes.end()};
}

// OpenCV's PNG with an ICC profile, EXIF and a text chunk after its header.
std::string PngWithMetadata() {
    const std::string png = Encoded(".png", Stored());
    return png.substr(0, 33) + Chunk("iCCP", std::string("camera\0\0", 8) + Zlib(Profile())) +
           Chunk("eXIf", kExif) + Chunk("tEXt", std::string("Title\0stripes", 13)) + png.substr(33);
}

std::string Segment(unsigned char marker, const std::string& data) {
    const std::size_t length = data.size() + 2;
    return std::string{char(0xFF), char(marker), char(length >> 8), char(length)} + data;
}

// OpenCV's JPEG with EXIF, the profile in two segments and a comment.
std::string JpegWithMetadata() {
    const std::string jpeg = Encoded(".jpg", Stored());
    const std::string profile = Profile();
    const std::string icc("ICC_PROFILE\0", 12);
    return jpeg.substr(0, 2) + Segment(0xE1, std::string("Exif\0\0", 6) + kExif) +
           Segment(0xE2, icc + '\x01' + '\x02' + profile.substr(0, 60000)) +
           Segment(0xE2, icc + '\x02' + '\x02' + profile.substr(60000)) + Segment(0xFE, "stripes") +
           jpeg.substr(2);
}

struct CarryCase {
    const char* input;
    const char* output;
};

class Carried : public testing::TestWithParam<CarryCase> {};

TEST_P(Carried, OrientationProfileAndTextComeThrough) {
    const CarryCase& c = GetParam();
    ScratchFolder folder;
    const bool fromPng = std::string(c.input).ends_with(".png");
    std::ofstream(folder / c.input, std::ios::binary)
        << (fromPng ? PngWithMetadata() : JpegWithMetadata());
    const auto run =
        RunTool({folder / c.input, folder / c.output, "--lowpass", "--band", "20,0,2,2"});
    EXPECT_EQ(run.status, 0) << run.err;
    const std::string out = Contents(folder / c.output);
    const bool toPng = std::string(c.output).ends_with(".png");
    if (toPng) {
        auto chunks = PngChunks(out);
        EXPECT_EQ(chunks["eXIf"], kExif);
        const std::string& iccp = chunks["iCCP"];
        const std::size_t name = iccp.find('\0');
        ASSERT_NE(name, std::string::npos);
        EXPECT_EQ(Unzlib(iccp.substr(name + 2)), Profile());
        EXPECT_EQ(chunks.count(fromPng ? "tEXt" : "iTXt"), 1u);
        if (!fromPng) {
            EXPECT_THAT(chunks["iTXt"], HasSubstr("stripes"));
        }
    } else {
        const JpegParts parts = JpegSegments(out);
        EXPECT_EQ(parts.exif, kExif);
        EXPECT_EQ(parts.icc, Profile());
        if (!fromPng) {
            EXPECT_EQ(parts.comment, "stripes");
        }
    }
    // Text has nowhere to go from PNG into JPEG here, and that is said.
    if (fromPng && !toPng) {
        EXPECT_THAT(run.err, HasSubstr("PNG text and colour chunks: not carried into .jpg"));
    } else {
        EXPECT_EQ(run.err, "");
    }
    // Stored order: the orientation is the viewer's to apply.
    EXPECT_EQ(cv::imread(folder / c.output, cv::IMREAD_UNCHANGED).size(), cv::Size(48, 32));
}

INSTANTIATE_TEST_SUITE_P(
    Tool, Carried,
    testing::Values(CarryCase{"in.png", "out.png"}, CarryCase{"in.jpg", "out.jpg"},
                    CarryCase{"in.jpg", "out.png"}, CarryCase{"in.png", "out.jpg"}),
    [](const auto& info) {
        std::string name = std::string(info.param.input) + "_to_" + info.param.output;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

TEST(Carried, AFormatItIsNotCarriedIntoSaysSoOnce) {
    ScratchFolder folder;
    std::ofstream(folder / "in.png", std::ios::binary) << PngWithMetadata();
    const auto run = RunTool({folder / "in.png", folder / "out.tif"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_THAT(run.err, HasSubstr("out.tif: the input's EXIF data (orientation), ICC profile and "
                                   "text and other metadata: not carried into .tif"));
}

// Grey with alpha, as PNG colour type 4 of 8 or 16 bits.
std::string GreyAlphaPng(int bits) {
    std::string rows;
    for (int r = 0; r < 24; ++r) {
        rows += '\0';
        for (int c = 0; c < 40; ++c) {
            const int grey = (c % 4 < 2 ? 60 : 190) + r, alpha = c < 20 ? 255 : 100 + r;
            for (const int v : {grey, alpha}) {
                if (bits == 16) rows += char(v);
                rows += char(v);
            }
        }
    }
    const std::string header = Be32(40) + Be32(24) + std::string{char(bits), 4, 0, 0, 0};
    return std::string("\x89PNG\r\n\x1a\n", 8) + Chunk("IHDR", header) + Chunk("IDAT", Zlib(rows)) +
           Chunk("IEND", "");
}

class GreyAlpha : public testing::TestWithParam<int> {};

// The PNG's grey and alpha are those of the same run written as TIFF, where
// OpenCV gives grey with alpha four channels.
TEST_P(GreyAlpha, StaysGreyWithAlpha) {
    const int bits = GetParam();
    ScratchFolder folder;
    std::ofstream(folder / "in.png", std::ios::binary) << GreyAlphaPng(bits);
    for (const char* output : {"out.png", "out.tif"}) {
        const auto run =
            RunTool({folder / "in.png", folder / output, "--lowpass", "--band", "10,0,1,1"});
        EXPECT_EQ(run.status, 0) << run.err;
    }
    const std::string png = Contents(folder / "out.png");
    const std::string header = PngChunks(png)["IHDR"];
    ASSERT_EQ(header.size(), 13u);
    EXPECT_EQ(int(uint8_t(header[8])), bits);
    EXPECT_EQ(int(header[9]), 4) << "colour type";
    const cv::Mat fromPng = cv::imread(folder / "out.png", cv::IMREAD_UNCHANGED);
    const cv::Mat fromTiff = cv::imread(folder / "out.tif", cv::IMREAD_UNCHANGED);
    ASSERT_EQ(fromTiff.channels(), 4);
    ASSERT_EQ(fromPng.size(), fromTiff.size());
    EXPECT_EQ(cv::norm(fromPng, fromTiff, cv::NORM_INF), 0);
    // And the filter did change it: the stripes of period 4 are gone.
    const cv::Mat input = cv::imread(folder / "in.png", cv::IMREAD_UNCHANGED);
    EXPECT_GT(cv::norm(input, fromPng, cv::NORM_INF), 0);
}

INSTANTIATE_TEST_SUITE_P(Tool, GreyAlpha, testing::Values(8, 16));

}  // namespace
