// SPDX-License-Identifier: GPL-2.0-or-later
// A host frame handed to the module as the host hands it: the frame record
// filled from the frame and passed to ProcessFrame through the table.
#pragma once

#include <cstdint>

#include "host/filter_api.h"
#include "testkit/host_frame.h"

namespace testkit {

class ModuleFrame : public HostFrame {
public:
    using HostFrame::HostFrame;

    // Calls ProcessFrame through the table. The record is filled afresh on
    // every call, so source() and target() keep naming the input and the
    // result whatever the module exchanged.
    int32_t Process(FilterTable& table);

    // The record as Process hands it over, for callers that make the call
    // their own way.
    FrameInfo& FreshRecord();

    FrameInfo& record() { return record_; }

private:
    FrameInfo record_{};
};

}  // namespace testkit
