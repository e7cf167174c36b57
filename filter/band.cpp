// SPDX-License-Identifier: GPL-2.0-or-later
#include "filter/band.h"

#include <algorithm>

#include "host/filter_api.h"

namespace filter {

namespace {

// Unsigned arithmetic wraps by definition; the conversion back is modular.
int32_t WrappingAdd(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

int32_t WrappingSubtract(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

void ZeroCoefficients(std::span<fftw_complex> coefficients) {
    for (fftw_complex& value : coefficients) {
        value[0] = 0.0;
        value[1] = 0.0;
    }
}

// Needs 0 <= first <= end <= width: a negative length would turn into a huge size_t. The row is
// widened before multiplying, so the offset isn't computed in 32 bits.
std::span<fftw_complex> RowPart(std::span<fftw_complex> spectrum, int32_t width, int32_t row,
                                int32_t first, int32_t end) {
    return spectrum.subspan(static_cast<std::size_t>(row) * static_cast<std::size_t>(width) +
                                static_cast<std::size_t>(first),
                            static_cast<std::size_t>(end - first));
}

}  // namespace

// The right and bottom bounds are exclusive: x = 10 with half-width 3 covers columns 7 to 12, and
// a half-size of 0 gives an empty band. A sum that wraps can put right below left, which also
// counts as empty.
BandRect BandFromCentre(int32_t x, int32_t y, int32_t halfWidth, int32_t halfHeight) {
    return BandRect{WrappingSubtract(x, halfWidth), WrappingSubtract(y, halfHeight),
                    WrappingAdd(x, halfWidth), WrappingAdd(y, halfHeight)};
}

BandRect DeriveBand(const int32_t* rangeValues) {
    return BandFromCentre(rangeValues[RANGE_X], rangeValues[RANGE_Y], rangeValues[RANGE_WIDTH],
                          rangeValues[RANGE_HEIGTH]);
}

// A band wholly outside collapses to an empty one: at width 100, columns 120..140 become 100..100.
// Bounds in reverse order never become a non-empty band.
BandRect ClampBand(BandRect band, int32_t width, int32_t height) {
    return BandRect{std::clamp(band.left, 0, width), std::clamp(band.top, 0, height),
                    std::clamp(band.right, 0, width), std::clamp(band.bottom, 0, height)};
}

// Expects a band already cut to the frame. Calling it once per band would keep their intersection,
// not their union.
void KeepOnlyBand(std::span<fftw_complex> spectrum, int32_t width, int32_t height, BandRect band) {
    // Handled first because reversed bounds would make the pieces below overlap or miss rows.
    if (band.Empty()) {
        ZeroCoefficients(spectrum);
        return;
    }
    ZeroCoefficients(spectrum.first(static_cast<std::size_t>(band.top) * width));
    for (int32_t row = band.top; row < band.bottom; ++row) {
        ZeroCoefficients(RowPart(spectrum, width, row, 0, band.left));
        ZeroCoefficients(RowPart(spectrum, width, row, band.right, width));
    }
    ZeroCoefficients(spectrum.subspan(static_cast<std::size_t>(band.bottom) * width,
                                      static_cast<std::size_t>(height - band.bottom) * width));
}

// Takes no height, so the band must already be cut to the frame. Overlapping bands can be removed
// one after another, since zeroing twice changes nothing.
void RemoveBand(std::span<fftw_complex> spectrum, int32_t width, BandRect band) {
    if (band.Empty()) {
        return;
    }
    for (int32_t row = band.top; row < band.bottom; ++row) {
        ZeroCoefficients(RowPart(spectrum, width, row, band.left, band.right));
    }
}

}  // namespace filter
