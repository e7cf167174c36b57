// SPDX-License-Identifier: GPL-2.0-or-later
// How the adapters' core reads a host's frame and writes its result, a row
// at a time, so that a frame in the host's own format (RGBA, a luma plane)
// goes in and out without a whole frame of host pixels beside it: a row
// source hands out a row's host pixels, converting into a row of scratch
// where the frame holds something else, and a row sink takes a written row
// back into the frame. The rows are asked for from several threads at
// once, each with a scratch row of its own, and never twice at the same
// time; neither side may throw.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "filter/frame_view.h"
#include "host/filter_api.h"

namespace filter {

class RowSource {
public:
    virtual ~RowSource() = default;

    virtual int32_t width() const = 0;
    virtual int32_t height() const = 0;
    // The row's width() host pixels: the frame's own, or `scratch` (width()
    // pixels) filled with them.
    virtual const YcPixel* Read(int32_t row, YcPixel* scratch) const = 0;
    // The row's luma samples times `scale` into `values` (width() of
    // them), which a source may compute without the colour samples.
    virtual void ReadLuma(int32_t row, double scale, double* values, YcPixel* scratch) const {
        const YcPixel* pixels = Read(row, scratch);
        for (int32_t column = 0; column < width(); ++column) {
            values[column] = pixels[column].luma * scale;
        }
    }
};

class RowSink {
public:
    virtual ~RowSink() = default;

    // Where the row is written: the frame's own pixels with its padding
    // (which the spectrum display clears), or `scratch` (width pixels).
    virtual std::span<YcPixel> Target(int32_t row, YcPixel* scratch) = 0;
    // Takes the written row (its first `width` pixels) into the frame.
    virtual void Store(int32_t row, const YcPixel* pixels) = 0;
    // Whether the frame keeps the colour samples of what is stored (a
    // luma plane does not, so the source's colour need not be read).
    virtual bool StoresColour() const { return true; }

    // Whether the sink can keep the colour samples of `source`'s rows
    // between the luma's load pass and its output pass itself, in memory
    // of its frame's (the output rows not yet written), so that a row's
    // colour is mapped once: the load pass then calls LoadKeepingColour
    // instead of source.ReadLuma, and the output pass StoreWithKeptColour
    // instead of Target and Store. The two are called only then.
    virtual bool KeepsColourOf(const RowSource&) const { return false; }
    // source.ReadLuma's values, the row's colour samples kept.
    virtual void LoadKeepingColour(int32_t, double, double*) {}
    // The row's `luma` samples (width of them) with the kept colour.
    virtual void StoreWithKeptColour(int32_t, const int16_t*) {}
};

// A frame of host pixels itself, both ways: its rows are handed out as
// they are, and the passes that write a pixel more than once or out of
// row order (the colour planes', the spectrum view's) work on it directly.
class HostPixelRows final : public RowSource, public RowSink {
public:
    explicit HostPixelRows(const FrameView& frame) : frame_(frame) {}

    const FrameView& frame() const { return frame_; }
    int32_t width() const override { return frame_.width; }
    int32_t height() const override { return frame_.height; }
    const YcPixel* Read(int32_t row, YcPixel*) const override { return frame_.SourceRow(row); }
    std::span<YcPixel> Target(int32_t row, YcPixel*) override {
        return {frame_.TargetRow(row), std::size_t(frame_.pitch)};
    }
    void Store(int32_t row, const YcPixel* pixels) override {
        YcPixel* target = frame_.TargetRow(row);
        if (pixels != target) {
            std::memcpy(target, pixels, std::size_t(frame_.width) * sizeof(YcPixel));
        }
    }

private:
    FrameView frame_;
};

}  // namespace filter
