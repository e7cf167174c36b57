// SPDX-License-Identifier: GPL-2.0-or-later
// fftfilter --hum on a video: a first pass decodes every frame for its row
// and column means, the bars are fitted over the whole clip, and the
// filtering pass subtracts them from each frame's luma before the filter.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
}

#include "colour/sample_mapping.h"
#include "hostkit/host_frame.h"
#include "tools/fftfilter/hum_model.h"
#include "tools/fftfilter/video_frame_filter.h"

namespace fftfilter {

// Reads the whole video and fits its bars. Throws ToolError(kBadInput) for
// a video without a luma plane of its own (RGB) and as ForEachVideoFrame.
HumModel FitVideoHum(const std::string& path);

// What was found, or why nothing was, for stderr.
std::string HumReport(const std::string& input, const HumModel& model);

// Subtracts the model from the frames' luma in the video workers, each
// frame by its number.
class HumSubtraction {
public:
    explicit HumSubtraction(HumModel model) : model_(std::move(model)) {}

    bool Removes() const { return !model_.bars.empty(); }
    std::string Report(const std::string& input) const { return HumReport(input, model_); }

    // The frame's number (0 first) goes with it to the worker.
    static void Number(AVFrame& frame, int64_t index);
    // Frame `index` without its bars, in host luma rounded to nearest.
    void Apply(hostkit::HostFrame& host, const colour::LumaPlane& plane, int64_t index) const;
    // Apply for a numbered frame, as the workers call it.
    VideoFrameFilter::LumaCorrection Correction() const;

private:
    HumModel model_;
};

}  // namespace fftfilter
