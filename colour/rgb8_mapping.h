// SPDX-License-Identifier: GPL-2.0-or-later
// BT.601 mapping of 8-bit RGB pixels to the host's samples and back, over
// a range of pixels at a time (a row, a frame, or a band of rows handed to
// a thread: nothing outside the range is read or written, so ranges of one
// frame may be mapped at once). Pixel for pixel the result is exactly
// HostPixelFromRgb's and RgbFromHostPixel's with maximum 255, only much
// cheaper: see the .cpp for why the two cannot differ.
#pragma once

#include <cstdint>
#include <span>

#include "host/filter_api.h"

namespace colour {

// Where an 8-bit pixel keeps its samples: frei0r's RGBA8888 (four bytes in
// this order in memory), and OpenCV's BGR and BGRA.
enum class Rgb8Layout { kRgba, kBgr, kBgra };

constexpr std::size_t BytesPerPixel(Rgb8Layout layout) {
    return layout == Rgb8Layout::kBgr ? 3 : 4;
}

// `samples` holds out.size() pixels of the layout; alpha is ignored.
// Throws std::invalid_argument when the sizes disagree.
void HostPixelsFromRgb8(std::span<const uint8_t> samples, Rgb8Layout layout,
                        std::span<YcPixel> out);

// The luma alone of out.size() pixels of the layout, times `scale`: the
// luma HostPixelsFromRgb8 gives, without the colour samples. Throws
// std::invalid_argument when the sizes disagree.
void LumaFromRgb8(std::span<const uint8_t> samples, Rgb8Layout layout, double scale,
                  std::span<double> out);

// The colour samples of a pixel as LumaAndChromaFromRgb8 keeps them for
// Rgb8FromLumaAndChroma: chroma1 then chroma2, int16 each, in the
// machine's byte order. As many bytes as a pixel of the 4-byte layouts.
inline constexpr std::size_t kChromaBytes = 4;

// LumaFromRgb8's luma, and the colour samples HostPixelsFromRgb8 gives,
// kChromaBytes a pixel into `chroma`, so that a picture's colour can wait
// for its new luma without being mapped twice. Throws
// std::invalid_argument when the sizes disagree.
void LumaAndChromaFromRgb8(std::span<const uint8_t> samples, Rgb8Layout layout, double scale,
                           std::span<double> luma, std::span<uint8_t> chroma);

// Rgb8FromHostPixels of the pixels (luma[k], the colour samples kept at
// chroma[kChromaBytes * k]). Each pixel's colour samples are read before
// its bytes are written, so in the 4-byte layouts `chroma` may be `out`
// itself. Throws std::invalid_argument when the sizes disagree.
void Rgb8FromLumaAndChroma(std::span<const int16_t> luma, std::span<const uint8_t> chroma,
                           Rgb8Layout layout, std::span<const uint8_t> alphaSource,
                           std::span<uint8_t> out);

// Writes pixels.size() pixels of the layout into `out`. Where the layout
// has alpha, each pixel's comes from the same pixel of `alphaSource`
// (the picture the samples came from, as long as `out`; it may be `out`
// itself); for BGR it is not read and may be empty. Throws
// std::invalid_argument when the sizes disagree.
void Rgb8FromHostPixels(std::span<const YcPixel> pixels, Rgb8Layout layout,
                        std::span<const uint8_t> alphaSource, std::span<uint8_t> out);

// frei0r's RGBA8888.
inline void HostPixelsFromRgba(std::span<const uint8_t> rgba, std::span<YcPixel> out) {
    HostPixelsFromRgb8(rgba, Rgb8Layout::kRgba, out);
}
inline void RgbaFromHostPixels(std::span<const YcPixel> pixels,
                               std::span<const uint8_t> alphaSource, std::span<uint8_t> rgba) {
    Rgb8FromHostPixels(pixels, Rgb8Layout::kRgba, alphaSource, rgba);
}

}  // namespace colour
