// SPDX-License-Identifier: GPL-2.0-or-later
#include "frei0r/plugin_instance.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "colour/picture_rows.h"
#include "filter/workers.h"
#include "frei0r/host_caller.h"

namespace frei0r {
namespace {

constexpr std::size_t kBytesPerPixel = 4;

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

void PluginInstance::SetBands(const char* text) {
    const std::lock_guard lock(mutex_);
    parameters_.SetBands(text);
}

const char* PluginInstance::BandsText() const {
    const std::lock_guard lock(mutex_);
    return parameters_.BandsText().c_str();
}

void PluginInstance::Update(const uint32_t* in, uint32_t* out, const void* caller) {
    const std::lock_guard lock(mutex_);
    WarnOfPaddedRows(caller);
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
        PassThrough(in, out, "no memory for its buffers, or FFTW could not supply them or a plan");
    }
}

bool PluginInstance::Filter(const uint32_t* in, uint32_t* out) {
    // Below the pixel limit, so both fit in int32 and a row's bytes in ptrdiff_t.
    const auto width = static_cast<int32_t>(width_);
    const auto height = static_cast<int32_t>(height_);
    const auto rowBytes = static_cast<std::ptrdiff_t>(std::size_t{width_} * kBytesPerPixel);

    // RGBA8888 is four bytes in this order in memory, whatever the byte
    // order of the 32-bit words; the output's alpha is the input's. The
    // core maps the rows as it loads and stores them; the whole frame,
    // mapping included, counts as filtering for the threads' shares.
    colour::Rgb8Rows rows({reinterpret_cast<const uint8_t*>(in), rowBytes},
                          {reinterpret_cast<uint8_t*>(out), rowBytes}, width, height,
                          colour::Rgb8Layout::kRgba);
    const filter::FrameThreads threads(width, height, true);
    return core_.Filter(rows, rows, parameters_.ForFrame(width, height), threads.threads()) !=
           filter::FrameStatus::kRefused;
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

// FFmpeg's frei0r filter exits 0 with a damaged picture, so the user
// hears of it here, with the filter chain that avoids it: pad to a whole
// number of row units, filter, crop back. The added columns repeat the
// last one (fillborders' smear), since black ones would put an edge across
// the frequencies of vertical stripes. The parameters are fractions of the
// frame, so the same values keep the band on the same pattern.
void PluginInstance::WarnOfPaddedRows(const void* caller) {
    if (hostChecked_) {
        return;
    }
    hostChecked_ = true;
    if (!RowsPaddedByFfmpeg(width_) || !CalledFromLibavfilter(caller)) {
        return;
    }
    const unsigned long padded = (static_cast<unsigned long>(width_) + kFfmpegRowPixels - 1) /
                                 kFfmpegRowPixels * kFfmpegRowPixels;
    std::fprintf(stderr,
                 "fft (frei0r): FFmpeg passes the rows of frames %u pixels wide padded to %lu, "
                 "which frei0r cannot describe: the filter sees a sheared picture and the "
                 "bottom rows come out black. Pad and crop around it: -vf "
                 "'pad=%lu:%u,fillborders=right=%lu:mode=smear,"
                 "frei0r=filter_name=fft:filter_params=%s,crop=%u:%u:0:0'\n",
                 width_, padded, padded, height_, padded - width_, parameters_.ForFfmpeg().c_str(),
                 width_, height_);
}

}  // namespace frei0r
