// SPDX-License-Identifier: GPL-2.0-or-later
#include "testkit/host_frame.h"

#include <algorithm>
#include <stdexcept>

namespace testkit {

// Copies a table's default settings into host-owned arrays and allocates the two equally sized
// pixel buffers of a frame.
HostSettings HostSettings::Defaults(const FilterTable& table) {
    HostSettings settings;
    for (int i = 0; i < RANGE_COUNT; ++i) {
        settings.ranges[i] = table.rangeDefaults[i];
    }
    for (int i = 0; i < SWITCH_COUNT; ++i) {
        settings.switches[i] = table.switchDefaults[i];
    }
    return settings;
}

HostFrame::HostFrame(int32_t width, int32_t height, int32_t pitch)
    : width_(width), height_(height), pitch_(pitch) {
    // Pitch counts pixels, not bytes, and may exceed the width: 8 x 6 with pitch 9 allocates 54
    // pixels per buffer. Zero width or height passes.
    if (width < 0 || height < 0 || pitch < width) {
        throw std::invalid_argument("HostFrame: bad geometry");
    }
    // At least one pixel, so that even an empty frame has real buffer addresses.
    const std::size_t elements = std::max<std::size_t>(
        1, static_cast<std::size_t>(height) * static_cast<std::size_t>(pitch));
    sourceBuffer_.assign(elements, YcPixel{});
    targetBuffer_.assign(elements, YcPixel{});
}

}  // namespace testkit
