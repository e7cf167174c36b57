// SPDX-License-Identifier: GPL-2.0-or-later
#include "tools/fftfilter/frame_filter.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <span>
#include <string>
#include <type_traits>

#include "filter/band_set.h"
#include "hostkit/rgb8_mapping.h"
#include "hostkit/sample_mapping.h"
#include "tools/fftfilter/messages.h"
#include "tools/fftfilter/tool_error.h"

namespace fftfilter {
namespace {

using hostkit::GreyFromHostPixel;
using hostkit::HostPixelFromGrey;
using hostkit::HostPixelFromRgb;
using hostkit::Rgb;
using hostkit::RgbFromHostPixel;

template <typename Sample>
constexpr int32_t kMaximum = std::numeric_limits<Sample>::max();

// OpenCV keeps colour samples in blue, green, red (, alpha) order.
hostkit::Rgb8Layout LayoutOf(const cv::Mat& picture) {
    return picture.channels() == 3 ? hostkit::Rgb8Layout::kBgr : hostkit::Rgb8Layout::kBgra;
}

// A row of an 8-bit colour picture, and the host pixels of a frame row.
std::span<const uint8_t> SampleRow(const cv::Mat& picture, int row) {
    return {picture.ptr<uint8_t>(row), std::size_t(picture.cols) * std::size_t(picture.channels())};
}
std::span<uint8_t> SampleRow(cv::Mat& picture, int row) {
    return {picture.ptr<uint8_t>(row), std::size_t(picture.cols) * std::size_t(picture.channels())};
}

template <typename Sample>
void LoadFrame(const cv::Mat& picture, hostkit::HostFrame& frame) {
    const int channels = picture.channels();
    if constexpr (std::is_same_v<Sample, uint8_t>) {
        if (channels != 1) {
            for (int row = 0; row < picture.rows; ++row) {
                hostkit::HostPixelsFromRgb8(SampleRow(picture, row), LayoutOf(picture),
                                            std::span(&frame.source(row, 0), picture.cols));
            }
            return;
        }
    }
    for (int row = 0; row < picture.rows; ++row) {
        const Sample* samples = picture.ptr<Sample>(row);
        for (int column = 0; column < picture.cols; ++column, samples += channels) {
            frame.source(row, column) =
                channels == 1
                    ? HostPixelFromGrey(samples[0], kMaximum<Sample>)
                    : HostPixelFromRgb(Rgb{samples[2], samples[1], samples[0]}, kMaximum<Sample>);
        }
    }
}

template <typename Sample>
void StoreFrame(hostkit::HostFrame& frame, const cv::Mat& picture, cv::Mat& result) {
    const int channels = picture.channels();
    if constexpr (std::is_same_v<Sample, uint8_t>) {
        if (channels != 1) {
            for (int row = 0; row < picture.rows; ++row) {
                hostkit::Rgb8FromHostPixels(std::span(&frame.target(row, 0), picture.cols),
                                            LayoutOf(picture), SampleRow(picture, row),
                                            SampleRow(result, row));
            }
            return;
        }
    }
    for (int row = 0; row < picture.rows; ++row) {
        const Sample* alpha = picture.ptr<Sample>(row) + 3;
        Sample* samples = result.ptr<Sample>(row);
        for (int column = 0; column < picture.cols; ++column, samples += channels) {
            const YcPixel& pixel = frame.target(row, column);
            if (channels == 1) {
                samples[0] = static_cast<Sample>(GreyFromHostPixel(pixel, kMaximum<Sample>));
                continue;
            }
            const Rgb colour = RgbFromHostPixel(pixel, kMaximum<Sample>);
            samples[0] = static_cast<Sample>(colour.blue);
            samples[1] = static_cast<Sample>(colour.green);
            samples[2] = static_cast<Sample>(colour.red);
            if (channels == 4) {
                samples[3] = alpha[column * channels];
            }
        }
    }
}

}  // namespace

bool IsSupportedPictureType(const cv::Mat& picture) {
    const int channels = picture.channels();
    return (picture.depth() == CV_8U || picture.depth() == CV_16U) &&
           (channels == 1 || channels == 3 || channels == 4);
}

void FilterHostFrame(filter::FilterInstance& instance, hostkit::HostFrame& frame,
                     const filter::CoreSettings& settings) {
    const filter::FrameView view{frame.sourceBuffer().data(), frame.targetBuffer().data(),
                                 frame.width(), frame.height(), frame.pitch()};
    if (instance.Filter(view, settings) != filter::FrameStatus::kRefused) {
        return;
    }
    const std::string size =
        std::to_string(frame.width()) + " x " + std::to_string(frame.height()) + " pixels";
    // The host frame is well-formed, so a frame of an accepted size is
    // refused only when FFTW cannot supply its buffers or plans.
    if (filter::FrameSizeAccepted(frame.width(), frame.height())) {
        throw ToolError(ExitStatus::kFailure,
                        "not enough memory for the filter's work buffers of a frame of " + size);
    }
    throw ToolError(ExitStatus::kRefusedFrame, "the filter refused a frame of " + size);
}

void NoteEmptyBand(const std::string& input, const filter::CoreSettings& settings, int32_t width,
                   int32_t height) {
    const filter::BandUse use = settings.mode.band;
    const std::vector<filter::BandRect> rects = filter::BandRects(settings, width, height);
    if (use == filter::BandUse::kNone ||
        !filter::BandSet(rects, settings.mirror, width, height).Empty()) {
        return;
    }
    const bool spectrum = settings.mode.spectrum;
    const char* consequence =
        use == filter::BandUse::kKeepOnly
            ? (spectrum ? "HighPass shows none of the spectrum: the output is black"
                        : "HighPass keeps nothing: the output is black")
            : (spectrum             ? "LowPass blanks nothing: the whole spectrum is shown"
               : settings.automatic ? "LowPass removes no band; --auto still takes out the "
                                      "patterns it finds"
                                    : "LowPass removes nothing: the picture comes out as the host "
                                      "gives it, unchanged up to the transforms' rounding");
    if (settings.bands.size() != 1 || !settings.cycleBands.empty()) {
        std::fprintf(Messages(),
                     "fftfilter: %s: none of the %zu bands holds a coefficient of the %d x %d "
                     "frame; %s\n",
                     input.c_str(), settings.bands.size() + settings.cycleBands.size(), width,
                     height, consequence);
        return;
    }
    const filter::BandRect& band = settings.bands.front();
    std::fprintf(Messages(),
                 "fftfilter: %s: the band holds no coefficient of the %d x %d frame (x - width to "
                 "x + width is %d to %d, y - heigth to y + heigth %d to %d, as int32 sums that "
                 "wrap); %s\n",
                 input.c_str(), width, height, band.left, band.right, band.top, band.bottom,
                 consequence);
}

hostkit::HostFrame& FrameFilter::Load(const cv::Mat& picture) {
    if (!frame_ || frame_->width() != picture.cols || frame_->height() != picture.rows) {
        frame_.emplace(picture.cols, picture.rows, picture.cols);
    }
    picture.depth() == CV_16U ? LoadFrame<uint16_t>(picture, *frame_)
                              : LoadFrame<uint8_t>(picture, *frame_);
    return *frame_;
}

cv::Mat FrameFilter::Filter(const cv::Mat& picture) {
    Load(picture);
    const bool wide = picture.depth() == CV_16U;
    FilterHostFrame(instance_, *frame_, settings_);
    cv::Mat result(picture.size(), picture.type());
    wide ? StoreFrame<uint16_t>(*frame_, picture, result)
         : StoreFrame<uint8_t>(*frame_, picture, result);
    return result;
}

}  // namespace fftfilter
