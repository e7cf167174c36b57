// SPDX-License-Identifier: GPL-2.0-or-later
// A multi-page TIFF comes back with every page: OpenCV reads the pages but
// writes several only into a named file, so the tool encodes them itself,
// each page one Deflate-compressed strip (as TIFF readers take it).
#pragma once

#include <span>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

namespace fftfilter {

// Whether the file is a TIFF (by its first bytes).
bool IsTiff(const std::string& path);

// The pages, 8 or 16 bits in 1, 3 or 4 channels in OpenCV's order (BGR,
// BGRA), as one little-endian TIFF. Throws ToolError(kBadOutput) naming
// `output` where they do not fit into 4 GB.
std::vector<unsigned char> TiffPages(const std::string& output, std::span<const cv::Mat> pages);

}  // namespace fftfilter
