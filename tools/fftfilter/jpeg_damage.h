// SPDX-License-Identifier: GPL-2.0-or-later
// OpenCV hands back a damaged JPEG (cut short, a corrupt segment) as a
// picture, its missing rows filled with grey; libjpeg only warns. The
// tool decodes JPEGs once more with libjpeg and listens to those warnings.
#pragma once

#include <string>

namespace fftfilter {

// Throws ToolError(kBadInput) naming the row (or the scan of a
// progressive picture) where libjpeg found the data damaged. Files that are
// not JPEG, and data after a JPEG's end, are not looked at.
void RefuseDamagedJpeg(const std::string& path);

}  // namespace fftfilter
