// SPDX-License-Identifier: GPL-2.0-or-later
// Videos through FFmpeg's libraries: the video stream decoded, filtered by
// several workers at once and encoded in order with the encoder FFmpeg
// picks for the output's container (or --codec); every other stream is
// copied as it is where the container takes it.
#pragma once

#include <string>

#include "filter/core_settings.h"
#include "tools/fftfilter/command_line.h"

namespace fftfilter {

// Whether FFmpeg has a video container for the output's extension (picture
// extensions are the picture path's).
bool IsVideoExtension(const std::string& path);

// Throws ToolError(kBadInput) for a file FFmpeg cannot read as a video.
void FilterVideo(const ToolOptions& options, const filter::CoreSettings& settings);

}  // namespace fftfilter
