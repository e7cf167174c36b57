// SPDX-License-Identifier: GPL-2.0-or-later
#include "core_frames.h"

#include <cmath>

namespace tests {

// Smooth field stays within 848..3248, and the squares and grain add at most 460 either way, so
// samples run from 388 to 3708. The generator is drawn from once per pixel in row order, so one
// seed gives one picture, and a second call on the same generator gives other grain.
std::vector<int32_t> PictureLuma(int32_t width, int32_t height, std::mt19937& random) {
    std::uniform_int_distribution<int32_t> grain(-60, 60);
    std::vector<int32_t> luma(std::size_t(width) * height);
    for (int32_t r = 0; r < height; ++r) {
        for (int32_t c = 0; c < width; ++c) {
            const double smooth = 2048 + 1200 * std::sin(0.05 * c + 0.3) * std::cos(0.07 * r);
            // Integer division makes squares 13 columns wide and 9 rows high: at row 0, column 12
            // gives 0 and adds 400, column 13 gives 1 and subtracts 400.
            const bool square = (r / 9 + c / 13) % 2 == 0;
            luma[std::size_t(r) * width + c] =
                static_cast<int32_t>(smooth) + (square ? 400 : -400) + grain(random);
        }
    }
    return luma;
}

filter::FrameStatus RunCore(filter::FilterInstance& instance, testkit::HostFrame& frame,
                            const filter::AdapterSettings& settings, int32_t threads) {
    const filter::FrameView view{frame.sourceBuffer().data(), frame.targetBuffer().data(),
                                 frame.width(), frame.height(), frame.pitch()};
    return instance.Filter(view, settings, threads);
}

// Walks the width, not the pitch, so padding is left out and the index is r * width + c whatever
// the frame's pitch.
std::vector<int16_t> TargetLuma(testkit::HostFrame& frame) {
    std::vector<int16_t> luma;
    for (int32_t r = 0; r < frame.height(); ++r)
        for (int32_t c = 0; c < frame.width(); ++c) luma.push_back(frame.target(r, c).luma);
    return luma;
}

std::vector<int16_t> SourceLuma(testkit::HostFrame& frame) {
    std::vector<int16_t> luma;
    for (int32_t r = 0; r < frame.height(); ++r)
        for (int32_t c = 0; c < frame.width(); ++c) luma.push_back(frame.source(r, c).luma);
    return luma;
}

bool ColourAndPaddingAsTheModules(testkit::HostFrame& frame, const filter::FilterMode& mode) {
    for (int32_t r = 0; r < frame.height(); ++r) {
        for (int32_t c = 0; c < frame.pitch(); ++c) {
            const YcPixel& out = frame.target(r, c);
            if (c >= frame.width()) {
                if (mode.spectrum ? !(out == YcPixel{0, 0, 0}) : !(out == kSentinel)) return false;
                continue;
            }
            const YcPixel& in = frame.source(r, c);
            // The spectrum overrides keepColour: with both set, chroma must still be 0. Luma is
            // not looked at here.
            const bool kept = mode.keepColour && !mode.spectrum;
            if (out.chroma1 != (kept ? in.chroma1 : 0) || out.chroma2 != (kept ? in.chroma2 : 0)) {
                return false;
            }
        }
    }
    return true;
}

}  // namespace tests
