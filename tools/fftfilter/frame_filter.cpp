// SPDX-License-Identifier: GPL-2.0-or-later
#include "tools/fftfilter/frame_filter.h"

#include <cstdint>
#include <limits>
#include <span>
#include <string>

#include "hostkit/sample_mapping.h"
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
template <typename Sample>
void LoadFrame(const cv::Mat& picture, hostkit::HostFrame& frame) {
    const int channels = picture.channels();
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

filter::FilterSettings DecodeHostSettings(const hostkit::HostSettings& settings) {
    return filter::DecodeSettings(std::span<const int32_t, RANGE_COUNT>(settings.ranges),
                                  std::span<const int32_t, SWITCH_COUNT>(settings.switches));
}

void FilterHostFrame(filter::FilterInstance& instance, hostkit::HostFrame& frame,
                     const filter::FilterSettings& settings) {
    const filter::FrameView view{frame.sourceBuffer().data(), frame.targetBuffer().data(),
                                 frame.width(), frame.height(), frame.pitch()};
    if (instance.Filter(view, settings) == filter::FrameStatus::kRefused) {
        throw ToolError(ExitStatus::kRefusedFrame, "the filter refused a frame of " +
                                                       std::to_string(frame.width()) + " x " +
                                                       std::to_string(frame.height()) + " pixels");
    }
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
