// SPDX-License-Identifier: GPL-2.0-or-later
// The settings of a test case, as plain values: what the host's eight
// values mean, before they are encoded as the host holds them.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "testkit/host_frame.h"

namespace testkit {

// The table's defaults unless given; with designated initialisers a case
// names only what differs, e.g. CaseSettings{.x = 3, .highPass = true}.
struct CaseSettings {
    int32_t x = 50, y = 50, width = 50, heigth = 50;
    bool spectrum = false, lowPass = false, highPass = false, colour = true;
};

// The band of `band` with the switches of a combination number: bit 0
// spectrum, bit 1 LowPass, bit 2 HighPass, bit 3 colour.
CaseSettings WithSwitches(CaseSettings band, int combination);

// The values a host holds for the case. A switch that is on is sent as a
// value other than 1 where the module must take any non-zero value as on.
HostSettings ToHostSettings(const CaseSettings& settings);

// "band 4,3,3,2 lowpass colour", for test names and traces.
std::string Describe(const CaseSettings& settings);
inline void PrintTo(const CaseSettings& settings, std::ostream* out) { *out << Describe(settings); }

}  // namespace testkit
