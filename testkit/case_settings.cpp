// SPDX-License-Identifier: GPL-2.0-or-later
#include "testkit/case_settings.h"

#include <sstream>

namespace testkit {

// The band comes in by value, so the caller's copy stays as it is. All four switches are
// overwritten: 5 turns on spectrum and highPass and turns off colour, though its default is on.
// Bits above the fourth are ignored, so 0 to 15 cover every combination.
CaseSettings WithSwitches(CaseSettings band, int combination) {
    band.spectrum = combination & 1;
    band.lowPass = combination & 2;
    band.highPass = combination & 4;
    band.colour = combination & 8;
    return band;
}

HostSettings ToHostSettings(const CaseSettings& settings) {
    HostSettings values;
    values.ranges[RANGE_X] = settings.x;
    values.ranges[RANGE_Y] = settings.y;
    values.ranges[RANGE_WIDTH] = settings.width;
    values.ranges[RANGE_HEIGTH] = settings.heigth;
    values.switches[SWITCH_SPECTRUM] = settings.spectrum ? 1 : 0;
    values.switches[SWITCH_LOWPASS] = settings.lowPass ? 7 : 0;  // any non-zero value is on
    // With -1 for highPass below, a module testing for 1 or for a positive value would miss a
    // switch.
    values.switches[SWITCH_HIGHPASS] = settings.highPass ? -1 : 0;
    values.switches[SWITCH_COLOUR] = settings.colour ? 1 : 0;
    return values;
}

std::string Describe(const CaseSettings& s) {
    std::ostringstream text;
    // Only switches that are on add a word, so the defaults give "band 50,50,50,50 colour".
    text << "band " << s.x << "," << s.y << "," << s.width << "," << s.heigth
         << (s.spectrum ? " spectrum" : "") << (s.lowPass ? " lowpass" : "")
         << (s.highPass ? " highpass" : "") << (s.colour ? " colour" : "");
    return text.str();
}

}  // namespace testkit
