// SPDX-License-Identifier: GPL-2.0-or-later
// A video's frames decoded, filtered by several workers at once (each with
// a filter of its own) and encoded in the order they came, while the
// other streams' packets go on to the output.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "filter/adapter_settings.h"
#include "tools/fftfilter/command_line.h"
#include "tools/fftfilter/hum_pass.h"
#include "tools/fftfilter/ordered_workers.h"
#include "tools/fftfilter/pattern_tracks.h"
#include "tools/fftfilter/video_input.h"
#include "tools/fftfilter/video_output.h"
#include "tools/fftfilter/video_progress.h"

namespace fftfilter {

class VideoPipeline {
public:
    // `hum`: the bars to subtract from each frame's luma, or null.
    VideoPipeline(const ToolOptions& options, const filter::AdapterSettings& settings,
                  VideoInput& input, VideoOutput& output, HumSubtraction* hum);

    // Reads the whole input and finishes the output. Throws ToolError as
    // VideoReader::Read does, naming the frame where a worker fails, and
    // std::bad_alloc where memory runs out.
    void Run();

    // The patterns --auto took out, frame by frame.
    const PatternTracks& tracks() const { return tracks_; }

private:
    void WriteReady(std::size_t kept);

    const ToolOptions& options_;
    HumSubtraction* hum_;
    PatternTracks tracks_;
    std::vector<filter::RemovedPeak> removed_;
    VideoInput& input_;
    VideoOutput& output_;
    ProgressLine progress_;
    VideoReader reader_{options_.input, input_, VideoReading::kWhole, options_.strict};
    std::optional<OrderedWorkers> workers_;
    std::size_t depth_ = 2;  // frames in flight before the oldest is encoded
    long written_ = 0;
};

}  // namespace fftfilter
