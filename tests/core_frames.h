// SPDX-License-Identifier: GPL-2.0-or-later
// Frames through the adapters' filter instance, as the adapters run it.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "filter/adapter_settings.h"
#include "filter/filter_instance.h"
#include "frame_fill.h"
#include "testkit/host_frame.h"

namespace tests {

// A picture-like frame: a smooth field, edges of squares and some grain,
// mostly within 0..4096.
std::vector<int32_t> PictureLuma(int32_t width, int32_t height, std::mt19937& random);

// The frame (filled by FillFrame, pitch width + 3) through the instance;
// returns the status, the frame holds the result.
filter::FrameStatus RunCore(filter::FilterInstance& instance, testkit::HostFrame& frame,
                            const filter::AdapterSettings& settings, int32_t threads);

std::vector<int16_t> TargetLuma(testkit::HostFrame& frame);
std::vector<int16_t> SourceLuma(testkit::HostFrame& frame);

// Colour kept (the source's), cleared or, in the display, 0; the padding
// columns untouched when filtering and 0 in the display.
bool ColourAndPaddingAsTheModules(testkit::HostFrame& frame, const filter::FilterMode& mode);

}  // namespace tests
