// The module as the tests' host sees it, loaded once per test process.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "hostkit/filter_module.h"
#include "hostkit/host_frame.h"
#include "reference.h"

namespace testing_host {

// The module's file: FFT_MODULE in the environment, else the one just built.
std::string ModulePath();
hostkit::FilterModule& Module();
FilterTable& Table();

// The setting values a host holds, attached to the table while they live:
// the table's defaults, or the given settings.
class AttachedValues : public hostkit::HostSettings {
public:
    AttachedValues();
    explicit AttachedValues(const reference::Settings& settings);
    AttachedValues(const AttachedValues&) = delete;
    AttachedValues& operator=(const AttachedValues&) = delete;
};

// The band of `band` with the switches of a combination number: bit 0
// spectrum, bit 1 LowPass, bit 2 HighPass, bit 3 colour.
reference::Settings WithSwitches(reference::Settings band, int combination);

// Fills luma from `luma` (row-major, width x height), colour with a
// pattern, and the padding columns of both buffers with a sentinel.
void FillFrame(hostkit::HostFrame& frame, const std::vector<int32_t>& luma);

std::vector<int32_t> RandomLuma(int32_t width, int32_t height, std::mt19937& random,
                                int32_t lowest = -200, int32_t highest = 4400);

// Every padding column of the target still holds the sentinel.
bool PaddingUntouched(hostkit::HostFrame& frame);

inline constexpr YcPixel kSentinel{0x1234, -0x2345, 0x3456};

}  // namespace testing_host
