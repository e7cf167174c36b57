// Pictures: read as stored (depth, channels and alpha kept), filtered as
// one frame, encoded in memory and written through the temporary output.
#pragma once

#include <string>

#include "tools/fftfilter/command_line.h"
#include "tools/fftfilter/frame_filter.h"

namespace fftfilter {

// Whether OpenCV recognises the file's contents as a picture it decodes.
bool LooksLikePicture(const std::string& path);

// Whether OpenCV has an encoder for the output's extension.
bool IsPictureExtension(const std::string& path);

void FilterPicture(const ToolOptions& options, FilterTable& table);

}  // namespace fftfilter
