// SPDX-License-Identifier: GPL-2.0-or-later
// Pictures: read as stored (depth, channels and alpha kept), filtered as
// one frame, encoded in memory and written through the temporary output.
#pragma once

#include <string>

#include <opencv2/core.hpp>

#include "filter/adapter_settings.h"
#include "tools/fftfilter/command_line.h"
#include "tools/fftfilter/frame_filter.h"

namespace fftfilter {

// The picture as stored. Throws ToolError(kBadInput) for a file OpenCV
// cannot decode or a kind of picture the tool does not map, and
// ToolError(kRefusedFrame) for one that declares too many pixels.
cv::Mat ReadPicture(const std::string& path);

// Whether OpenCV recognises the file's contents as a picture it decodes.
bool LooksLikePicture(const std::string& path);

// Whether OpenCV has an encoder for the output's extension.
bool IsPictureExtension(const std::string& path);

// OpenCV reads the largest picture it decodes from OPENCV_IO_MAX_IMAGE_PIXELS
// once, as it is loaded, and checks a picture's declared size against it
// before decoding. Where the variable does not already hold the filter's
// limit or less, this sets it and starts the program afresh (argv as
// main received it), so call it before anything is written.
void LimitPictureSizes(char** argv);

void FilterPicture(const ToolOptions& options, const filter::AdapterSettings& settings);

}  // namespace fftfilter
