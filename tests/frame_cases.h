// SPDX-License-Identifier: GPL-2.0-or-later
// Frames with their settings, run through a module by a host program and
// carried between builds in files: the native tests write the cases, a
// Windows host program runs them through the DLL and writes the results.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/filter_api.h"
#include "reference.h"

namespace tests::frame_cases {

struct FrameCase {
    testkit::CaseSettings settings;
    int32_t width = 0, height = 0, pitch = 0;
    // Whole buffers, height x pitch pixels, as the host hands them over.
    std::vector<YcPixel> source, target;
};

struct FrameResult {
    int32_t returned = 0;
    std::vector<YcPixel> target;  // the buffer that holds the result
};

// Runs the case through the loaded module's table, as a host does.
FrameResult Run(const FrameCase& frameCase);

// Files of little-endian 32-bit and 16-bit values; reading throws
// std::runtime_error on a short or malformed file.
void WriteCases(const std::string& path, const std::vector<FrameCase>& cases);
std::vector<FrameCase> ReadCases(const std::string& path);
void WriteResults(const std::string& path, const std::vector<FrameResult>& results);
std::vector<FrameResult> ReadResults(const std::string& path);

}  // namespace tests::frame_cases
