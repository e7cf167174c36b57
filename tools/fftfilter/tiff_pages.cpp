// SPDX-License-Identifier: GPL-2.0-or-later
#include "tools/fftfilter/tiff_pages.h"

#include <cstdint>
#include <fstream>
#include <limits>

#include <zlib.h>

#include "tools/fftfilter/tool_error.h"

namespace fftfilter {
namespace {

enum Type : uint16_t { kShort = 3, kLong = 4 };

struct Entry {
    uint16_t tag;
    uint16_t type;
    uint32_t count;
    uint32_t value;  // the value itself, or the offset of the values
};

void Put16(std::string& out, uint32_t value) {
    out += char(value & 0xFF);
    out += char((value >> 8) & 0xFF);
}

void Put32(std::string& out, uint64_t value) {
    Put16(out, uint32_t(value & 0xFFFF));
    Put16(out, uint32_t((value >> 16) & 0xFFFF));
}

// Rows of samples in TIFF's order (RGB, RGBA) and byte order.
std::string Samples(const cv::Mat& page) {
    static const int kTiffOrder[4][4] = {{0}, {0, 1}, {2, 1, 0}, {2, 1, 0, 3}};
    const int channels = page.channels();
    const bool wide = page.depth() == CV_16U;
    std::string samples;
    samples.reserve(page.total() * page.elemSize());
    for (int row = 0; row < page.rows; ++row) {
        for (int column = 0; column < page.cols; ++column) {
            for (int channel = 0; channel < channels; ++channel) {
                const int from = kTiffOrder[channels - 1][channel];
                if (wide) {
                    Put16(samples, page.ptr<uint16_t>(row)[column * channels + from]);
                } else {
                    samples += char(page.ptr<uint8_t>(row)[column * channels + from]);
                }
            }
        }
    }
    return samples;
}

std::string Deflated(const std::string& data, const std::string& output) {
    uLongf size = compressBound(data.size());
    std::string packed(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &size,
                  reinterpret_cast<const Bytef*>(data.data()), data.size(), 6) != Z_OK) {
        throw ToolError(ExitStatus::kFailure, output + ": cannot compress a TIFF page");
    }
    packed.resize(size);
    return packed;
}

void Patch32(std::string& out, std::size_t at, uint64_t value) {
    std::string bytes;
    Put32(bytes, value);
    out.replace(at, 4, bytes);
}

struct Placed {
    std::size_t directory;  // where the page's directory starts
    std::size_t next;       // where it points at the next one
};

// The page's strip, then its directory.
Placed AppendPage(std::string& tiff, const cv::Mat& page, int number, int count,
                  const std::string& output) {
    const std::string strip = Deflated(Samples(page), output);
    const uint32_t stripAt = static_cast<uint32_t>(tiff.size());
    tiff += strip;
    if (tiff.size() % 2 != 0) tiff += '\0';  // directories start on a word
    const int channels = page.channels();
    const uint32_t bits = page.depth() == CV_16U ? 16 : 8;
    // Bits a sample, once a channel: beyond two they go after the directory.
    std::vector<Entry> entries = {
        {254, kLong, 1, 2},  // a page of several
        {256, kLong, 1, uint32_t(page.cols)},
        {257, kLong, 1, uint32_t(page.rows)},
        {258, kShort, uint32_t(channels),
         channels <= 2 ? bits | (channels == 2 ? bits << 16 : 0) : 0},
        {259, kShort, 1, 8},                        // Deflate
        {262, kShort, 1, channels >= 3 ? 2u : 1u},  // RGB, or black is zero
        {273, kLong, 1, stripAt},
        {277, kShort, 1, uint32_t(channels)},
        {278, kLong, 1, uint32_t(page.rows)},
        {279, kLong, 1, uint32_t(strip.size())},
        {284, kShort, 1, 1},  // samples interleaved
        {297, kShort, 2, uint32_t(number) | uint32_t(count) << 16},
    };
    // No ExtraSamples for the alpha, as OpenCV writes a single page: with
    // "unassociated alpha" libtiff's readers, OpenCV's among them, hand back
    // the colour multiplied by it.
    const std::size_t directoryAt = tiff.size();
    const std::size_t directorySize = 2 + entries.size() * 12 + 4;
    if (channels > 2) {
        entries[3].value = static_cast<uint32_t>(directoryAt + directorySize);
    }
    Put16(tiff, uint32_t(entries.size()));
    for (const Entry& entry : entries) {
        Put16(tiff, entry.tag);
        Put16(tiff, entry.type);
        Put32(tiff, entry.count);
        Put32(tiff, entry.value);
    }
    const std::size_t next = tiff.size();
    Put32(tiff, 0);  // the last page's
    for (int channel = 0; channels > 2 && channel < channels; ++channel) Put16(tiff, bits);
    return {directoryAt, next};
}

}  // namespace

bool IsTiff(const std::string& path) {
    char start[4] = {};
    std::ifstream(path, std::ios::binary).read(start, 4);
    const std::string first(start, 4);
    return first == std::string("II*\0", 4) || first == std::string("MM\0*", 4);
}

std::vector<unsigned char> TiffPages(const std::string& output, std::span<const cv::Mat> pages) {
    std::string tiff = "II*";
    tiff += '\0';
    std::size_t pointer = tiff.size();  // at the first directory, then each next one
    Put32(tiff, 0);
    const int count = static_cast<int>(pages.size());
    for (int number = 0; number < count; ++number) {
        const Placed placed = AppendPage(tiff, pages[std::size_t(number)], number, count, output);
        if (tiff.size() > std::numeric_limits<uint32_t>::max()) {
            throw ToolError(ExitStatus::kBadOutput,
                            output + ": the pages take more than the 4 GB a TIFF holds");
        }
        Patch32(tiff, pointer, placed.directory);
        pointer = placed.next;
    }
    return {tiff.begin(), tiff.end()};
}

}  // namespace fftfilter
