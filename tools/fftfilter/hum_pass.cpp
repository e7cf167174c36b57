// SPDX-License-Identifier: GPL-2.0-or-later
#include "tools/fftfilter/hum_pass.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>

extern "C" {
#include <libavutil/pixdesc.h>
}

#include "tools/fftfilter/tool_error.h"
#include "tools/fftfilter/video.h"
#include "tools/fftfilter/video_frame_filter.h"

namespace fftfilter {
namespace {

// The depth chooses the sample type AddMeans reads and the level scale FitHum is given. It comes
// from the pixel format's first component, the luma.
int LumaBits(const AVFrame& frame) {
    return av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame.format))->comp[0].depth;
}

// Each strip's row means (strips of columns side by side) and column
// means (strips of rows one above the other), as HumProfiles takes them.
template <typename Sample>
void AddMeans(const AVFrame& frame, const HumProfiles& rows, const HumProfiles& columns,
              std::vector<double>& rowMeans, std::vector<double>& columnMeans,
              std::vector<uint64_t>& columnSums) {
    // The two profile sets cut the frame crosswise: row profiles have strips of columns and column
    // profiles have strips of rows. One walk over the rows of every strip therefore serves both.
    const std::span<const int32_t> columnStrips = rows.stripStarts();
    const std::span<const int32_t> rowStrips = columns.stripStarts();
    for (int32_t strip = 0; strip < columns.strips(); ++strip) {
        // Whole sums: exact, and quick to add up.
        std::fill(columnSums.begin(), columnSums.end(), 0);
        for (int y = rowStrips[strip]; y < rowStrips[strip + 1]; ++y) {
            // linesize counts bytes, so the row is found on the byte pointer before the cast to
            // Sample. The wide multiplier keeps the product from overflowing int.
            const auto* samples = reinterpret_cast<const Sample*>(
                frame.data[0] + std::ptrdiff_t{y} * frame.linesize[0]);
            for (int x = 0; x < frame.width; ++x) columnSums[x] += samples[x];
            for (int32_t s = 0; s < rows.strips(); ++s) {
                uint64_t sum = 0;
                for (int32_t x = columnStrips[s]; x < columnStrips[s + 1]; ++x) sum += samples[x];
                // Laid out strip after strip, as AddFrame expects: with a height of 1080, row 5 of
                // strip 2 lands at 2 * 1080 + 5 = 2165.
                rowMeans[std::size_t(s) * frame.height + y] =
                    double(sum) / (columnStrips[s + 1] - columnStrips[s]);
            }
        }
        const double count = rowStrips[strip + 1] - rowStrips[strip];
        for (int x = 0; x < frame.width; ++x) {
            columnMeans[std::size_t(strip) * frame.width + x] = double(columnSums[x]) / count;
        }
    }
}

}  // namespace

// Reads the clip once and keeps only each frame's profiles, not its pictures, then fits the bars
// over all the frames together. A format without a direct luma plane ends the run with a
// ToolError.
HumModel FitVideoHum(const std::string& path) {
    std::optional<HumProfiles> rows, columns;
    std::vector<double> rowMeans, columnMeans;
    std::vector<uint64_t> columnSums;
    int bits = 8;
    ForEachVideoFrame(path, LONG_MAX, [&](const AVFrame& frame) {
        const auto format = static_cast<AVPixelFormat>(frame.format);
        if (!HasDirectLumaPlane(format)) {
            throw ToolError(ExitStatus::kBadInput, path + ": --hum takes YUV or grey video, not " +
                                                       PixelFormatName(format));
        }
        // The first frame sets the profile sizes, the buffers and the bit depth. The buffers are
        // then reused, as AddMeans overwrites every value in them.
        if (!rows) {
            rows.emplace(frame.height, frame.width);
            columns.emplace(frame.width, frame.height);
            rowMeans.resize(std::size_t(rows->strips()) * frame.height);
            columnMeans.resize(std::size_t(columns->strips()) * frame.width);
            columnSums.resize(std::size_t(frame.width));
            bits = LumaBits(frame);
        }
        // Samples deeper than 8 bits take two bytes each, so the sample type must follow the depth
        // or the row would be misread.
        bits > 8 ? AddMeans<uint16_t>(frame, *rows, *columns, rowMeans, columnMeans, columnSums)
                 : AddMeans<uint8_t>(frame, *rows, *columns, rowMeans, columnMeans, columnSums);
        rows->AddFrame(rowMeans);
        columns->AddFrame(columnMeans);
    });
    // Two to the power of the extra bits: 1 at 8 bits, 16 at 12 bits.
    return FitHum(*rows, *columns, std::ldexp(1.0, bits - 8));
}

