// SPDX-License-Identifier: GPL-2.0-or-later
// The records the host and the filter exchange, and the calling convention.
// This header is plain C so that a host written in C can include it as is.
//
// Who owns what, and for how long:
// - Loading and unloading the module do no work of their own. The table
//   GetFilterTable returns is the module's static data, alive while the
//   module is loaded; the module never writes it.
// - The host owns the two arrays of setting values whose addresses it
//   stores into the table; they must stay valid while frames are processed.
//   ProcessFrame reads them afresh on every call and never writes them.
// - The host owns the FrameInfo and both pixel buffers; the module keeps no
//   pointer to them after a call. ProcessFrame reads the source, writes the
//   target (which may be the same buffer) and, returning 1, exchanges the
//   two pointers so that sourcePixels names the result; returning 0, it has
//   written and exchanged nothing.
// - The module owns its work buffers from the first frame until the frame
//   size changes or ShutdownFilter releases them; unloading releases
//   nothing. A frame after ShutdownFilter allocates afresh.
// - Calls never overlap: they share the module's one work area, so the host
//   makes one call at a time. The module starts no thread and takes no lock.
#ifndef FFT_FILTER_API_H
#define FFT_FILTER_API_H

#include <stdint.h>

#if defined(_WIN32) && defined(__i386__)
// Hosts push the arguments and clear them again (cdecl). A host built by
// another compiler may call with the stack aligned to 4 bytes only, so the
// entry points realign it before any SSE2 spill can touch it.
#define FILTER_CALL __attribute__((cdecl, force_align_arg_pointer))
#else
// x86-64 and the other targets have a single convention; naming cdecl there
// only draws a warning.
#define FILTER_CALL
#endif

#if defined(_WIN32)
#define FILTER_EXPORT __declspec(dllexport)
#else
#define FILTER_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

// One pixel of a host frame: three signed 16-bit samples. The luma scale
// tops out at 4096; the colour samples are only copied or cleared.
typedef struct YcPixel {
    int16_t luma;
    int16_t chroma1;
    int16_t chroma2;
} YcPixel;

// The host's per-frame record. The module reads words 1 to 5 and writes
// only words 1 and 2 (it exchanges them to hand the result back).
typedef struct FrameInfo {
    uint32_t hostWord0;
    YcPixel* sourcePixels;
    YcPixel* targetPixels;
    int32_t frameWidth;
    int32_t frameHeight;
    int32_t rowPitch;
} FrameInfo;

struct FilterTable;
typedef int32_t(FILTER_CALL* ProcessFrameCallback)(struct FilterTable* table, FrameInfo* frame);
typedef int32_t(FILTER_CALL* ShutdownCallback)(void);

// The filter's description, 35 words in the 32-bit host. Words named
// hostWordN belong to the host; the module leaves them 0 and never reads
// them. The host stores rangeValues and switchValues; nothing else changes.
typedef struct FilterTable {
    uint32_t flags;
    uint32_t hostWord1;
    uint32_t hostWord2;
    const char* name;
    int32_t rangeCount;
    const char* const* rangeNames;
    const int32_t* rangeDefaults;
    const int32_t* rangeMinimums;
    const int32_t* rangeMaximums;
    int32_t switchCount;
    const char* const* switchNames;
    const int32_t* switchDefaults;
    ProcessFrameCallback processFrame;
    uint32_t hostWord13;
    ShutdownCallback shutdown;
    uint32_t hostWord15;
    uint32_t hostWord16;
    int32_t* rangeValues;
    int32_t* switchValues;
    uint32_t hostWord19;
    uint32_t hostWord20;
    const char* information;
    uint32_t hostWords22to34[13];
} FilterTable;

typedef FilterTable*(FILTER_CALL* GetFilterTableFunction)(void);

// The module's one export: the address of its table, the same on every call.
FILTER_EXPORT FilterTable* FILTER_CALL GetFilterTable(void);

#ifdef __cplusplus
}
#endif

