// SPDX-License-Identifier: GPL-2.0-or-later
// The ratio table both benchmark hosts print.
#pragma once

#include <cstddef>

#include "bench/bench_cases.h"

namespace bench {

struct Timing {
    double moduleMs;  // median per frame
    double bareMs;    // median per frame
    double ratio;     // median of the interleaved pairs' ratios
    std::size_t pairs;
};

bool IsTargetSize(FrameSize size);
void PrintRatioHeader(const char* title);
// The verdict against the mode's target is printed at the target sizes.
void PrintRatioRow(FrameSize size, const Mode& mode, const Timing& timing);

}  // namespace bench
