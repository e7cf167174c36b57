// SPDX-License-Identifier: GPL-2.0-or-later
// The filter's description record and the module's only export.
#include "filter_api.h"

#include "filter/process_frame.h"

namespace {

// Texts are raw code page 932 bytes, never converted. A hex escape runs on
// over every hex digit after it, so literals are split where ASCII follows.
constexpr char kName[] = "FFT";
constexpr char kInformation[] =
    "\x82\xE0\x82\xC1\x82\xC6"
    "FFT"
    "\x82\xB7\x82\xE9\x81\x49";
constexpr char kSpectrumName[] = "\x83\x58\x83\x79\x83\x4E\x83\x67\x83\x8B\x95\x5C\x8E\xA6";
constexpr char kColourName[] = "\x90\x46\x82\xCC\x95\x5C\x8E\xA6";

constexpr const char* kRangeNames[RANGE_COUNT] = {"x", "y", "width", "heigth"};
constexpr int32_t kRangeDefaults[RANGE_COUNT] = {50, 50, 50, 50};
constexpr int32_t kRangeMinimums[RANGE_COUNT] = {0, 0, 0, 0};
constexpr int32_t kRangeMaximums[RANGE_COUNT] = {720, 480, 360, 240};

constexpr const char* kSwitchNames[SWITCH_COUNT] = {kSpectrumName, "LowPass", "HighPass",
                                                    kColourName};
constexpr int32_t kSwitchDefaults[SWITCH_COUNT] = {0, 0, 0, 1};

constexpr FilterTable MakeFilterTable() {
    FilterTable table{};
    table.flags = FILTER_TABLE_FLAGS;
    table.name = kName;
    table.rangeCount = RANGE_COUNT;
    table.rangeNames = kRangeNames;
    table.rangeDefaults = kRangeDefaults;
    table.rangeMinimums = kRangeMinimums;
    table.rangeMaximums = kRangeMaximums;
    table.switchCount = SWITCH_COUNT;
    table.switchNames = kSwitchNames;
    table.switchDefaults = kSwitchDefaults;
    table.processFrame = ProcessFrame;
    table.shutdown = ShutdownFilter;
    table.information = kInformation;
    return table;
}

// Writable on purpose: the host stores its two value pointers into it.
// Filled in at compile time, so loading the module runs no code of its own.
constinit FilterTable filterTable = MakeFilterTable();

}  // namespace

extern "C" FILTER_EXPORT FilterTable* FILTER_CALL GetFilterTable(void) { return &filterTable; }

#if defined(_WIN32)
#include <windows.h>

// Reports success for every reason (see filter_api.h on the lifecycle).
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
#endif
