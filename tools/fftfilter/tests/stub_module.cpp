// A filter module of other settings, for the host side of the tool: its
// table names other ranges and switches, and ProcessFrame copies the frame,
// copies it slowly (FFT_STUB=slow, 30 ms a frame, time to interrupt a run)
// or refuses it (FFT_STUB=refuse).
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "host/filter_api.h"

namespace {

constexpr const char* kRangeNames[RANGE_COUNT] = {"u", "v", "spread", "rise"};
constexpr int32_t kRangeDefaults[RANGE_COUNT] = {1, -2, 3, 4};
constexpr int32_t kRangeMinimums[RANGE_COUNT] = {-5, -6, -7, -8};
constexpr int32_t kRangeMaximums[RANGE_COUNT] = {5, 6, 7, 8};
// "表示" and "色" in code page 932.
constexpr const char* kSwitchNames[SWITCH_COUNT] = {"\x95\x5C\x8E\xA6", "Low", "High", "\x90\x46"};
constexpr int32_t kSwitchDefaults[SWITCH_COUNT] = {1, 0, 0, 0};

std::string Behaviour() {
    const char* value = std::getenv("FFT_STUB");
    return value != nullptr ? value : "";
}

int32_t FILTER_CALL CopyFrame(FilterTable*, FrameInfo* frame) {
    const std::string behaviour = Behaviour();
    if (behaviour == "refuse") {
        return 0;
    }
    if (behaviour == "slow") {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    for (int32_t row = 0; row < frame->frameHeight; ++row) {
        const std::size_t start = static_cast<std::size_t>(row) * frame->rowPitch;
        std::memcpy(frame->targetPixels + start, frame->sourcePixels + start,
                    static_cast<std::size_t>(frame->frameWidth) * sizeof(YcPixel));
    }
    YcPixel* const source = frame->sourcePixels;
    frame->sourcePixels = frame->targetPixels;
    frame->targetPixels = source;
    return 1;
}

int32_t FILTER_CALL Shutdown() { return 1; }

FilterTable MakeTable() {
    FilterTable table{};
    table.name = "Stub";
    table.information = "\x83\x65\x83\x58\x83\x67";  // "テスト"
    table.rangeCount = RANGE_COUNT;
    table.rangeNames = kRangeNames;
    table.rangeDefaults = kRangeDefaults;
    table.rangeMinimums = kRangeMinimums;
    table.rangeMaximums = kRangeMaximums;
    table.switchCount = SWITCH_COUNT;
    table.switchNames = kSwitchNames;
    table.switchDefaults = kSwitchDefaults;
    table.processFrame = CopyFrame;
    table.shutdown = Shutdown;
    return table;
}

FilterTable stubTable = MakeTable();

}  // namespace

extern "C" FILTER_EXPORT FilterTable* FILTER_CALL GetFilterTable(void) { return &stubTable; }
