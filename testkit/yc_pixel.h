// SPDX-License-Identifier: GPL-2.0-or-later
// Pixels compared as a whole and printed by GoogleTest as three samples.
// YcPixel is the host interface's C struct, in the global namespace, so
// these are too: argument-dependent lookup finds them there.
#pragma once

#include <ostream>

#include "host/filter_api.h"

inline bool operator==(const YcPixel& a, const YcPixel& b) {
    return a.luma == b.luma && a.chroma1 == b.chroma1 && a.chroma2 == b.chroma2;
}

inline std::ostream& operator<<(std::ostream& out, const YcPixel& pixel) {
    return out << "(" << pixel.luma << ", " << pixel.chroma1 << ", " << pixel.chroma2 << ")";
}

inline void PrintTo(const YcPixel& pixel, std::ostream* out) { *out << pixel; }
