// SPDX-License-Identifier: GPL-2.0-or-later
// The two callbacks the filter table hands to the host, on the module's one
// work area.
#include "filter/process_frame.h"

#include <span>
#include <utility>

#include "filter/filter_core.h"

namespace filter {
namespace {

// The one work area of the exported callbacks (calls never overlap).
WorkArea workArea;

bool HostRecordsUsable(const FilterTable* table, const FrameInfo* frame) {
    return table != nullptr && frame != nullptr && table->rangeValues != nullptr &&
           table->switchValues != nullptr && frame->sourcePixels != nullptr &&
           frame->targetPixels != nullptr;
}

}  // namespace
}  // namespace filter

extern "C" int32_t FILTER_CALL ProcessFrame(FilterTable* table, FrameInfo* frame) {
    using namespace filter;
    if (!HostRecordsUsable(table, frame)) {
        return 0;
    }
    const FrameView view{frame->sourcePixels, frame->targetPixels, frame->frameWidth,
                         frame->frameHeight, frame->rowPitch};
    // The host's values are read once, here.
    const ModuleSettings settings =
        DecodeSettings(std::span<const int32_t, RANGE_COUNT>(table->rangeValues, RANGE_COUNT),
                       std::span<const int32_t, SWITCH_COUNT>(table->switchValues, SWITCH_COUNT));
    if (FilterFrame(workArea, view, settings) == FrameStatus::kRefused) {
        return 0;
    }
    std::swap(frame->sourcePixels, frame->targetPixels);  // the result is handed back
    return 1;
}

extern "C" int32_t FILTER_CALL ShutdownFilter(void) {
    filter::ReleaseBuffers(filter::workArea);
    return 1;
}
