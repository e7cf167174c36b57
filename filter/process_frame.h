// SPDX-License-Identifier: GPL-2.0-or-later
// The two callbacks the filter table hands to the host; what each may
// rely on is in host/filter_api.h.
#pragma once

#include "host/filter_api.h"

extern "C" {
// Filters one frame, or paints its spectrum, and hands the result back.
int32_t FILTER_CALL ProcessFrame(FilterTable* table, FrameInfo* frame);

// Releases the work buffers.
int32_t FILTER_CALL ShutdownFilter(void);
}
