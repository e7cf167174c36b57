// SPDX-License-Identifier: GPL-2.0-or-later
// The plug-in's parameters: the module's eight, then mirror. What the host
// sees, and how their values become the filter's settings for a frame of a
// given size. Hosts save parameters by their position: new ones are only
// ever appended.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "filter/core_settings.h"

namespace frei0r {

inline constexpr int kMirrorParameter = int{RANGE_COUNT} + int{SWITCH_COUNT};

// The positions the parameters after mirror take, in the order they are
// appended: tests and hosts' descriptions refer to them by these names.
inline constexpr int kAutoParameter = 9;
inline constexpr int kThresholdParameter = 10;
inline constexpr int kSoftParameter = 11;
inline constexpr int kChromaParameter = 12;
inline constexpr int kBandsParameter = 13;
inline constexpr int kViewParameter = 14;
inline constexpr int kParameterCount = kViewParameter + 1;

struct ParameterInfo {
    const char* name;  // ASCII: hosts turn it into a property name
    int type;          // F0R_PARAM_DOUBLE, F0R_PARAM_BOOL or F0R_PARAM_STRING
    const char* explanation;
    double initial;
};

// In the module's table order: x, y, width, heigth, then the four switches;
// then mirror.
const ParameterInfo& Parameter(int index);

// The values as the host set them. A host may pass anything: non-finite
// values are ignored, any finite one is kept as it is.
class ParameterValues {
public:
    ParameterValues();

    // False (and nothing changes) for an index out of range or of the
    // other kind (a number for a string parameter, or the reverse).
    bool Set(int index, double value);
    bool Get(int index, double& value) const;
    bool SetText(int index, const char* text);  // null: the last value stays
    bool GetText(int index, const char*& text) const;

    // The four ranges are fractions of the frame: x of the width, y of the
    // height, the half-sizes of half of them; switches are on from 0.5.
    filter::CoreSettings ForFrame(int32_t width, int32_t height) const;

    // The values as FFmpeg's frei0r filter takes them: in order, separated
    // by |, doubles to 9 digits, bools as y or n, texts as they are; the
    // first nine always, the later ones up to the last that differs from
    // its default.
    std::string ForFfmpeg() const;

private:
    bool Differs(int index) const;

    std::array<double, kParameterCount> values_;
    std::string bands_;
};

// lround(value) saturated to int32; value is not NaN.
int32_t RoundToInt32(double value);

}  // namespace frei0r
