// The two callbacks the filter table hands to the host.
#pragma once

#include "host/filter_api.h"

extern "C" {
// Filters one frame, or paints its spectrum, into the target buffer and
// exchanges the frame's two pixel pointers. Returns 1 when it did both, 0
// when it refused the frame and touched neither pixel buffer.
int32_t FILTER_CALL ProcessFrame(FilterTable* table, FrameInfo* frame);

// Releases the work buffers; the next frame allocates afresh.
int32_t FILTER_CALL ShutdownFilter(void);
}
