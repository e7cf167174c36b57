// SPDX-License-Identifier: GPL-2.0-or-later
// A host's side of one frame, as the tests and benchmarks play the host:
// its setting values, and the two pixel buffers with their row pitch
// (testkit::ModuleFrame hands them to the module; the adapters' core takes
// them as a filter::FrameView).
#pragma once

#include <cstdint>
#include <vector>

#include "host/filter_api.h"

namespace testkit {

// The values the host keeps for the user's settings, starting at the
// table's defaults. Attach stores their addresses into the table.
struct HostSettings {
    int32_t ranges[RANGE_COUNT] = {};
    int32_t switches[SWITCH_COUNT] = {};

    static HostSettings Defaults(const FilterTable& table);
    void Attach(FilterTable& table) {
        table.rangeValues = ranges;
        table.switchValues = switches;
    }
};

class HostFrame {
public:
    HostFrame(int32_t width, int32_t height, int32_t pitch);

    int32_t width() const { return width_; }
    int32_t height() const { return height_; }
    int32_t pitch() const { return pitch_; }

    // Pixels by (row, column) in the buffer the host filled and in the
    // buffer the module writes into.
    YcPixel& source(int32_t row, int32_t column) { return at(sourceBuffer_, row, column); }
    YcPixel& target(int32_t row, int32_t column) { return at(targetBuffer_, row, column); }
    std::vector<YcPixel>& sourceBuffer() { return sourceBuffer_; }
    std::vector<YcPixel>& targetBuffer() { return targetBuffer_; }

private:
    YcPixel& at(std::vector<YcPixel>& buffer, int32_t row, int32_t column) {
        return buffer[static_cast<std::size_t>(row) * static_cast<std::size_t>(pitch_) +
                      static_cast<std::size_t>(column)];
    }

    int32_t width_;
    int32_t height_;
    int32_t pitch_;
    std::vector<YcPixel> sourceBuffer_;
    std::vector<YcPixel> targetBuffer_;
};

}  // namespace testkit
