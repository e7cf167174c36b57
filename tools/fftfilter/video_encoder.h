// SPDX-License-Identifier: GPL-2.0-or-later
// The filtered video's encoder: the one FFmpeg picks for the output's
// container (or --codec), taking the decoded pixel format where it can, at
// the quality --crf asks, with the input's size, rates and colour tags, and
// given timestamps that keep rising.
#pragma once

#include <cstdint>
#include <optional>

extern "C" {
#include <libavformat/avformat.h>
}

#include "tools/fftfilter/av_support.h"
#include "tools/fftfilter/command_line.h"
#include "tools/fftfilter/video_input.h"

namespace fftfilter {

class VideoEncoder {
public:
    // Opens the encoder for the muxer's container, before its header is
    // written. Throws ToolError (kBadOutput; kUsage for --crf) where no
    // encoder takes the video, and std::bad_alloc.
    VideoEncoder(const ToolOptions& options, const VideoInput& input, const AVFormatContext& muxer);

    AVCodecContext& context() { return *encoder_; }
    AVPixelFormat pixelFormat() const { return encoder_->pix_fmt; }

    // A filtered frame, or null at the end to drain the encoder; its
    // packets go into the muxer's stream.
    void Encode(AVFrame* frame, AVFormatContext& muxer, const AVStream& stream);

private:
    int64_t NextTimestamp(const AVFrame& frame);

    const ToolOptions& options_;
    CodecContextPtr encoder_;
    AVRational inputTimeBase_{1, 1};
    std::optional<int64_t> lastTimestamp_;
};

}  // namespace fftfilter
