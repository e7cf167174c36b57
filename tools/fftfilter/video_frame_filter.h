// SPDX-License-Identifier: GPL-2.0-or-later
// What one worker does to a decoded video frame. YUV and grey frames give
// the filter their luma plane directly (colour::LumaPlane's mapping) and
// keep their chroma planes bit for bit, or make them neutral, or with
// chroma filter them at their own size; RGB frames go through the picture
// mapping. The result is converted to the encoder's
// pixel format where that differs.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "colour/picture_rows.h"
#include "colour/sample_mapping.h"
#include "filter/filter_instance.h"
#include "tools/fftfilter/av_support.h"
#include "tools/fftfilter/frame_filter.h"

namespace fftfilter {

// Whether the filter reads the format's luma plane as it is: planar YUV or
// grey, 8 to 16 bits stored little-endian in whole bytes, the luma alone in
// the first plane.
bool HasDirectLumaPlane(AVPixelFormat format);

// The format a decoded format is filtered in: itself when its luma plane is
// direct, 8- or 16-bit BGR(A) for RGB, else the nearest direct one. With
// `chroma` every colour format goes through BGR(A), whose host pixels carry
// the colour samples (the peak finder looks at them).
AVPixelFormat WorkingFormat(AVPixelFormat decoded, bool chroma = false);

// The encoder's colour space and range where the frames change between RGB
// and YUV on the way to it, as the conversion stores them.
void TagColourConversion(AVCodecContext& encoder, AVPixelFormat decoded, AVPixelFormat encoded);

class VideoFrameFilter {
public:
    VideoFrameFilter(const filter::AdapterSettings& settings, AVPixelFormat working,
                     AVPixelFormat encoded);
    VideoFrameFilter(const VideoFrameFilter&) = delete;
    VideoFrameFilter& operator=(const VideoFrameFilter&) = delete;

    // The filtered frame in the encoder's format, with the decoded frame's
    // properties. Throws ToolError(kRefusedFrame) when the filter refuses it.
    FramePtr Filter(const AVFrame& decoded);

    // Hands `read` the decoded frame's rows as Filter gives them to the
    // filter (before any luma correction).
    void ReadRows(const AVFrame& decoded, const RowReader& read);

    // Changes the luma the filter reads, for frames with a luma plane of
    // their own (HasDirectLumaPlane): the frame's rows with the correction
    // applied on the way. A worker holds one of its own; the rows it hands
    // out serve until its next call.
    class LumaCorrection {
    public:
        virtual ~LumaCorrection() = default;
        virtual const filter::RowSource& Corrected(const filter::RowSource& rows,
                                                   const colour::LumaPlane& plane,
                                                   const AVFrame& frame) = 0;
    };
    void SetLumaCorrection(std::unique_ptr<LumaCorrection> correction) {
        correction_ = std::move(correction);
    }
    // What --auto took out of the last frame.
    const std::vector<filter::RemovedPeak>& RemovedPeaks() const {
        return pictureFilter_ ? pictureFilter_->RemovedPeaks() : instance_.RemovedPeaks();
    }

private:
    // The frame in the working format: `decoded` itself, or `converted`.
    const AVFrame& InWorkingFormat(const AVFrame& decoded, FramePtr& converted);
    cv::Mat PictureOf(const AVFrame& frame) const;
    FramePtr FilterLumaPlane(const AVFrame& frame);
    void FilterColourPlanes(const AVFrame& frame, AVFrame& result);
    FramePtr FilterAsPicture(const AVFrame& frame);
    // `frame` in `format`, by swscale with the frame's own colour details.
    FramePtr Convert(const AVFrame& frame, AVPixelFormat format, ScalerPtr& scaler);
    template <typename Sample>
    void FilterLumaRows(const AVFrame& frame, AVFrame& result);

    filter::AdapterSettings settings_;
    AVPixelFormat working_;
    AVPixelFormat encoded_;
    filter::FilterInstance instance_{filter::ThreadUse::kCallerOnly};
    // The colour planes, at their size, with --chroma.
    filter::FilterInstance colourInstance_{filter::ThreadUse::kCallerOnly};
    std::optional<FrameFilter> pictureFilter_;
    ScalerPtr toWorking_;
    ScalerPtr toEncoded_;
    colour::LumaPlaneTables tables_;  // for the luma plane's kind
    std::unique_ptr<LumaCorrection> correction_;
};

}  // namespace fftfilter
