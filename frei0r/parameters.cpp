// SPDX-License-Identifier: GPL-2.0-or-later
#include "frei0r/parameters.h"

#include <cmath>
#include <cstdio>

#include "frei0r/frei0r_api.h"

namespace frei0r {
namespace {

// At 720 x 480 the fractions 0..1 cover the host's sliders (720, 480, 360,
// 240) and these are its defaults there (50 each).
constexpr ParameterInfo kParameters[kParameterCount] = {
    {"x", F0R_PARAM_DOUBLE,
     "x: column of the band's centre in the spectrum, as a fraction of the frame's width",
     50.0 / 720.0},
    {"y", F0R_PARAM_DOUBLE,
     "y: row of the band's centre in the spectrum, as a fraction of the frame's height",
     50.0 / 480.0},
    {"width", F0R_PARAM_DOUBLE,
     "width: half-width of the band, as a fraction of half the frame's width", 50.0 / 360.0},
    {"heigth", F0R_PARAM_DOUBLE,
     "heigth: half-height of the band, as a fraction of half the frame's height", 50.0 / 240.0},
    {"spectrum", F0R_PARAM_BOOL,
     "スペクトル表示: show the log-magnitude spectrum as a grey picture instead of the "
     "filtered one",
     0.0},
    {"lowpass", F0R_PARAM_BOOL, "LowPass: remove the band (in the spectrum: blank it)", 0.0},
    {"highpass", F0R_PARAM_BOOL,
     "HighPass: keep only the band and stretch the luma to the full scale (in the spectrum: "
     "show only the band); wins over LowPass",
     0.0},
    {"colour", F0R_PARAM_BOOL, "色の表示: keep the frame's colour (off: grey)", 1.0},
    {"mirror", F0R_PARAM_BOOL,
     "mirror: apply the band at the conjugate frequencies too, where a real pattern has its "
     "second peak, so that LowPass removes a pattern whole instead of halving it (in the "
     "spectrum: blank or show both)",
     0.0},
    // Placeholder: takes its value and does nothing yet.
    {"auto", F0R_PARAM_BOOL,
     "auto: find the frame's periodic peaks and remove them softly, frame by frame", 0.0},
    // Placeholder: takes its value and does nothing yet.
    {"threshold", F0R_PARAM_DOUBLE,
     "threshold: how far a peak must stand above the local background to be removed "
     "automatically, in dB / 40 (0.5: 20 dB)",
     0.5},
    // Placeholder: takes its value and does nothing yet.
    {"soft", F0R_PARAM_BOOL,
     "soft: bring the bands down to the local background instead of zeroing them", 0.0},
    // Placeholder: takes its value and does nothing yet.
    {"chroma", F0R_PARAM_BOOL, "chroma: take the pattern out of the colour planes too", 0.0},
    // Placeholder: takes its text and does nothing yet.
    {"bands", F0R_PARAM_STRING, "bands: further bands, in cycles across and down", 0.0},
    {"view", F0R_PARAM_BOOL,
     "view: with the spectrum on, a readable view: the zero frequency in the middle, a fixed "
     "log scale, the bands outlined, removed peaks ringed, a ruler in cycles",
     0.0},
};

constexpr bool ValidIndex(int index) { return index >= 0 && index < kParameterCount; }
constexpr bool IsText(int index) { return kParameters[index].type == F0R_PARAM_STRING; }
constexpr int kAlwaysForFfmpeg = kMirrorParameter + 1;

int32_t SwitchValue(double value) { return value >= 0.5 ? 1 : 0; }

}  // namespace

const ParameterInfo& Parameter(int index) { return kParameters[index]; }

ParameterValues::ParameterValues() {
    for (int index = 0; index < kParameterCount; ++index) {
        values_[index] = kParameters[index].initial;
    }
}

bool ParameterValues::Set(int index, double value) {
    if (!ValidIndex(index) || IsText(index)) {
        return false;
    }
    // A NaN or an infinity has no position in the frame: the last value stays.
    if (std::isfinite(value)) {
        values_[index] = value;
    }
    return true;
}

bool ParameterValues::Get(int index, double& value) const {
    if (!ValidIndex(index) || IsText(index)) {
        return false;
    }
    value = values_[index];
    return true;
}

bool ParameterValues::SetText(int index, const char* text) {
    if (!ValidIndex(index) || !IsText(index)) {
        return false;
    }
    if (text != nullptr) {
        bands_ = text;
    }
    return true;
}

bool ParameterValues::GetText(int index, const char*& text) const {
    if (!ValidIndex(index) || !IsText(index)) {
        return false;
    }
    text = bands_.c_str();
    return true;
}

bool ParameterValues::Differs(int index) const {
    if (IsText(index)) {
        return !bands_.empty();
    }
    if (kParameters[index].type == F0R_PARAM_BOOL) {
        return SwitchValue(values_[index]) != SwitchValue(kParameters[index].initial);
    }
    return values_[index] != kParameters[index].initial;
}

filter::CoreSettings ParameterValues::ForFrame(int32_t width, int32_t height) const {
    const double columns = width;
    const double rows = height;
    const int32_t ranges[RANGE_COUNT] = {
        RoundToInt32(values_[RANGE_X] * columns),
        RoundToInt32(values_[RANGE_Y] * rows),
        RoundToInt32(values_[RANGE_WIDTH] * columns / 2.0),
        RoundToInt32(values_[RANGE_HEIGTH] * rows / 2.0),
    };
    int32_t switches[SWITCH_COUNT];
    for (int index = 0; index < SWITCH_COUNT; ++index) {
        switches[index] = SwitchValue(values_[RANGE_COUNT + index]);
    }
    filter::CoreSettings settings =
        filter::FromModuleSettings(filter::DecodeSettings(ranges, switches));
    settings.mirror = SwitchValue(values_[kMirrorParameter]) != 0;
    settings.view = SwitchValue(values_[kViewParameter]) != 0;
    return settings;
}

int32_t RoundToInt32(double value) {
    // std::round rounds halves away from zero, as lround does; the range is
    // checked before the conversion, so a huge product saturates.
    const double rounded = std::round(value);
    if (rounded >= 2147483647.0) {
        return INT32_MAX;
    }
    if (rounded <= -2147483648.0) {
        return INT32_MIN;
    }
    return static_cast<int32_t>(rounded);
}

std::string ParameterValues::ForFfmpeg() const {
    int count = kParameterCount;
    while (count > kAlwaysForFfmpeg && !Differs(count - 1)) {
        --count;
    }
    std::string text;
    for (int index = 0; index < count; ++index) {
        if (index > 0) {
            text += '|';
        }
        if (IsText(index)) {
            text += bands_;
            continue;
        }
        if (kParameters[index].type == F0R_PARAM_BOOL) {
            text += SwitchValue(values_[index]) != 0 ? 'y' : 'n';
            continue;
        }
        char number[32];
        std::snprintf(number, sizeof number, "%.9g", values_[index]);
        text += number;
    }
    return text;
}

}  // namespace frei0r