std::string HumReport(const std::string& input, const HumModel& model) {
    std::string text;
    char line[400];
    if (model.bars.empty()) {
        return input + ": --hum: no bars found over " + std::to_string(model.frames) +
               " frames: " + model.nothingFound + "; nothing subtracted\n";
    }
    std::snprintf(line, sizeof line,
                  "%s: --hum: %zu bar%s found over %lld frames, subtracted from the luma:\n",
                  input.c_str(), model.bars.size(), model.bars.size() == 1 ? "" : "s",
                  static_cast<long long>(model.frames));
    text += line;
    for (const HumBar& bar : model.bars) {
        const bool rows = bar.axis == HumAxis::kRows;
        const double length = rows ? model.height : model.width;
        // A crest moves against the phase: towards the top (or left) when the drift is positive.
        const double speed = -bar.drift * length / bar.cycles;
        // For example, 2 cycles over 1080 rows with a drift of +0.01 give a speed of -0.01 * 1080
        // / 2 = -5.4, printed as 5.40 rows a frame up. The sign is told by the word alone.
        std::snprintf(
            line, sizeof line,
            "    %s: %.2f cycles a frame %s, drift %+.4f cycles a frame (%.2f %s a frame %s), "
            "amplitude %.1f (%.1f..%.1f) sample levels\n",
            rows ? "horizontal bars" : "vertical bars", bar.cycles, rows ? "height" : "width",
            bar.drift, std::abs(speed), rows ? "rows" : "columns",
            rows ? (speed < 0 ? "up" : "down") : (speed < 0 ? "left" : "right"), bar.meanAmplitude,
            bar.leastAmplitude, bar.mostAmplitude);
        text += line;
    }
    return text;
}

// The number itself is stored in the pointer field, which must never be dereferenced.
// HumCorrection casts it back to pick the frame's offsets, so a frame has to be numbered before it
// is corrected; an unset null field would read as frame 0.
void HumSubtraction::Number(AVFrame& frame, int64_t index) {
    frame.opaque = reinterpret_cast<void*>(static_cast<intptr_t>(index));
}

namespace {

// The model's offsets are finite (FitHum takes no other bar); the clamp
// keeps the conversion in range.
int16_t LessOffsets(double luma, double row, double column) {
    // Both offsets come off before the single rounding, so errors do not add up: 1000 less 2.3 and
    // less -1.1 is 998.8, stored as 999.
    return static_cast<int16_t>(std::clamp(std::nearbyint(luma - row - column), -32768.0, 32767.0));
}

}  // namespace

// The result always goes to scratch, leaving the source's own pixels untouched. It also works when
// the source returned scratch itself, since each pixel is read before its place is written.
const YcPixel* OffsetLumaRows::Read(int32_t row, YcPixel* scratch) const {
    const YcPixel* pixels = rows_.Read(row, scratch);
    const double offset = rowOffsets_[std::size_t(row)];
    for (int32_t column = 0; column < width(); ++column) {
        const YcPixel& pixel = pixels[column];
        scratch[column] =
            YcPixel{LessOffsets(pixel.luma, offset, columnOffsets_[std::size_t(column)]),
                    pixel.chroma1, pixel.chroma2};
    }
    return scratch;
}

// The offsets are in host luma units, so the source is read at scale 1 and `scale` is applied
// last. Rounding and clamping then happen as in Read, and both give the same luma for a pixel.
void OffsetLumaRows::ReadLuma(int32_t row, double scale, double* values, YcPixel* scratch) const {
    rows_.ReadLuma(row, 1.0, values, scratch);  // whole host luma, exactly
    const double offset = rowOffsets_[std::size_t(row)];
    for (int32_t column = 0; column < width(); ++column) {
        values[column] =
            LessOffsets(values[column], offset, columnOffsets_[std::size_t(column)]) * scale;
    }
}

// The model works in the video's sample levels while the filter works in host luma, so the offsets
// are converted by the plane's factor. At 64 host units a sample, an offset of 1.5 would become
// 96. Frames beyond the fitted ones stay at zero.
void HumSubtraction::Offsets(const colour::LumaPlane& plane, int64_t index, std::span<double> rows,
                             std::span<double> columns) const {
    model_.Offsets(index, rows, columns);
    const double scale = colour::HostLumaPerSample(plane);
    for (double& row : rows) row *= scale;
    for (double& column : columns) column *= scale;
}

namespace {

// One worker's offsets, made again for each frame by its number.
class HumCorrection final : public VideoFrameFilter::LumaCorrection {
public:
    explicit HumCorrection(const HumSubtraction& hum) : hum_(hum) {}

    // The returned reference points into this object and lasts only until the next call, which
    // replaces the wrapper and refills the offsets.
    const filter::RowSource& Corrected(const filter::RowSource& rows,
                                       const colour::LumaPlane& plane,
                                       const AVFrame& frame) override {
        // The spans must match the height and width the model was fitted to, as it fills one value
        // for each row and column.
        rowOffsets_.resize(std::size_t(rows.height()));
        columnOffsets_.resize(std::size_t(rows.width()));
        hum_.Offsets(plane, static_cast<int64_t>(reinterpret_cast<intptr_t>(frame.opaque)),
                     rowOffsets_, columnOffsets_);
        return corrected_.emplace(rows, rowOffsets_, columnOffsets_);
    }

private:
    // Held by reference, so the HumSubtraction must outlive every correction it hands out.
    const HumSubtraction& hum_;
    std::vector<double> rowOffsets_;
    std::vector<double> columnOffsets_;
    std::optional<OffsetLumaRows> corrected_;
};

}  // namespace

// Each call makes a separate object with its own offset buffers, so workers share only the model,
// which they read through const methods.
std::unique_ptr<VideoFrameFilter::LumaCorrection> HumSubtraction::Correction() const {
    return std::make_unique<HumCorrection>(*this);
}

}  // namespace fftfilter
