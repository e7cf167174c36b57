// SPDX-License-Identifier: GPL-2.0-or-later
// Picture samples to the host's luma-and-colour samples and back.
//
// Full range on the 4096 luma scale: a sample v of 0..maximum (255 or
// 65535) is luma v * 4096 / maximum; colour uses BT.601's coefficients,
// chroma1 the blue difference B - Y and chroma2 the red difference R - Y,
// both centred on 0 (so -2048..2048 for real colours).
// Rounding is to nearest. The way back clamps to 0..maximum only after the
// last step, because the module's luma is not clamped and a colour may lie
// partly outside the range.
#pragma once

#include <cstdint>

#include "host/filter_api.h"

namespace colour {

struct Rgb {
    int32_t red;
    int32_t green;
    int32_t blue;
};

YcPixel HostPixelFromGrey(int32_t grey, int32_t maximum);
YcPixel HostPixelFromRgb(const Rgb& colour, int32_t maximum);

// The luma alone; the colour samples are ignored.
int32_t GreyFromHostPixel(const YcPixel& pixel, int32_t maximum);
Rgb RgbFromHostPixel(const YcPixel& pixel, int32_t maximum);

// The luma plane of a YUV picture of `bits` bits a sample (8..16) to the
// host's luma and back. Limited range puts black at 16 * 2^(bits - 8) and
// white 219 * 2^(bits - 8) above it; full range spans 0..2^bits - 1. Both
// ends land on 0 and 4096; rounding is to nearest, and the way back
// clamps to 0..2^bits - 1 only after its last step.
struct LumaPlane {
    int32_t bits;
    bool fullRange;
};

int16_t HostLumaFromPlane(int32_t sample, const LumaPlane& plane);
int32_t PlaneSampleFromHostLuma(int32_t luma, const LumaPlane& plane);
// Host luma a plane sample's step stands for (4096 / 219 at 8 bits, limited range).
double HostLumaPerSample(const LumaPlane& plane);

}  // namespace colour
