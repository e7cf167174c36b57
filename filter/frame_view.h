// SPDX-License-Identifier: GPL-2.0-or-later
// The pixels of one host frame, addressed row by row.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/filter_api.h"

namespace filter {

struct FrameView {
    const YcPixel* source;
    YcPixel* target;
    int32_t width;
    int32_t height;
    int32_t pitch;

    // Offsets are formed in ptrdiff_t: r * pitch can exceed int32.
    const YcPixel* SourceRow(int32_t row) const { return source + std::ptrdiff_t{row} * pitch; }
    YcPixel* TargetRow(int32_t row) const { return target + std::ptrdiff_t{row} * pitch; }
};

}  // namespace filter
