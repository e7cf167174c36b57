// SPDX-License-Identifier: GPL-2.0-or-later
#include "bench/report.h"

#include <cstdio>

namespace bench {

// Prints the ratio table, the header first and then one row per call, with a verdict only for
// sizes listed in kTargetSizes.
bool IsTargetSize(FrameSize size) {
    for (const FrameSize target : kTargetSizes) {
        if (target.width == size.width && target.height == size.height) return true;
    }
    return false;
}

void PrintRatioHeader(const char* title) {
    std::printf("\n%s (medians; ratio: median of interleaved pairs)\n", title);
    std::printf("%-10s %-18s %10s %10s %7s %7s %9s %6s\n", "size", "mode", "module ms", "bare ms",
                "ratio", "target", "ns/pixel", "pairs");
}

void PrintRatioRow(FrameSize size, const Mode& mode, const Timing& timing) {
    const double pixels = double(size.width) * size.height;
    // A ratio equal to the target still counts as met.
    const char* verdict = !IsTargetSize(size) ? "" : timing.ratio <= mode.target ? "met" : "MISSED";
    // Milliseconds times 1e6 are nanoseconds: 2 ms at 720x480 is 2,000,000 / 345,600, about 5.79
    // per pixel. The column widths must match those in PrintRatioHeader.
    std::printf("%-10s %-18s %10.3f %10.3f %7.3f %7.2f %9.2f %6zu %s\n", SizeName(size).c_str(),
                mode.name, timing.moduleMs, timing.bareMs, timing.ratio, mode.target,
                timing.moduleMs * 1e6 / pixels, timing.pairs, verdict);
}

}  // namespace bench
