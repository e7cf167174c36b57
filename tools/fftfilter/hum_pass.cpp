// SPDX-License-Identifier: GPL-2.0-or-later
#include "tools/fftfilter/hum_pass.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <optional>

extern "C" {
#include <libavutil/pixdesc.h>
}

#include "tools/fftfilter/tool_error.h"
#include "tools/fftfilter/video.h"
#include "tools/fftfilter/video_frame_filter.h"

namespace fftfilter {
namespace {

int LumaBits(const AVFrame& frame) {
    return av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame.format))->comp[0].depth;
}

// Each strip's row means (strips of columns side by side) and column
// means (strips of rows one above the other), as HumProfiles takes them.
template <typename Sample>
void AddMeans(const AVFrame& frame, const HumProfiles& rows, const HumProfiles& columns,
              std::vector<double>& rowMeans, std::vector<double>& columnMeans) {
    std::fill(rowMeans.begin(), rowMeans.end(), 0.0);
    std::fill(columnMeans.begin(), columnMeans.end(), 0.0);
    const std::span<const int32_t> columnStrips = rows.stripStarts();
    const std::span<const int32_t> rowStrips = columns.stripStarts();
    int32_t rowStrip = 0;
    for (int y = 0; y < frame.height; ++y) {
        while (y >= rowStrips[rowStrip + 1]) ++rowStrip;
        const auto* samples =
            reinterpret_cast<const Sample*>(frame.data[0] + std::ptrdiff_t{y} * frame.linesize[0]);
        double* columnSums = columnMeans.data() + std::size_t(rowStrip) * frame.width;
        for (int32_t s = 0; s < rows.strips(); ++s) {
            double sum = 0;
            for (int32_t x = columnStrips[s]; x < columnStrips[s + 1]; ++x) {
                sum += samples[x];
                columnSums[x] += samples[x];
            }
            rowMeans[std::size_t(s) * frame.height + y] = sum / (columnStrips[s + 1] - columnStrips[s]);
        }
    }
    for (int32_t s = 0; s < columns.strips(); ++s) {
        const double count = rowStrips[s + 1] - rowStrips[s];
        for (int x = 0; x < frame.width; ++x) columnMeans[std::size_t(s) * frame.width + x] /= count;
    }
}

// v - offset, rounded to nearest, within 0..most; offsets are finite and
// small, so the sum is range-checked before it is converted.
template <typename Sample>
void Subtract(AVFrame& frame, const std::vector<double>& rows, const std::vector<double>& columns,
              double most) {
    for (int y = 0; y < frame.height; ++y) {
        auto* samples = reinterpret_cast<Sample*>(frame.data[0] + std::ptrdiff_t{y} * frame.linesize[0]);
        const double row = rows[y];
        for (int x = 0; x < frame.width; ++x) {
            const double value = std::clamp(double(samples[x]) - row - columns[x] + 0.5, 0.0, most + 0.5);
            samples[x] = static_cast<Sample>(std::min(std::floor(value), most));
        }
    }
}

}  // namespace

HumModel FitVideoHum(const std::string& path) {
    std::optional<HumProfiles> rows, columns;
    std::vector<double> rowMeans, columnMeans;
    int bits = 8;
    ForEachVideoFrame(path, LONG_MAX, [&](const AVFrame& frame) {
        const auto format = static_cast<AVPixelFormat>(frame.format);
        if (!HasDirectLumaPlane(format)) {
            throw ToolError(ExitStatus::kBadInput, path + ": --hum takes YUV or grey video, not " +
                                                       PixelFormatName(format));
        }
        if (!rows) {
            rows.emplace(frame.height, frame.width);
            columns.emplace(frame.width, frame.height);
            rowMeans.resize(std::size_t(rows->strips()) * frame.height);
            columnMeans.resize(std::size_t(columns->strips()) * frame.width);
            bits = LumaBits(frame);
        }
        bits > 8 ? AddMeans<uint16_t>(frame, *rows, *columns, rowMeans, columnMeans)
                 : AddMeans<uint8_t>(frame, *rows, *columns, rowMeans, columnMeans);
        rows->AddFrame(rowMeans);
        columns->AddFrame(columnMeans);
    });
    return FitHum(*rows, *columns, std::ldexp(1.0, bits - 8));
}

std::string HumReport(const std::string& input, const HumModel& model) {
    std::string text;
    char line[400];
    if (model.bars.empty()) {
        return input + ": --hum: no bars found over " + std::to_string(model.frames) +
               " frames: " + model.nothingFound + "; frames left as they are\n";
    }
    std::snprintf(line, sizeof line, "%s: --hum: %zu bar%s found over %lld frames, subtracted from the luma:\n",
                  input.c_str(), model.bars.size(), model.bars.size() == 1 ? "" : "s",
                  static_cast<long long>(model.frames));
    text += line;
    for (const HumBar& bar : model.bars) {
        const bool rows = bar.axis == HumAxis::kRows;
        const double length = rows ? model.height : model.width;
        // A crest moves against the phase: towards the top (or left) when the drift is positive.
        const double speed = -bar.drift * length / bar.cycles;
        std::snprintf(line, sizeof line,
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

void HumSubtraction::Apply(AVFrame& frame, int64_t index) {
    if (!Removes()) return;
    rows_.resize(std::size_t(frame.height));
    columns_.resize(std::size_t(frame.width));
    model_.Offsets(index, rows_, columns_);
    if (av_frame_make_writable(&frame) < 0) throw std::bad_alloc();
    const int bits = LumaBits(frame);
    const double most = std::ldexp(1.0, bits) - 1;
    bits > 8 ? Subtract<uint16_t>(frame, rows_, columns_, most) : Subtract<uint8_t>(frame, rows_, columns_, most);
}

}  // namespace fftfilter
