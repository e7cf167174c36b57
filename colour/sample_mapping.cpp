// SPDX-License-Identifier: GPL-2.0-or-later
#include "colour/sample_mapping.h"

#include <cmath>

namespace colour {
namespace {

// Converts single pixels and plane samples to the host's integer samples and back, working in
// double throughout and rounding once per output sample. Going in, the luma is formed first and
// the colour differences are taken from that unrounded value. Coming back, red and blue are
// recovered first and green is solved from them. Both plane directions take black and span from
// ScaleOf, so they stay inverses up to rounding.
constexpr double kLumaScale = 4096.0;

// BT.601 luma weights, and the divisors that put B - Y and R - Y in -0.5..0.5.
constexpr double kRedWeight = 0.299;
constexpr double kBlueWeight = 0.114;
// Taken as the remainder so that the weights sum to 1 and a grey pixel's luma is its own value.
constexpr double kGreenWeight = 1.0 - kRedWeight - kBlueWeight;
constexpr double kBlueSpan = 2.0 * (1.0 - kBlueWeight);
constexpr double kRedSpan = 2.0 * (1.0 - kRedWeight);

// Values here lie within -4096..4096 plus rounding, far inside int16.
int16_t RoundToSample(double value) { return static_cast<int16_t>(std::lround(value)); }

double ToHostScale(double sample, int32_t maximum) { return sample * kLumaScale / maximum; }

// Clamping before the conversion keeps it in range and is the only clamp.
int32_t ToPictureSample(double hostValue, int32_t maximum) {
    const double sample = hostValue * maximum / kLumaScale;
    // Written as a negated comparison so that NaN also becomes 0 instead of reaching lround.
    if (!(sample > 0.0)) {
        return 0;
    }
    if (sample >= maximum) {
        return maximum;
    }
    return static_cast<int32_t>(std::lround(sample));
}

// Black and the span from black to white, in plane samples.
struct PlaneScale {
    double black;
    double span;
};

PlaneScale ScaleOf(const LumaPlane& plane) {
    // One 8-bit step at this depth: at 10 bits it is 4, so limited range gets black 64 and span
    // 876.
    const double step = std::ldexp(1.0, plane.bits - 8);
    return plane.fullRange ? PlaneScale{0.0, std::ldexp(1.0, plane.bits) - 1.0}
                           : PlaneScale{16.0 * step, 219.0 * step};
}

}  // namespace

int16_t HostLumaFromPlane(int32_t sample, const LumaPlane& plane) {
    const PlaneScale scale = ScaleOf(plane);
    // Not clamped: at 8 bits limited range, 235 gives 4096, while 0, below black, gives -299.
    return RoundToSample((sample - scale.black) * kLumaScale / scale.span);
}

double HostLumaPerSample(const LumaPlane& plane) { return kLumaScale / ScaleOf(plane).span; }

int32_t PlaneSampleFromHostLuma(int32_t luma, const LumaPlane& plane) {
    const PlaneScale scale = ScaleOf(plane);
    const double maximum = std::ldexp(1.0, plane.bits) - 1.0;
    const double sample = luma * scale.span / kLumaScale + scale.black;
    if (!(sample > 0.0)) {
        return 0;
    }
    if (sample >= maximum) {
        return static_cast<int32_t>(maximum);
    }
    return static_cast<int32_t>(std::lround(sample));
}

YcPixel HostPixelFromGrey(int32_t grey, int32_t maximum) {
    return YcPixel{RoundToSample(ToHostScale(grey, maximum)), 0, 0};
}

YcPixel HostPixelFromRgb(const Rgb& colour, int32_t maximum) {
    const double luma =
        kRedWeight * colour.red + kGreenWeight * colour.green + kBlueWeight * colour.blue;
    // Pure blue at maximum 255 has luma 29.07, so this is 225.93 / 1.772 = 127.5, which scales to
    // 2048.
    const double blueDifference = (colour.blue - luma) / kBlueSpan;
    const double redDifference = (colour.red - luma) / kRedSpan;
    return YcPixel{RoundToSample(ToHostScale(luma, maximum)),
                   RoundToSample(ToHostScale(blueDifference, maximum)),
                   RoundToSample(ToHostScale(redDifference, maximum))};
}

int32_t GreyFromHostPixel(const YcPixel& pixel, int32_t maximum) {
    return ToPictureSample(pixel.luma, maximum);
}

Rgb RgbFromHostPixel(const YcPixel& pixel, int32_t maximum) {
    const double luma = pixel.luma;
    const double blueDifference = pixel.chroma1;
    const double redDifference = pixel.chroma2;
    const double red = luma + kRedSpan * redDifference;
    const double blue = luma + kBlueSpan * blueDifference;
    // The luma equation solved for green. It needs red and blue before clamping, otherwise an
    // out-of-range colour would shift green as well.
    const double green = (luma - kRedWeight * red - kBlueWeight * blue) / kGreenWeight;
    return Rgb{ToPictureSample(red, maximum), ToPictureSample(green, maximum),
               ToPictureSample(blue, maximum)};
}

}  // namespace colour
