// Videos: every frame through the module in order, into a video of the
// same size and frame rate with a codec that suits the output's container.
#pragma once

#include <string>

#include "tools/fftfilter/command_line.h"

namespace fftfilter {

// Whether the tool knows a codec for the output's extension.
bool IsVideoExtension(const std::string& path);

// Whether FFmpeg, through OpenCV, opens the file as a video.
bool LooksLikeVideo(const std::string& path);

void FilterVideo(const ToolOptions& options, FilterTable& table);

}  // namespace fftfilter
