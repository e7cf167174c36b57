// SPDX-License-Identifier: GPL-2.0-or-later
// One picture through the filter, the way a host runs it: samples mapped to
// host pixels, the frame filtered by an instance of the filter's own, and
// mapped back. The tool's video workers each hold one.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include <opencv2/core.hpp>

#include "filter/filter_instance.h"
#include "tools/fftfilter/command_line.h"

namespace fftfilter {

// Whether the tool maps this kind of picture: 8 or 16 bits a sample, and
// grey, colour (BGR) or colour with alpha (BGRA; alpha passes unchanged).
bool IsSupportedPictureType(const cv::Mat& picture);

// Runs the source's rows through the instance into the sink. Throws
// ToolError(kRefusedFrame) when the filter refuses the frame's size, and
// ToolError(kFailure) when it has no memory for it.
void FilterRows(filter::FilterInstance& instance, const filter::RowSource& source,
                filter::RowSink& sink, const filter::AdapterSettings& settings);

// Reads a frame's rows as the filter would: the peak finder's way in.
using RowReader = std::function<void(const filter::RowSource&)>;

// Hands `read` the picture's rows as FrameFilter gives them to the filter.
void ReadPictureRows(const cv::Mat& picture, const RowReader& read);

// Says on stderr, once, when LowPass or HighPass is on and no band holds a
// coefficient of a frame of this size, what the run then does.
void NoteEmptyBand(const std::string& input, const filter::AdapterSettings& settings, int32_t width,
                   int32_t height);

class FrameFilter {
public:
    // Pictures use the worker threads; video workers, which already fill
    // the cores, filter on their own thread alone.
    explicit FrameFilter(const filter::AdapterSettings& settings,
                         filter::ThreadUse threads = filter::ThreadUse::kWorkers)
        : settings_(settings), instance_(threads) {}

    // The filtered picture, of the picture's size and type. Throws
    // ToolError(kRefusedFrame) when the filter refuses the frame.
    cv::Mat Filter(const cv::Mat& picture);
    // The same into `result`, of the picture's size and type (a header
    // over a frame of the caller's, say), the samples mapped as the core
    // reads and writes its rows.
    void FilterInto(const cv::Mat& picture, cv::Mat& result);

    // What --auto took out of the last picture.
    const std::vector<filter::RemovedPeak>& RemovedPeaks() const {
        return instance_.RemovedPeaks();
    }

private:
    filter::AdapterSettings settings_;
    filter::FilterInstance instance_;
};

}  // namespace fftfilter
