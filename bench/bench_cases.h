// SPDX-License-Identifier: GPL-2.0-or-later
// What the benchmarks time: the module's modes, the frame sizes, and the
// targets the module's frame time is held to beside the bare work.
#pragma once

#include <cstdint>
#include <string>

namespace bench {

// The least a frame of a mode costs any implementation of the filter: the
// luma load, and the transforms the mode needs.
enum class BareKind { LoadAndBothTransforms, LoadAndForwardTransform };

struct Mode {
    const char* name;
    bool spectrum;
    bool lowPass;
    bool highPass;
    BareKind bare;
    double target;  // largest allowed ratio of ProcessFrame to the bare work
};

inline constexpr Mode kModes[] = {
    {"filtered", false, false, false, BareKind::LoadAndBothTransforms, 1.05},
    {"filtered_lowpass", false, true, false, BareKind::LoadAndBothTransforms, 1.05},
    {"filtered_highpass", false, false, true, BareKind::LoadAndBothTransforms, 1.05},
    {"spectrum", true, false, false, BareKind::LoadAndForwardTransform, 1.25},
    {"spectrum_lowpass", true, true, false, BareKind::LoadAndForwardTransform, 1.25},
    {"spectrum_highpass", true, false, true, BareKind::LoadAndForwardTransform, 1.25},
};

struct FrameSize {
    int32_t width;
    int32_t height;
};

// The sizes the targets are set for.
inline constexpr FrameSize kTargetSizes[] = {{720, 480}, {1280, 720}};
// The sizes of the growth table, smallest to largest.
inline constexpr FrameSize kGrowthSizes[] = {{256, 256}, {512, 512},  {640, 480},
                                             {720, 480}, {1280, 720}, {1920, 1080}};

// The sizes at which the LowPass frame is held to Debian's shared libfftw3:
// at most these fractions of that library's bare transform pair, and of the
// module on that library (0: no limit).
inline constexpr FrameSize kComparisonSizes[] = {{720, 480}, {1280, 720}, {1920, 1080}};
inline double ComparisonLimitToSharedBare(FrameSize size) {
    if (size.width == 1280 && size.height == 720) return 0.75;
    if (size.width == 1920 && size.height == 1080) return 0.85;
    return 0;
}
inline double ComparisonLimitToSharedModule(FrameSize size) {
    return size.width == 720 && size.height == 480 ? 1.10 : 0;
}

inline std::string SizeName(FrameSize size) {
    return std::to_string(size.width) + "x" + std::to_string(size.height);
}

}  // namespace bench
