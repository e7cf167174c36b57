// SPDX-License-Identifier: GPL-2.0-or-later
#include "frame_fill.h"

namespace tests {

// Prepares frames for the tests and checks their padding afterwards. FillFrame marks the padding
// with kSentinel, which PaddingUntouched later looks for in the target, so the fill has to come
// before the module runs.
void FillFrame(testkit::HostFrame& frame, const std::vector<int32_t>& luma) {
    for (int32_t row = 0; row < frame.height(); ++row) {
        for (int32_t column = 0; column < frame.pitch(); ++column) {
            if (column >= frame.width()) {
                frame.source(row, column) = kSentinel;
                frame.target(row, column) = kSentinel;
                continue;
            }
            // Counts picture pixels only, without padding, to match luma. Index 10 gets the
            // colours 110 and -370.
            const int32_t index = row * frame.width() + column;
            frame.source(row, column) =
                YcPixel{static_cast<int16_t>(luma[index]), static_cast<int16_t>(100 + index),
                        static_cast<int16_t>(-300 - 7 * index)};
            frame.target(row, column) = YcPixel{-1, -1, -1};
        }
    }
}

std::vector<int32_t> RandomLuma(int32_t width, int32_t height, std::mt19937& random, int32_t lowest,
                                int32_t highest) {
    std::uniform_int_distribution<int32_t> sample(lowest, highest);
    // Widened before multiplying, so the product is not computed in 32-bit int where std::size_t
    // is wider.
    std::vector<int32_t> luma(static_cast<std::size_t>(width) * height);
    for (int32_t& value : luma) value = sample(random);
    return luma;
}

// Looks at the target only; with pitch equal to width there is no padding and the result is true.
bool PaddingUntouched(testkit::HostFrame& frame) {
    for (int32_t row = 0; row < frame.height(); ++row) {
        for (int32_t column = frame.width(); column < frame.pitch(); ++column) {
            if (!(frame.target(row, column) == kSentinel)) return false;
        }
    }
    return true;
}

}  // namespace tests
