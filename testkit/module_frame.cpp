// SPDX-License-Identifier: GPL-2.0-or-later
#include "testkit/module_frame.h"

#include <stdexcept>

namespace testkit {

// Rebuilds the frame record from the frame's own buffers, then calls the module with it and checks
// what the module did to the record.
FrameInfo& ModuleFrame::FreshRecord() {
    record_.sourcePixels = sourceBuffer().data();
    record_.targetPixels = targetBuffer().data();
    record_.frameWidth = width();
    record_.frameHeight = height();
    record_.rowPitch = pitch();
    return record_;
}

int32_t ModuleFrame::Process(FilterTable& table) {
    const int32_t result = table.processFrame(&table, &FreshRecord());
    // A result of 1 obliges the module to have swapped both pointers; other results go back
    // unchecked.
    if (result == 1 && (record_.sourcePixels != targetBuffer().data() ||
                        record_.targetPixels != sourceBuffer().data())) {
        throw std::logic_error("ProcessFrame returned 1 without exchanging the buffers");
    }
    return result;
}

}  // namespace testkit
