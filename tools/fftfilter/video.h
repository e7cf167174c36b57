// SPDX-License-Identifier: GPL-2.0-or-later
// Videos through FFmpeg's libraries: the video stream decoded, filtered by
// several workers at once and encoded in order with the encoder FFmpeg
// picks for the output's container (or --codec); every other stream is
// copied as it is where the container takes it. The rooms: the input and
// its one decode loop (video_input.h), the frame pipeline
// (video_pipeline.h), the encoder and the muxer (video_encoder.h,
// video_output.h), the progress line (video_progress.h) and the workers'
// and codecs' sizing (video_sizing.h).
#pragma once

#include <functional>
#include <string>

extern "C" {
#include <libavutil/frame.h>
}

#include "filter/adapter_settings.h"
#include "tools/fftfilter/command_line.h"

namespace fftfilter {

// Whether FFmpeg has a video container for the output's extension (picture
// extensions are the picture path's).
bool IsVideoExtension(const std::string& path);

// Throws ToolError(kBadInput) for a file FFmpeg cannot read as a video.
void FilterVideo(const ToolOptions& options, const filter::AdapterSettings& settings);

// Decodes the video's first `count` frames (all of them if it has fewer)
// and hands each to `take`; returns how many it handed. Throws
// ToolError(kBadInput) for a file FFmpeg cannot read as a video, a broken
// stream or frames that change size.
long ForEachVideoFrame(const std::string& path, long count,
                       const std::function<void(const AVFrame&)>& take);

}  // namespace fftfilter
