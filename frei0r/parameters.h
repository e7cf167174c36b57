// SPDX-License-Identifier: GPL-2.0-or-later
// The plug-in's parameters: the module's eight, then mirror and the ones
// after it (auto, threshold, soft, chroma, bands, view: the band list a string,
// the others doubles). What the host
// sees, and how their values become the filter's settings for a frame of a
// given size. Hosts save parameters by their position: new ones are only
// ever appended.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "filter/adapter_settings.h"

namespace frei0r {

// The positions of the parameters, the module's eight first in its table's
// order, then the others in the order they were appended: tests and hosts'
// descriptions refer to them by these names.
inline constexpr int kXParameter = 0;
inline constexpr int kYParameter = 1;
inline constexpr int kWidthParameter = 2;
inline constexpr int kHeigthParameter = 3;
inline constexpr int kSpectrumParameter = 4;
inline constexpr int kLowPassParameter = 5;
inline constexpr int kHighPassParameter = 6;
inline constexpr int kColourParameter = 7;
inline constexpr int kMirrorParameter = 8;
inline constexpr int kAutoParameter = 9;
inline constexpr int kThresholdParameter = 10;
inline constexpr int kSoftParameter = 11;
inline constexpr int kChromaParameter = 12;
inline constexpr int kBandsParameter = 13;
inline constexpr int kViewParameter = 14;
inline constexpr int kDescreenParameter = 15;
inline constexpr int kDescreenCutoffParameter = 16;
inline constexpr int kDescreenTaperParameter = 17;
inline constexpr int kParameterCount = kDescreenTaperParameter + 1;

// Longer band lists are not read (a host's text that never ends stops
// there): at 20 characters a band that is some 3000 bands.
inline constexpr std::size_t kMostBandsText = 65536;

// threshold is the automatic mode's dB above the local background over
// this, so that 0..1 spans 0..40 dB and the default 20 dB is 0.5.
inline constexpr double kThresholdDbPerUnit = 40.0;

// descreen_cutoff is the stop edge's share of the screen's fundamental over
// this, so that 0..1 spans 0..2; below the least share it is automatic.
inline constexpr double kDescreenCutoffPerUnit = 2.0;
inline constexpr double kLeastDescreenCutoff = 0.05;

struct ParameterInfo {
    const char* name;  // ASCII: hosts turn it into a property name
    int type;          // F0R_PARAM_DOUBLE, F0R_PARAM_BOOL or F0R_PARAM_STRING
    const char* explanation;
    double initial;
};

// In the module's table order: x, y, width, heigth, then the four switches;
// then mirror and the rest by their positions above.
const ParameterInfo& Parameter(int index);

// The values as the host set them. A host may pass anything: non-finite
// values are ignored, any finite one is kept as it is.
class ParameterValues {
public:
    ParameterValues();

    // False (and nothing changes) for an index out of range or of the
    // band list.
    bool Set(int index, double value);
    bool Get(int index, double& value) const;
    bool SetText(int index, const char* text);  // null: the last value stays
    bool GetText(int index, const char*& text) const;

    // The band list as the host gives it: copied; null is an empty list,
    // and a text that is not a band list (or longer than kMostBandsText)
    // holds no band. The text reads back as it was set.
    void SetBands(const char* text);
    const std::string& BandsText() const { return bandsText_; }

    // The four ranges are fractions of the frame: x of the width, y of the
    // height, the half-sizes of half of them; switches are on from 0.5.
    // The band list adds its bands in cycles.
    filter::AdapterSettings ForFrame(int32_t width, int32_t height) const;

    // The values as FFmpeg's frei0r filter takes them: in order, separated
    // by |, doubles to 9 digits, bools as y or n, the band list as it reads;
    // those after mirror only as far as the last that is not its default.
    std::string ForFfmpeg() const;

    // The values that differ from their defaults as name=value words
    // joined by spaces, as melt's command line and GStreamer's properties
    // take them: bools as `on` or `off`, the band list as it reads.
    std::string ForProperties(const char* on, const char* off) const;

private:
    std::array<double, kParameterCount> values_;  // the band list's unused
    std::string bandsText_;
    std::vector<filter::CycleBand> bands_;
};

// lround(value) saturated to int32; value is not NaN.
int32_t RoundToInt32(double value);

}  // namespace frei0r