// Setting indices, the order of the table's arrays and of the host's values.
enum { RANGE_X = 0, RANGE_Y = 1, RANGE_WIDTH = 2, RANGE_HEIGTH = 3, RANGE_COUNT = 4 };
enum {
    SWITCH_SPECTRUM = 0,
    SWITCH_LOWPASS = 1,
    SWITCH_HIGHPASS = 2,
    SWITCH_COLOUR = 3,
    SWITCH_COUNT = 4
};

#define FILTER_TABLE_FLAGS 0x00040000u

#if UINTPTR_MAX == 0xFFFFFFFFu
// The 32-bit host reads these records at fixed byte offsets.
#ifdef __cplusplus
#define FILTER_STATIC_ASSERT static_assert
#else
#define FILTER_STATIC_ASSERT _Static_assert
#endif
#include <stddef.h>
FILTER_STATIC_ASSERT(sizeof(YcPixel) == 6, "YcPixel is 6 bytes");
FILTER_STATIC_ASSERT(offsetof(FrameInfo, sourcePixels) == 4, "FrameInfo word 1");
FILTER_STATIC_ASSERT(offsetof(FrameInfo, targetPixels) == 8, "FrameInfo word 2");
FILTER_STATIC_ASSERT(offsetof(FrameInfo, frameWidth) == 12, "FrameInfo word 3");
FILTER_STATIC_ASSERT(offsetof(FrameInfo, frameHeight) == 16, "FrameInfo word 4");
FILTER_STATIC_ASSERT(offsetof(FrameInfo, rowPitch) == 20, "FrameInfo word 5");
FILTER_STATIC_ASSERT(sizeof(FilterTable) == 140, "FilterTable is 35 words");
FILTER_STATIC_ASSERT(offsetof(FilterTable, flags) == 0, "word 0");
FILTER_STATIC_ASSERT(offsetof(FilterTable, hostWord1) == 4, "word 1");
FILTER_STATIC_ASSERT(offsetof(FilterTable, hostWord2) == 8, "word 2");
FILTER_STATIC_ASSERT(offsetof(FilterTable, name) == 12, "word 3");
FILTER_STATIC_ASSERT(offsetof(FilterTable, rangeCount) == 16, "word 4");
FILTER_STATIC_ASSERT(offsetof(FilterTable, rangeNames) == 20, "word 5");
FILTER_STATIC_ASSERT(offsetof(FilterTable, rangeDefaults) == 24, "word 6");
FILTER_STATIC_ASSERT(offsetof(FilterTable, rangeMinimums) == 28, "word 7");
FILTER_STATIC_ASSERT(offsetof(FilterTable, rangeMaximums) == 32, "word 8");
FILTER_STATIC_ASSERT(offsetof(FilterTable, switchCount) == 36, "word 9");
FILTER_STATIC_ASSERT(offsetof(FilterTable, switchNames) == 40, "word 10");
FILTER_STATIC_ASSERT(offsetof(FilterTable, switchDefaults) == 44, "word 11");
FILTER_STATIC_ASSERT(offsetof(FilterTable, processFrame) == 48, "word 12");
FILTER_STATIC_ASSERT(offsetof(FilterTable, hostWord13) == 52, "word 13");
FILTER_STATIC_ASSERT(offsetof(FilterTable, shutdown) == 56, "word 14");
FILTER_STATIC_ASSERT(offsetof(FilterTable, hostWord15) == 60, "word 15");
FILTER_STATIC_ASSERT(offsetof(FilterTable, hostWord16) == 64, "word 16");
FILTER_STATIC_ASSERT(offsetof(FilterTable, rangeValues) == 68, "word 17");
FILTER_STATIC_ASSERT(offsetof(FilterTable, switchValues) == 72, "word 18");
FILTER_STATIC_ASSERT(offsetof(FilterTable, hostWord19) == 76, "word 19");
FILTER_STATIC_ASSERT(offsetof(FilterTable, hostWord20) == 80, "word 20");
FILTER_STATIC_ASSERT(offsetof(FilterTable, information) == 84, "word 21");
FILTER_STATIC_ASSERT(offsetof(FilterTable, hostWords22to34) == 88, "words 22 to 34");
#endif

#endif
