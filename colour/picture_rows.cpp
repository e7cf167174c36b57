// SPDX-License-Identifier: GPL-2.0-or-later
#include "colour/picture_rows.h"

namespace colour {

std::span<const uint8_t> Rgb8Rows::InRow(int32_t row) const {
    return {in_.Row(row), std::size_t(width_) * BytesPerPixel(layout_)};
}

// The sizes agree by construction, so the mappings' checks never throw.
const YcPixel* Rgb8Rows::Read(int32_t row, YcPixel* scratch) const {
    HostPixelsFromRgb8(InRow(row), layout_, std::span(scratch, std::size_t(width_)));
    return scratch;
}

void Rgb8Rows::ReadLuma(int32_t row, double scale, double* values, YcPixel*) const {
    LumaFromRgb8(InRow(row), layout_, scale, std::span(values, std::size_t(width_)));
}

std::span<YcPixel> Rgb8Rows::Target(int32_t, YcPixel* scratch) {
    return {scratch, std::size_t(width_)};
}

void Rgb8Rows::Store(int32_t row, const YcPixel* pixels) {
    Rgb8FromHostPixels(std::span(pixels, std::size_t(width_)), layout_, InRow(row),
                       std::span(out_.Row(row), std::size_t(width_) * BytesPerPixel(layout_)));
}

void LumaPlaneTables::Prepare(const LumaPlane& plane) {
    const std::size_t samples = std::size_t{1} << (plane.bits > 8 ? 16 : 8);
    if (plane_.bits == plane.bits && plane_.fullRange == plane.fullRange &&
        toHost_.size() == samples) {
        return;
    }
    toHost_.resize(samples);
    for (std::size_t sample = 0; sample < samples; ++sample) {
        toHost_[sample] = HostLumaFromPlane(static_cast<int32_t>(sample), plane);
    }
    fromHost_.resize(65536);
    for (int32_t luma = -32768; luma < 32768; ++luma) {
        fromHost_[std::size_t(luma + 32768)] =
            static_cast<uint16_t>(PlaneSampleFromHostLuma(luma, plane));
    }
    plane_ = plane;
}

}  // namespace colour
