// SPDX-License-Identifier: GPL-2.0-or-later
// The rectangle of spectrum coefficients that the range settings select,
// and the two masks that remove it or everything outside it.
#pragma once

#include <cstdint>
#include <span>

#include <fftw3.h>

namespace filter {

// Half-open on both axes: (r, c) is inside when left <= c < right and
// top <= r < bottom. Coordinates are those of the unshifted spectrum, and
// the band is deliberately not mirrored into the negative frequencies.
struct BandRect {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;

    bool Empty() const { return left >= right || top >= bottom; }
    bool operator==(const BandRect&) const = default;
};

// centre +- half-size, wrapping as 32-bit integers do: the host may hand
// over any int32, and the adapters keep its band's arithmetic.
BandRect BandFromCentre(int32_t x, int32_t y, int32_t halfWidth, int32_t halfHeight);

// The band of the host's range values x, y, width, heigth.
BandRect DeriveBand(const int32_t* rangeValues);

// Cuts every bound to 0..width or 0..height.
BandRect ClampBand(BandRect band, int32_t width, int32_t height);

// Zeroes every coefficient outside the band.
void KeepOnlyBand(std::span<fftw_complex> spectrum, int32_t width, int32_t height, BandRect band);

// Zeroes every coefficient inside the band.
void RemoveBand(std::span<fftw_complex> spectrum, int32_t width, BandRect band);

}  // namespace filter
