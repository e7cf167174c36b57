// SPDX-License-Identifier: GPL-2.0-or-later
// fftfilter --hum on a video: a first pass decodes every frame for its row
// and column means, the bars are fitted over the whole clip, and the
// filtering pass subtracts them from each frame's luma as the filter reads
// its rows.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
}

#include "colour/sample_mapping.h"
#include "filter/frame_rows.h"
#include "tools/fftfilter/hum_model.h"
#include "tools/fftfilter/video_frame_filter.h"

namespace fftfilter {

// Reads the whole video and fits its bars. Throws ToolError(kBadInput) for
// a video without a luma plane of its own (RGB) and as ForEachVideoFrame.
HumModel FitVideoHum(const std::string& path);

// What was found, or why nothing was, for stderr.
std::string HumReport(const std::string& input, const HumModel& model);

// A frame's rows with offsets (in host luma, one a row and one a column)
// subtracted from their luma as they are read, rounded to nearest.
class OffsetLumaRows final : public filter::RowSource {
public:
    OffsetLumaRows(const filter::RowSource& rows, std::span<const double> rowOffsets,
                   std::span<const double> columnOffsets)
        : rows_(rows), rowOffsets_(rowOffsets), columnOffsets_(columnOffsets) {}

    int32_t width() const override { return rows_.width(); }
    int32_t height() const override { return rows_.height(); }
    const YcPixel* Read(int32_t row, YcPixel* scratch) const override;
    void ReadLuma(int32_t row, double scale, double* values, YcPixel* scratch) const override;

private:
    const filter::RowSource& rows_;
    std::span<const double> rowOffsets_;
    std::span<const double> columnOffsets_;
};

// Subtracts the model from the frames' luma in the video workers, each
// frame by its number.
class HumSubtraction {
public:
    explicit HumSubtraction(HumModel model) : model_(std::move(model)) {}

    bool Removes() const { return !model_.bars.empty(); }
    std::string Report(const std::string& input) const { return HumReport(input, model_); }

    // The frame's number (0 first) goes with it to the worker.
    static void Number(AVFrame& frame, int64_t index);
    // Frame `index`'s bars in the plane's host luma, by row and by column.
    void Offsets(const colour::LumaPlane& plane, int64_t index, std::span<double> rows,
                 std::span<double> columns) const;
    // A worker's correction: each numbered frame's rows without its bars.
    std::unique_ptr<VideoFrameFilter::LumaCorrection> Correction() const;

private:
    HumModel model_;
};

}  // namespace fftfilter
