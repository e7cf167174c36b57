// SPDX-License-Identifier: GPL-2.0-or-later
#include "tools/fftfilter/picture_metadata.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>

#include <zlib.h>

#include "tools/fftfilter/messages.h"
#include "tools/fftfilter/tool_error.h"

namespace fftfilter {
namespace {

// Takes EXIF data, ICC profile and text out of a PNG or JPEG input and splices them into the bytes
// OpenCV encoded for the output. ReadPictureMetadata picks a parser by the file's first bytes;
// WithMetadata picks a writer by the output's extension. EXIF and ICC are held bare, without PNG
// or JPEG framing, so either writer can wrap them, while other chunks and segments are kept whole.
// The encoded pixels stay as they are, except for grey with alpha, which is encoded anew for PNG.
// What a format cannot take is gathered in Carried::lost and ends in one message.
const std::string kPngSignature("\x89PNG\r\n\x1a\n", 8);
// The lengths are given because these strings contain NUL bytes, at which a string built from the
// bare literal would end.
const std::string kExifHeader("Exif\0\0", 6);
const std::string kIccHeader("ICC_PROFILE\0", 12);
constexpr unsigned char kApp0 = 0xE0, kApp1 = 0xE1, kApp2 = 0xE2, kApp13 = 0xED, kComment = 0xFE;
constexpr std::size_t kMostSegmentData = 65533;  // a JPEG segment's length field counts itself
// The 14 bytes are the 12 of kIccHeader, the chunk's number and the count of chunks, which leaves
// 65519 for the profile.
constexpr std::size_t kMostIccChunk = kMostSegmentData - 14;

uint32_t BigEndian32(const std::string& bytes, std::size_t at) {
    // Each byte is made unsigned before it is widened; where char is signed, a byte such as 0x89
    // would otherwise fill the higher bits with ones. The caller makes sure that four bytes are
    // there.
    return uint32_t(uint8_t(bytes[at])) << 24 | uint32_t(uint8_t(bytes[at + 1])) << 16 |
           uint32_t(uint8_t(bytes[at + 2])) << 8 | uint32_t(uint8_t(bytes[at + 3]));
}

std::string BigEndianBytes(uint32_t value) {
    return {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
}

std::string PngChunk(const std::string& type, const std::string& data) {
    // The CRC covers type and data, the length field the data alone, so the two are joined for the
    // one and not for the other.
    const std::string typed = type + data;
    const auto crc = uint32_t(
        crc32(0, reinterpret_cast<const Bytef*>(typed.data()), static_cast<uInt>(typed.size())));
    return BigEndianBytes(static_cast<uint32_t>(data.size())) + typed + BigEndianBytes(crc);
}

std::string Deflate(const std::string& data) {
    // compressBound gives the worst case, so the buffer cannot be too small; compress2 then sets
    // size to the bytes used, and the string is cut to that.
    uLongf size = compressBound(data.size());
    std::string packed(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &size,
                  reinterpret_cast<const Bytef*>(data.data()), data.size(), 9) != Z_OK) {
        throw ToolError(ExitStatus::kFailure, "cannot compress the ICC profile");
    }
    packed.resize(size);
    return packed;
}

// An ICC profile is at most a few MB; a larger claim is no profile.
std::string Inflate(const std::string& data) {
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) return {};
    std::string out;
    char buffer[16384];
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    int status = Z_OK;
    // The result is a whole profile or nothing. Data cut short ends the loop with an error status,
    // and output that reaches 64 MiB leaves it with Z_OK; neither is Z_STREAM_END, so both return
    // an empty string.
    while (status == Z_OK && out.size() < (std::size_t{64} << 20)) {
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = sizeof buffer;
        status = inflate(&stream, Z_NO_FLUSH);
        out.append(buffer, sizeof buffer - stream.avail_out);
    }
    inflateEnd(&stream);
    return status == Z_STREAM_END ? out : std::string();
}

// Chunks that describe the pixels as OpenCV writes them again (size, depth,
// palette, transparency, background, significant bits) are the encoder's.
bool KeptPngChunk(const std::string& type) {
    static const char* const kKept[] = {"sRGB", "gAMA", "cHRM", "pHYs", "tEXt",
                                        "zTXt", "iTXt", "tIME", "sCAL"};
    return std::find(std::begin(kKept), std::end(kKept), type) != std::end(kKept);
}

void ReadPng(const std::string& bytes, PictureMetadata& metadata) {
    std::size_t at = kPngSignature.size();
    // A chunk has 12 bytes around its data: length, type and CRC, four each. As the loop
    // guarantees those 12, the subtraction below cannot wrap, and a length that runs past the file
    // ends the reading with what was found so far.
    while (at + 12 <= bytes.size()) {
        const uint32_t length = BigEndian32(bytes, at);
        if (length > bytes.size() - at - 12) break;
        const std::string type = bytes.substr(at + 4, 4);
        const std::string data = bytes.substr(at + 8, length);
        if (type == "IHDR" && data.size() >= 10) {
            // Byte 9 of IHDR is the colour type, and 4 is grey with alpha. OpenCV hands such a
            // picture on as BGRA, so this flag is what remains of it.
            metadata.greyAlpha = data[9] == 4;
        } else if (type == "iCCP") {
            const std::size_t name = data.find('\0');
            if (name != std::string::npos && name + 2 <= data.size()) {
                // The profile's name ends in a NUL and one byte for the compression method
                // follows, so the zlib stream starts two bytes after the name.
                metadata.icc = Inflate(data.substr(name + 2));
            }
        } else if (type == "eXIf") {
            metadata.exif = data;
        } else if (KeptPngChunk(type)) {
            // Kept with its length and CRC, so that IntoPng can add it unchanged.
            metadata.pngChunks.push_back(bytes.substr(at, length + 12));
        } else if (type == "IDAT" || type == "IEND") {
            break;  // text after the pixels is rare, and would cost reading them all
        }
        at += length + 12;
    }
}

void ReadJpeg(const std::string& bytes, PictureMetadata& metadata) {
    // Ordered by sequence number, so a profile whose chunks are stored out of order is still
    // joined correctly. A repeated number replaces the earlier chunk.
    std::map<int, std::string> iccChunks;
    std::size_t at = 2;
    while (at + 4 <= bytes.size() && uint8_t(bytes[at]) == 0xFF) {
        const auto marker = uint8_t(bytes[at + 1]);
        if (marker == 0xFF) {
            ++at;  // fill byte
            continue;
        }
        if (marker == 0xDA || marker == 0xD9) break;  // the scan, or the end
        const std::size_t length =
            std::size_t(uint8_t(bytes[at + 2])) << 8 | uint8_t(bytes[at + 3]);
        // The length counts its own two bytes but not the marker's two. A value under 2 would make
        // length - 2 wrap around.
        if (length < 2 || at + 2 + length > bytes.size()) break;
        const std::string data = bytes.substr(at + 4, length - 2);
        if (marker == kApp1 && data.rfind(kExifHeader, 0) == 0) {
            // Without the header these are the same bytes that PNG's eXIf chunk holds.
            metadata.exif = data.substr(kExifHeader.size());
        } else if (marker == kApp2 && data.rfind(kIccHeader, 0) == 0 && data.size() > 14) {
            // Byte 12 is the chunk's number, byte 13 the count, and the profile's own bytes start
            // at 14.
            iccChunks[uint8_t(data[12])] = data.substr(14);
        } else if (marker == kApp1 || marker == kApp13 || marker == kComment) {
            // An APP1 segment that gets here is not EXIF, for example XMP. Marker and length stay
            // in front, so IntoJpeg can copy it as it is.
            metadata.jpegSegments.push_back(bytes.substr(at, length + 2));
        }
        at += 2 + length;
    }
    for (const auto& [sequence, chunk] : iccChunks) metadata.icc += chunk;
}

// Callers keep data within kMostSegmentData; at 65533 bytes the length is 65535, the most its two
// bytes hold.
std::string JpegSegment(unsigned char marker, const std::string& data) {
    const std::size_t length = data.size() + 2;
    return std::string{char(0xFF), char(marker), char(length >> 8), char(length & 0xFF)} + data;
}

// JPEG keeps its text in comments and its XMP in APP1; PNG in text chunks.
std::string PngChunkFromJpegSegment(const std::string& segment) {
    const auto marker = uint8_t(segment[1]);
    const std::string data = segment.substr(4);
    const std::string xmp("http://ns.adobe.com/xap/1.0/\0", 29);
    if (marker == kComment) {
        // The five NULs after the keyword end it, mark the text as uncompressed with method 0, and
        // leave the language and the translated keyword empty: 7 + 5 = 12 bytes.
        return PngChunk("iTXt", std::string("Comment\0\0\0\0\0", 12) + data);
    }
    if (marker == kApp1 && data.rfind(xmp, 0) == 0) {
        return PngChunk("iTXt", std::string("XML:com.adobe.xmp\0\0\0\0\0", 22) + data.substr(29));
    }
    // Empty tells IntoPng that the segment has no PNG form here, and it reports it as lost.
    return {};
}

// Grey and alpha, from OpenCV's BGRA of a grey picture (its three colour
// channels equal), as PNG colour type 4.
std::string GreyAlphaPng(const cv::Mat& picture) {
    const bool wide = picture.depth() == CV_16U;
    const std::size_t sampleBytes = wide ? 2 : 1;
    std::string rows;
    // A row is one filter byte and two samples a pixel: 100 columns of 16 bits take 1 + 100 * 2 *
    // 2 = 401 bytes.
    rows.reserve(std::size_t(picture.rows) * (1 + std::size_t(picture.cols) * 2 * sampleBytes));
    const auto put = [&](uint16_t value) {
        // PNG stores 16-bit samples with the high byte first, whatever the machine's order.
        if (wide) rows += char(value >> 8);
        rows += char(value & 0xFF);
    };
    for (int row = 0; row < picture.rows; ++row) {
        rows += '\0';  // no filter
        for (int column = 0; column < picture.cols; ++column) {
            if (wide) {
                const auto& pixel = picture.at<cv::Vec<uint16_t, 4>>(row, column);
                put(pixel[1]);
                put(pixel[3]);
            } else {
                const auto& pixel = picture.at<cv::Vec4b>(row, column);
                put(pixel[1]);
                put(pixel[3]);
            }
        }
    }
    // After the size come the bit depth, colour type 4, and zeros for compression, filter method
    // and no interlacing.
    const std::string header = BigEndianBytes(uint32_t(picture.cols)) +
                               BigEndianBytes(uint32_t(picture.rows)) +
                               std::string{char(wide ? 16 : 8), 4, 0, 0, 0};
    return kPngSignature + PngChunk("IHDR", header) + PngChunk("IDAT", Deflate(rows)) +
           PngChunk("IEND", "");
}

struct Carried {
    std::string bytes;
    std::vector<std::string> lost;
};

Carried IntoPng(std::string encoded, const cv::Mat& picture, const PictureMetadata& metadata) {
    Carried carried;
    if (metadata.greyAlpha && picture.channels() == 4) {
        encoded = GreyAlphaPng(picture);
    }
    std::string added;
    if (!metadata.icc.empty()) {
        // The name, its NUL and compression method 0 make 13 bytes, the layout that ReadPng skips
        // when it looks for the profile.
        added += PngChunk("iCCP", std::string("ICC profile\0\0", 13) + Deflate(metadata.icc));
    }
    if (!metadata.exif.empty()) added += PngChunk("eXIf", metadata.exif);
    for (const std::string& chunk : metadata.pngChunks) added += chunk;
    for (const std::string& segment : metadata.jpegSegments) {
        const std::string chunk = PngChunkFromJpegSegment(segment);
        if (chunk.empty()) {
            carried.lost.push_back("IPTC data");
        }
        added += chunk;
    }
    // The additions go directly behind IHDR because a PNG's iCCP chunk must come before its
    // palette and pixels.
    const std::size_t afterHeader = kPngSignature.size() + 25;  // IHDR: 13 bytes and 12 around
    carried.bytes = encoded.substr(0, afterHeader) + added + encoded.substr(afterHeader);
    return carried;
}

Carried IntoJpeg(const std::string& encoded, const PictureMetadata& metadata) {
    Carried carried;
    std::size_t afterHeader = 2;
    // A JFIF segment must stay first after the two bytes that start a JPEG, so the additions go
    // behind it. With a length of 16, afterHeader becomes 2 + 2 + 16 = 20.
    if (encoded.size() > 6 && uint8_t(encoded[3]) == kApp0) {
        afterHeader += 2 + (std::size_t(uint8_t(encoded[4])) << 8 | uint8_t(encoded[5]));
    }
    std::string added;
    // EXIF data is not split over segments: with the six bytes of its header it fits whole or is
    // reported as lost.
    if (!metadata.exif.empty() && metadata.exif.size() + kExifHeader.size() <= kMostSegmentData) {
        added += JpegSegment(kApp1, kExifHeader + metadata.exif);
    } else if (!metadata.exif.empty()) {
        carried.lost.push_back("EXIF data, larger than a JPEG segment,");
    }
    // Rounded up: 65519 bytes make one chunk, 65520 make two, and an empty profile none.
    const std::size_t iccChunks = (metadata.icc.size() + kMostIccChunk - 1) / kMostIccChunk;
    if (iccChunks > 255) {
        carried.lost.push_back("ICC profile, larger than JPEG holds,");
    }
    // Number and count are one byte each, so a profile of more than 255 chunks is left out whole.
    // The numbers start at 1.
    for (std::size_t chunk = 0; iccChunks <= 255 && chunk < iccChunks; ++chunk) {
        added += JpegSegment(kApp2, kIccHeader + char(chunk + 1) + char(iccChunks) +
                                        metadata.icc.substr(chunk * kMostIccChunk, kMostIccChunk));
    }
    for (const std::string& segment : metadata.jpegSegments) added += segment;
    if (!metadata.pngChunks.empty()) carried.lost.push_back("PNG text and colour chunks");
    carried.bytes = encoded.substr(0, afterHeader) + added + encoded.substr(afterHeader);
    return carried;
}

std::string Joined(const std::vector<std::string>& items) {
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i) {
        // Three items give "A, B and C". The first item is tested before the last, so a single one
        // gets no "and".
        text += (i == 0 ? "" : i + 1 == items.size() ? " and " : ", ") + items[i];
    }
    return text;
}

}  // namespace

