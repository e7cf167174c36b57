// SPDX-License-Identifier: GPL-2.0-or-later
// Frame times of the module and of the bare work, taken in adjacent pairs
// whose order alternates: a shared machine's drifting speed and the cache
// state one leaves for the other fall on both alike, and the median of the
// per-pair ratios ignores the pairs a burst of other load hit.
#pragma once

#include <cstddef>
#include <vector>

#include "bench/frame_case.h"

namespace bench {

class PairedTimes {
public:
    // Times one module frame and one bare frame. Returns false, recording
    // nothing, when the module refused the frame.
    bool TimeOnePair(FrameCase& frameCase);

    std::size_t Pairs() const { return module_.size(); }
    double LastModuleMilliseconds() const { return module_.back(); }
    double ModuleMedian() const;
    double BareMedian() const;
    double Ratio() const;  // median of module / bare over the pairs

private:
    std::vector<double> module_;
    std::vector<double> bare_;
};

}  // namespace bench
