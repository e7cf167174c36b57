// One picture or video frame through the module, the way a host runs it:
// samples mapped to host pixels, ProcessFrame through the table, and back.
#pragma once

#include <optional>

#include <opencv2/core.hpp>

#include "hostkit/host_frame.h"

namespace fftfilter {

// Whether the tool maps this kind of picture: 8 or 16 bits a sample, and
// grey, colour (BGR) or colour with alpha (BGRA; alpha passes unchanged).
bool IsSupportedPictureType(const cv::Mat& picture);

class FrameFilter {
public:
    // The settings' addresses go into the table; they stay valid as long
    // as this object, which is why it cannot be copied or moved.
    FrameFilter(FilterTable& table, const hostkit::HostSettings& settings);
    // The host is done with the filter: ShutdownFilter releases its buffers.
    ~FrameFilter();
    FrameFilter(const FrameFilter&) = delete;
    FrameFilter& operator=(const FrameFilter&) = delete;

    // The filtered picture, of the picture's size and type. Throws
    // ToolError(kRefusedFrame) when ProcessFrame returns 0.
    cv::Mat Filter(const cv::Mat& picture);

private:
    FilterTable& table_;
    hostkit::HostSettings settings_;
    std::optional<hostkit::HostFrame> frame_;  // kept while the size stays
};

}  // namespace fftfilter
