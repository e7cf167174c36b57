// SPDX-License-Identifier: GPL-2.0-or-later
#include "colour/picture_rows.h"

#include <algorithm>
#include <cstdint>

namespace colour {

// Covers the pixels alone, not the stride's padding: 720 pixels of 4 bytes give 2880 bytes
// whatever the stride.
std::span<const uint8_t> Rgb8Rows::InRow(int32_t row) const {
    return {in_.Row(row), std::size_t(width_) * BytesPerPixel(layout_)};
}

// The sizes agree by construction, so the mappings' checks never throw.
const YcPixel* Rgb8Rows::Read(int32_t row, YcPixel* scratch) const {
    HostPixelsFromRgb8(InRow(row), layout_, std::span(scratch, std::size_t(width_)));
    return scratch;
}

// Maps straight to scaled doubles, so the scratch row stays unused.
void Rgb8Rows::ReadLuma(int32_t row, double scale, double* values, YcPixel*) const {
    LumaFromRgb8(InRow(row), layout_, scale, std::span(values, std::size_t(width_)));
}

// The output holds RGB bytes, not host pixels, so the caller fills the scratch row and Store
// converts it.
std::span<YcPixel> Rgb8Rows::Target(int32_t, YcPixel* scratch) {
    return {scratch, std::size_t(width_)};
}

void Rgb8Rows::Store(int32_t row, const YcPixel* pixels) {
    // The input row is passed along because the output's alpha comes from it.
    Rgb8FromHostPixels(std::span(pixels, std::size_t(width_)), layout_, InRow(row),
                       std::span(out_.Row(row), std::size_t(width_) * BytesPerPixel(layout_)));
}

std::span<uint8_t> Rgb8Rows::OutRow(int32_t row) const {
    return {out_.Row(row), std::size_t(width_) * BytesPerPixel(layout_)};
}

namespace {

// The lowest and one past the highest address of a picture's rows.
struct Extent {
    // Kept as integers because ordering pointers into unrelated buffers is unspecified in C++.
    std::uintptr_t first, end;
};

template <typename Byte>
Extent ExtentOf(SampleRows<Byte> rows, int32_t height, std::size_t rowBytes) {
    // A negative stride puts the last row lowest, hence the min and max. With row 0 at 1000,
    // stride -400, 3 rows of 400 bytes, the extent is 200 to 1400. The height must be at least 1.
    const auto top = reinterpret_cast<std::uintptr_t>(rows.Row(0));
    const auto bottom = reinterpret_cast<std::uintptr_t>(rows.Row(height - 1));
    return {std::min(top, bottom), std::max(top, bottom) + rowBytes};
}

}  // namespace

// The output rows hold the colour samples until their pixels are written,
// so the input must be read through rows of its own, none of them shared
// with the output.
bool Rgb8Rows::KeepsColourOf(const filter::RowSource& source) const {
    // Colour is kept only when source and sink are this same object, since LoadKeepingColour reads
    // in_. The size checks also keep ExtentOf from asking for row -1.
    if (&source != static_cast<const filter::RowSource*>(this) ||
        BytesPerPixel(layout_) != kChromaBytes || width_ <= 0 || height_ <= 0) {
        return false;
    }
    const std::size_t rowBytes = std::size_t(width_) * kChromaBytes;
    const Extent in = ExtentOf(in_, height_, rowBytes);
    const Extent out = ExtentOf(out_, height_, rowBytes);
    // Ends are exclusive, so buffers that merely touch count as separate. Padding between rows
    // counts as part of a picture, so interleaved pictures are refused even if no pixel overlaps.
    return in.end <= out.first || out.end <= in.first;
}

// From here until StoreWithKeptColour runs for the same row, the output row holds chroma, not
// pixels, and must not be written by anything else.
void Rgb8Rows::LoadKeepingColour(int32_t row, double scale, double* values) {
    LumaAndChromaFromRgb8(InRow(row), layout_, scale, std::span(values, std::size_t(width_)),
                          OutRow(row));
}

void Rgb8Rows::StoreWithKeptColour(int32_t row, const int16_t* luma) {
    const std::span<uint8_t> out = OutRow(row);
    // The output row is both chroma source and destination, so the kept colour is used up: each
    // store needs a fresh load.
    Rgb8FromLumaAndChroma(std::span(luma, std::size_t(width_)), out, layout_, InRow(row), out);
}

void LumaPlaneTables::Prepare(const LumaPlane& plane) {
    // Any depth above 8 gets the full 65536 entries, so a 10-bit plane's stray sample above 1023
    // still indexes inside the table.
    const std::size_t samples = std::size_t{1} << (plane.bits > 8 ? 16 : 8);
    // The size test also forces a build on first use, when the tables are empty.
    if (plane_.bits == plane.bits && plane_.fullRange == plane.fullRange &&
        toHost_.size() == samples) {
        return;
    }
    toHost_.resize(samples);
    for (std::size_t sample = 0; sample < samples; ++sample) {
        toHost_[sample] = HostLumaFromPlane(static_cast<int32_t>(sample), plane);
    }
    // One entry for every int16_t value, so FromHost needs no range check: luma -32768 is entry 0,
    // and luma 0 is entry 32768.
    fromHost_.resize(65536);
    for (int32_t luma = -32768; luma < 32768; ++luma) {
        fromHost_[std::size_t(luma + 32768)] =
            static_cast<uint16_t>(PlaneSampleFromHostLuma(luma, plane));
    }
    plane_ = plane;
}

}  // namespace colour
