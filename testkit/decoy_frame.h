// SPDX-License-Identifier: GPL-2.0-or-later
// Frames a host may claim: a geometry, and a frame record that claims it
// over small buffers, for frames the module must refuse or leave empty.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/filter_api.h"
#include "testkit/yc_pixel.h"

namespace testkit {

struct Geometry {
    int32_t width, height, pitch;
};

// The record a host fills for the geometry over the given buffers.
inline FrameInfo ClaimingRecord(Geometry claimed, YcPixel* source, YcPixel* target) {
    FrameInfo record{};
    record.sourcePixels = source;
    record.targetPixels = target;
    record.frameWidth = claimed.width;
    record.frameHeight = claimed.height;
    record.rowPitch = claimed.pitch;
    return record;
}

// A record over real buffers of a few pixels, whatever size it claims: a
// frame the module refuses must leave both exactly as they were.
struct DecoyFrame {
    static constexpr std::size_t kPixels = 64;
    static constexpr YcPixel kSourceFill{11, 22, 33};
    static constexpr YcPixel kTargetFill{44, 55, 66};

    std::vector<YcPixel> source = std::vector<YcPixel>(kPixels, kSourceFill);
    std::vector<YcPixel> target = std::vector<YcPixel>(kPixels, kTargetFill);
    FrameInfo record;

    explicit DecoyFrame(Geometry claimed)
        : record(ClaimingRecord(claimed, source.data(), target.data())) {}
    DecoyFrame(const DecoyFrame&) = delete;
    DecoyFrame& operator=(const DecoyFrame&) = delete;

    // Neither buffer written and the pointers not exchanged.
    bool Untouched() const {
        const auto is = [](const YcPixel& fill) {
            return [fill](const YcPixel& pixel) { return pixel == fill; };
        };
        return std::all_of(source.begin(), source.end(), is(kSourceFill)) &&
               std::all_of(target.begin(), target.end(), is(kTargetFill)) &&
               record.sourcePixels == source.data() && record.targetPixels == target.data();
    }
};

}  // namespace testkit
