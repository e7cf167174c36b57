// SPDX-License-Identifier: GPL-2.0-or-later
// fftfilter --peaks INPUT: the luma the filter would see, of a picture or
// of a video's first frames, through the peak finder; the report on stdout
// and, with --peaks-picture, the spectrum as a PNG.
#pragma once

#include "tools/fftfilter/command_line.h"

namespace fftfilter {

// `argv` as main received it, for a picture's restart (LimitPictureSizes).
void RunPeakFinder(const ToolOptions& options, char** argv);

}  // namespace fftfilter