PictureMetadata ReadPictureMetadata(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    // A file that cannot be opened yields no bytes, matches neither signature and gives empty
    // metadata, not an error.
    const std::string bytes((std::istreambuf_iterator<char>(file)),
                            std::istreambuf_iterator<char>());
    PictureMetadata metadata;
    if (bytes.rfind(kPngSignature, 0) == 0) {
        ReadPng(bytes, metadata);
    } else if (bytes.size() > 3 && bytes.rfind("\xFF\xD8\xFF", 0) == 0) {
        ReadJpeg(bytes, metadata);
    }
    return metadata;
}

std::vector<unsigned char> WithMetadata(std::vector<unsigned char> encoded,
                                        const std::string& extension, const cv::Mat& picture,
                                        const PictureMetadata& metadata,
                                        const std::string& output) {
    const bool png = extension == ".png";
    const bool jpeg = extension == ".jpg" || extension == ".jpeg" || extension == ".jpe";
    const bool greyAlpha = metadata.greyAlpha && picture.channels() == 4;
    // Grey with alpha is tested apart from the metadata, because such a picture needs its PNG
    // rewritten, or its loss reported, even when it carries nothing else. Otherwise the encoded
    // bytes go back untouched.
    if (metadata.Empty() && !greyAlpha) {
        return encoded;
    }
    const std::string bytes(encoded.begin(), encoded.end());
    Carried carried;
    if (png) {
        carried = IntoPng(bytes, picture, metadata);
    } else if (jpeg) {
        carried = IntoJpeg(bytes, metadata);
    } else {
        // Other formats keep their encoded bytes; here the metadata is only listed as lost.
        carried.bytes = bytes;
        if (!metadata.exif.empty()) carried.lost.push_back("EXIF data (orientation)");
        if (!metadata.icc.empty()) carried.lost.push_back("ICC profile");
        if (!metadata.pngChunks.empty() || !metadata.jpegSegments.empty())
            carried.lost.push_back("text and other metadata");
        if (greyAlpha) carried.lost.push_back("grey with alpha (written as colour with alpha)");
    }
    if (!carried.lost.empty()) {
        // Lost metadata is a message and not an error: the picture is still written.
        std::fprintf(Messages(),
                     "fftfilter: %s: the input's %s: not carried into %s (PNG and JPEG outputs "
                     "keep EXIF data and ICC profiles)\n",
                     output.c_str(), Joined(carried.lost).c_str(), extension.c_str());
    }
    return {carried.bytes.begin(), carried.bytes.end()};
}

}  // namespace fftfilter
