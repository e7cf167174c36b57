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

#include "tools/fftfilter/hum_model.h"

namespace fftfilter {

// Reads the whole video and fits its bars. Throws ToolError(kBadInput) for
// a video without a luma plane of its own (RGB) and as ForEachVideoFrame.
HumModel FitVideoHum(const std::string& path);

// What was found, or why nothing was, for stderr.
std::string HumReport(const std::string& input, const HumModel& model);

// Subtracts the model from decoded frames, in their order.
class HumSubtraction {
public:
    explicit HumSubtraction(HumModel model) : model_(std::move(model)) {}

    bool Removes() const { return !model_.bars.empty(); }
    std::string Report(const std::string& input) const { return HumReport(input, model_); }
    // Frame `index` (0 first) without its bars, rounded to nearest and
    // clamped to the samples' range; the frame is made writable first.
    void Apply(AVFrame& frame, int64_t index);

private:
    HumModel model_;
    std::vector<double> rows_;
    std::vector<double> columns_;
};

}  // namespace fftfilter
