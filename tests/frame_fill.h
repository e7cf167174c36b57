// SPDX-License-Identifier: GPL-2.0-or-later
// The suite's frames: luma to fill them with, and the sentinel in their
// padding columns, on the shared kit's module and settings.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "reference.h"
#include "testkit/case_settings.h"
#include "testkit/host_frame.h"
#include "testkit/module_under_test.h"
#include "testkit/yc_pixel.h"

namespace tests {

// Fills luma from `luma` (row-major, width x height), colour with a
// pattern, and the padding columns of both buffers with a sentinel.
void FillFrame(testkit::HostFrame& frame, const std::vector<int32_t>& luma);

std::vector<int32_t> RandomLuma(int32_t width, int32_t height, std::mt19937& random,
                                int32_t lowest = -200, int32_t highest = 4400);

// Every padding column of the target still holds the sentinel.
bool PaddingUntouched(testkit::HostFrame& frame);

inline constexpr YcPixel kSentinel{0x1234, -0x2345, 0x3456};

}  // namespace tests
