// SPDX-License-Identifier: GPL-2.0-or-later
// Expected pixels of whole products, written out from the definitions and
// independent of colour/'s conversions, which the products share: the
// picture and luma-plane mappings as formulas in long double, and the
// filter on frames its transforms return exactly (width and height each 1,
// 2 or 4, where every twiddle factor is 1, -1, i or -i). There the filter
// switched off returns the luma as it is, and HighPass with the whole frame
// in its band is an integer division.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "host/filter_api.h"

namespace testkit::exact_frames {

inline int16_t Nearest(long double value) { return static_cast<int16_t>(std::lround(value)); }

// BT.601 at full range: luma v * 4096 / maximum, chroma1 (B - Y) / 1.772
// and chroma2 (R - Y) / 1.402 on the same scale.
inline YcPixel HostPixelOfRgb(int red, int green, int blue, int maximum) {
    const long double luma = 0.299L * red + 0.587L * green + 0.114L * blue;
    const long double scale = 4096.0L / maximum;
    return YcPixel{Nearest(luma * scale), Nearest((blue - luma) / 1.772L * scale),
                   Nearest((red - luma) / 1.402L * scale)};
}

// The way back, before rounding and clamping: red, green, blue.
struct RgbValues {
    long double red, green, blue;
};

inline RgbValues RgbOfHostPixel(const YcPixel& pixel, int maximum) {
    const long double red = pixel.luma + 1.402L * pixel.chroma2;
    const long double blue = pixel.luma + 1.772L * pixel.chroma1;
    const long double green = (pixel.luma - 0.299L * red - 0.114L * blue) / 0.587L;
    const long double scale = maximum / 4096.0L;
    return RgbValues{red * scale, green * scale, blue * scale};
}

// A plane's luma sample of `bits` bits: limited range puts black at
// 16 * 2^(bits - 8) and white 219 * 2^(bits - 8) above it, full range spans
// 0..2^bits - 1; both map onto 0..4096.
struct Plane {
    int bits;
    bool fullRange;
    long double Black() const { return fullRange ? 0.0L : 16.0L * (1 << (bits - 8)); }
    long double Span() const { return fullRange ? (1 << bits) - 1.0L : 219.0L * (1 << (bits - 8)); }
    int Maximum() const { return (1 << bits) - 1; }
};

inline int16_t HostLumaOfPlane(int sample, const Plane& plane) {
    return Nearest((sample - plane.Black()) * 4096.0L / plane.Span());
}

// Before rounding and clamping.
inline long double PlaneValueOfHostLuma(int luma, const Plane& plane) {
    return luma * plane.Span() / 4096.0L + plane.Black();
}

// Whether `actual` is `value` rounded to nearest and clamped to
// 0..maximum. A value a hair from a half may land on either side: the
// product computes in double, in its own order.
inline bool StoresAs(int actual, long double value, int maximum) {
    const auto stored = [maximum](long double v) {
        return static_cast<int>(std::clamp<long double>(std::round(v), 0, maximum));
    };
    constexpr long double kHair = 1e-9L;
    return actual == stored(value) || actual == stored(value - kHair) ||
           actual == stored(value + kHair);
}

// HighPass with every coefficient in the band, on a frame of N pixels the
// transforms return exactly: the real parts are N times the luma, the
// stretch runs from min(N, smallest) to max(0, largest), and every luma is
// 0 where those meet.
inline std::vector<int32_t> HighPassOfWholeFrame(const std::vector<int32_t>& luma) {
    const auto pixels = static_cast<int64_t>(luma.size());
    const auto [lowest, highest] = std::minmax_element(luma.begin(), luma.end());
    const int64_t low = std::min(pixels, pixels * *lowest);
    const int64_t high = std::max<int64_t>(0, pixels * *highest);
    std::vector<int32_t> out;
    for (const int32_t value : luma) {
        out.push_back(
            high == low ? 0 : static_cast<int32_t>(4096 * (pixels * value - low) / (high - low)));
    }
    return out;
}

}  // namespace testkit::exact_frames
