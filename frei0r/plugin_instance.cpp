// SPDX-License-Identifier: GPL-2.0-or-later
#include "frei0r/plugin_instance.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "filter/workers.h"
#include "hostkit/sample_mapping.h"

namespace frei0r {
namespace {

constexpr int32_t kSampleMaximum = 255;
constexpr std::size_t kBytesPerPixel = 4;

// RGBA8888 is four bytes in this order in memory, whatever the byte order
// of the 32-bit words.
YcPixel HostPixelFromRgba(const unsigned char* rgba) {
    return hostkit::HostPixelFromRgb(hostkit::Rgb{rgba[0], rgba[1], rgba[2]}, kSampleMaximum);
}

void RgbaFromHostPixel(const YcPixel& pixel, unsigned char* rgba) {
    const hostkit::Rgb colour = hostkit::RgbFromHostPixel(pixel, kSampleMaximum);
    rgba[0] = static_cast<unsigned char>(colour.red);
    rgba[1] = static_cast<unsigned char>(colour.green);
    rgba[2] = static_cast<unsigned char>(colour.blue);
}

// The colour mapping runs on the frame's threads, a few rows a block.
constexpr int32_t kMappingRows = 8;

struct PixelRange {
    std::size_t first;
    std::size_t end;
};

PixelRange BlockPixels(int32_t block, int32_t width, int32_t height) {
    const int32_t firstRow = block * kMappingRows;
    const int32_t endRow = std::min(height, firstRow + kMappingRows);
    return PixelRange{std::size_t(firstRow) * std::size_t(width),
                      std::size_t(endRow) * std::size_t(width)};
}

// The byte count of a whole frame, or false when no buffer could be that long.
bool FrameBytes(unsigned int width, unsigned int height, std::size_t& bytes) {
    return !__builtin_mul_overflow(std::size_t{width}, std::size_t{height}, &bytes) &&
           !__builtin_mul_overflow(bytes, kBytesPerPixel, &bytes);
}

}  // namespace

PluginInstance::PluginInstance(unsigned int width, unsigned int height)
    : width_(width), height_(height) {}

bool PluginInstance::SetParameter(int index, double value) {
    const std::lock_guard lock(mutex_);
    return parameters_.Set(index, value);
}

bool PluginInstance::GetParameter(int index, double& value) const {
    const std::lock_guard lock(mutex_);
    return parameters_.Get(index, value);
}

void PluginInstance::Update(const uint32_t* in, uint32_t* out) {
    const std::lock_guard lock(mutex_);
    if (in == nullptr || out == nullptr) {
        return;
    }
    if (!filter::FrameSizeAccepted(width_, height_)) {
        PassThrough(in, out, "it has 2^27 pixels or more");
        return;
    }
    bool filtered = false;
    try {
        filtered = Filter(in, out);
    } catch (const std::bad_alloc&) {
        PassThrough(in, out, "no memory for the frame's buffers");
        return;
    }
    if (!filtered) {
        PassThrough(in, out, "FFTW could not supply buffers or a plan");
    }
}

bool PluginInstance::Filter(const uint32_t* in, uint32_t* out) {
    // Below the pixel limit, so both fit in int32 and their product in size_t.
    const auto width = static_cast<int32_t>(width_);
    const auto height = static_cast<int32_t>(height_);
    const std::size_t pixels = std::size_t{width_} * height_;
    source_.resize(pixels);
    target_.resize(pixels);

    const auto* inBytes = reinterpret_cast<const unsigned char*>(in);
    auto* outBytes = reinterpret_cast<unsigned char*>(out);
    // The whole frame, mapping included, counts as filtering for the
    // threads' shares, and uses one count throughout.
    const filter::FrameThreads threads(width, height, true);
    const int32_t blocks = filter::BlockCount(height, kMappingRows);
    filter::ParallelFor(blocks, threads.threads(), [&](int32_t block, int32_t) {
        const PixelRange range = BlockPixels(block, width, height);
        for (std::size_t index = range.first; index < range.end; ++index) {
            source_[index] = HostPixelFromRgba(inBytes + index * kBytesPerPixel);
        }
    });
    const filter::FrameView frame{source_.data(), target_.data(), width, height, width};
    const filter::FrameStatus status =
        core_.Filter(frame, parameters_.ForFrame(width, height), threads.threads());
    if (status == filter::FrameStatus::kRefused) {
        return false;
    }
    filter::ParallelFor(blocks, threads.threads(), [&](int32_t block, int32_t) {
        const PixelRange range = BlockPixels(block, width, height);
        for (std::size_t index = range.first; index < range.end; ++index) {
            unsigned char* rgba = outBytes + index * kBytesPerPixel;
            RgbaFromHostPixel(target_[index], rgba);
            rgba[3] = inBytes[index * kBytesPerPixel + 3];
        }
    });
    return true;
}

void PluginInstance::PassThrough(const uint32_t* in, uint32_t* out, const char* reason) {
    std::size_t bytes = 0;
    if (in != out && FrameBytes(width_, height_, bytes)) {
        std::memmove(out, in, bytes);
    }
    if (!reported_) {
        reported_ = true;
        std::fprintf(stderr, "fft (frei0r): frame of %u x %u passed through unfiltered: %s\n",
                     width_, height_, reason);
    }
}

}  // namespace frei0r
