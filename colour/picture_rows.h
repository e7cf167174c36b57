// SPDX-License-Identifier: GPL-2.0-or-later
// Frames in the hosts' own formats as the adapters' core reads and writes
// them, a row at a time (filter/frame_rows.h): the mapping to the host's
// samples runs in the core's load pass and the mapping back in its store
// pass, row by row, with no whole frame of host pixels between (and, for
// RGBA into a separate output, each row's colour mapped once: it waits in
// the output row for the new luma). Row for
// row the host pixels, and the samples written back, are those of the
// mappings in colour/rgb8_mapping.h and colour/sample_mapping.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "colour/rgb8_mapping.h"
#include "colour/sample_mapping.h"
#include "filter/frame_rows.h"

namespace colour {

// Rows of samples: where the first row starts and how many bytes lie from
// one row to the next.
template <typename Byte>
struct SampleRows {
    Byte* first;
    std::ptrdiff_t stride;

    Byte* Row(int32_t row) const { return first + std::ptrdiff_t{row} * stride; }
};

// 8-bit RGB(A) pixels in, the same layout out; the output's alpha is the
// input's. `in` and `out` may be one picture.
class Rgb8Rows final : public filter::RowSource, public filter::RowSink {
public:
    Rgb8Rows(SampleRows<const uint8_t> in, SampleRows<uint8_t> out, int32_t width, int32_t height,
             Rgb8Layout layout)
        : in_(in), out_(out), width_(width), height_(height), layout_(layout) {}

    int32_t width() const override { return width_; }
    int32_t height() const override { return height_; }
    const YcPixel* Read(int32_t row, YcPixel* scratch) const override;
    void ReadLuma(int32_t row, double scale, double* values, YcPixel* scratch) const override;
    std::span<YcPixel> Target(int32_t row, YcPixel* scratch) override;
    void Store(int32_t row, const YcPixel* pixels) override;
    // With 4 bytes a pixel and a separate output, a row's colour samples
    // wait in its output row (kChromaBytes a pixel) for the new luma.
    bool KeepsColourOf(const filter::RowSource& source) const override;
    void LoadKeepingColour(int32_t row, double scale, double* values) override;
    void StoreWithKeptColour(int32_t row, const int16_t* luma) override;

private:
    std::span<const uint8_t> InRow(int32_t row) const;
    std::span<uint8_t> OutRow(int32_t row) const;

    SampleRows<const uint8_t> in_;
    SampleRows<uint8_t> out_;
    int32_t width_;
    int32_t height_;
    Rgb8Layout layout_;
};

// A YUV or grey picture's luma plane of `bits` bits a sample (8..16) to
// the host's luma and back, by tables made once per plane kind.
class LumaPlaneTables {
public:
    // The tables for the plane; kept while it stays the same kind.
    void Prepare(const LumaPlane& plane);

    int16_t ToHost(uint32_t sample) const { return toHost_[sample]; }
    uint16_t FromHost(int16_t luma) const { return fromHost_[luma + 32768]; }

private:
    LumaPlane plane_{0, false};
    std::vector<int16_t> toHost_;     // by plane sample (2^8 or 2^16 of them)
    std::vector<uint16_t> fromHost_;  // by host luma + 32768
};

// A luma plane of uint8_t or uint16_t samples in, another out: the host
// pixels carry the luma alone (their colour samples 0), and only the luma
// goes back.
template <typename Sample>
class LumaPlaneRows final : public filter::RowSource, public filter::RowSink {
public:
    LumaPlaneRows(SampleRows<const uint8_t> in, SampleRows<uint8_t> out, int32_t width,
                  int32_t height, const LumaPlaneTables& tables)
        : in_(in), out_(out), width_(width), height_(height), tables_(tables) {}

    int32_t width() const override { return width_; }
    int32_t height() const override { return height_; }
    const YcPixel* Read(int32_t row, YcPixel* scratch) const override {
        const auto* samples = reinterpret_cast<const Sample*>(in_.Row(row));
        for (int32_t column = 0; column < width_; ++column) {
            scratch[column] = YcPixel{tables_.ToHost(samples[column]), 0, 0};
        }
        return scratch;
    }
    void ReadLuma(int32_t row, double scale, double* values, YcPixel*) const override {
        const auto* samples = reinterpret_cast<const Sample*>(in_.Row(row));
        for (int32_t column = 0; column < width_; ++column) {
            values[column] = tables_.ToHost(samples[column]) * scale;
        }
    }
    std::span<YcPixel> Target(int32_t, YcPixel* scratch) override {
        return {scratch, std::size_t(width_)};
    }
    void Store(int32_t row, const YcPixel* pixels) override {
        auto* samples = reinterpret_cast<Sample*>(out_.Row(row));
        for (int32_t column = 0; column < width_; ++column) {
            samples[column] = static_cast<Sample>(tables_.FromHost(pixels[column].luma));
        }
    }
    bool StoresColour() const override { return false; }

private:
    SampleRows<const uint8_t> in_;
    SampleRows<uint8_t> out_;
    int32_t width_;
    int32_t height_;
    const LumaPlaneTables& tables_;
};

}  // namespace colour
