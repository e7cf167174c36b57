// SPDX-License-Identifier: GPL-2.0-or-later
// One filter instance with a work area of its own, for hosts that run
// several at once. Instances share nothing but FFTW's planner, which such
// a host makes thread-safe once with fftw_make_planner_thread_safe().
// One instance filters one frame at a time.
#pragma once

#include "filter/filter_core.h"

namespace filter {

class FilterInstance {
public:
    FilterInstance() = default;
    ~FilterInstance() { ReleaseBuffers(area_); }
    FilterInstance(const FilterInstance&) = delete;
    FilterInstance& operator=(const FilterInstance&) = delete;

    FrameStatus Filter(const FrameView& frame, const FilterSettings& settings) {
        return FilterFrame(area_, frame, settings);
    }

    // Gives the work buffers back; the next frame allocates afresh.
    void Release() { ReleaseBuffers(area_); }

private:
    WorkArea area_;
};

}  // namespace filter
