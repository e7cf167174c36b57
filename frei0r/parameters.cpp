// SPDX-License-Identifier: GPL-2.0-or-later
#include "frei0r/parameters.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>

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
    {"auto", F0R_PARAM_BOOL,
     "auto: find the periodic patterns (stripes, moiré, grids) in every frame and take them out "
     "softly, each peak and its conjugate brought down to the spectrum's local background; with "
     "LowPass the band goes too, with HighPass the patterns inside the band go",
     0.0},
    {"threshold", F0R_PARAM_DOUBLE,
     "threshold: how far above its local background a peak must stand for auto to take it, in "
     "dB divided by 40 (0.5 is 20 dB); it goes whole from 6 dB above",
     filter::kDefaultThresholdDb / kThresholdDbPerUnit},
    {"soft", F0R_PARAM_BOOL,
     "soft: LowPass brings its bands down to the spectrum's local background, keeping the "
     "picture's own detail there, instead of zeroing them (auto is always soft)",
     0.0},
    {"chroma", F0R_PARAM_BOOL,
     "chroma: the colour planes go through the same removal as the luma (with the colour kept)",
     0.0},
    {"bands", F0R_PARAM_STRING,
     "bands: more bands, in cycles across and down the frame, so that they stay on their "
     "pattern at any frame size: XxY+HALFWIDTHxHALFHEIGHT, several joined by /, e.g. "
     "12x-3+2x1.5/0x40+3x2",
     0.0},
    {"view", F0R_PARAM_BOOL,
     "view: with the spectrum on, a readable view: the zero frequency in the middle, a fixed "
     "log scale, the bands outlined, removed peaks ringed, a ruler in cycles",
     0.0},
    {"descreen", F0R_PARAM_BOOL,
     "descreen: find a screen (a halftone's or a moiré's lattice of peaks) in every frame and "
     "take it out with a smooth low-pass below its fundamental, its peaks there notched",
     0.0},
    {"descreen_cutoff", F0R_PARAM_DOUBLE,
     "descreen_cutoff: the low-pass's stop edge as a share of the screen's fundamental, "
     "divided by 2 (0: automatic, 1.25 of it)",
     0.0},
    {"descreen_taper", F0R_PARAM_DOUBLE,
     "descreen_taper: the share of the cut-off over which the gain falls from 1 to 0 as a "
     "raised cosine (1: all of it; 0: a hard edge, which rings)",
     filter::kDefaultDescreenTaper},
};

// Hosts pass the index through the C interface as a plain int, so Set and Get test it here before
// they touch values_ or kParameters.
constexpr bool ValidIndex(int index) { return index >= 0 && index < kParameterCount; }

// Hosts hand switches over as doubles. Exactly 0.5 already counts as on and 0.49 as off, and every
// reader of a switch goes through this cut, so a setting and its printed form agree.
int32_t SwitchValue(double value) { return value >= 0.5 ? 1 : 0; }

}  // namespace

// The index is not checked: the caller must keep it within 0..kParameterCount-1, as
// f0r_get_param_info does.
const ParameterInfo& Parameter(int index) { return kParameters[index]; }

// The slot at kBandsParameter gets its 0.0 like the rest, but Set and Get refuse that index; the
// bands live in bandsText_ and bands_ instead.
ParameterValues::ParameterValues() {
    for (int index = 0; index < kParameterCount; ++index) {
        values_[index] = kParameters[index].initial;
    }
}

// Stores the value as the host gave it, with no clamping: ForFrame limits the parameters that have
// a range, each time it derives the settings.
bool ParameterValues::Set(int index, double value) {
    if (!ValidIndex(index) || index == kBandsParameter) {
        return false;
    }
    // A NaN or an infinity has no position in the frame: the last value stays.
    if (std::isfinite(value)) {
        values_[index] = value;
    }
    // True means that the index names a numeric parameter, not that the value was stored; a NaN
    // gets true as well.
    return true;
}

bool ParameterValues::Get(int index, double& value) const {
    if (!ValidIndex(index) || index == kBandsParameter) {
        return false;
    }
    value = values_[index];
    return true;
}

// Replaces both the text and the parsed bands on every call. A null pointer counts as an empty
// text, and a text that does not parse leaves no bands rather than the earlier ones.
void ParameterValues::SetBands(const char* text) {
    // Looking one character past the limit tells a text of exactly kMostBandsText characters,
    // which is accepted, from a longer one, without reading the rest of a huge string.
    const std::size_t length = text == nullptr ? 0 : strnlen(text, kMostBandsText + 1);
    bandsText_.assign(text == nullptr ? "" : text, std::min(length, kMostBandsText));
    std::optional<std::vector<filter::CycleBand>> bands;
    // An overlong text is kept cut but never parsed: the cut could fall inside a number and yield
    // a valid band that nobody asked for.
    if (length <= kMostBandsText) {
        bands = filter::ParseCycleBands(bandsText_);
    }
    bands_ = bands ? std::move(*bands) : std::vector<filter::CycleBand>{};
}

// Turns the stored fractions into settings for one frame size. Nothing is cached, so the same
// values follow a change of size: x = 50/720 gives column 50 at a width of 720 and column 100 at
// 1440.
filter::AdapterSettings ParameterValues::ForFrame(int32_t width, int32_t height) const {
    const double columns = width;
    const double rows = height;
    const auto on = [&](int index) { return SwitchValue(values_[index]) != 0; };
    filter::AdapterSettings settings;
    // The half-sizes are fractions of half the frame, hence the division by 2: width = 50/360 at
    // 720 columns gives 100 / 2 = 50 bins.
    settings.bands = {filter::BandFromCentre(RoundToInt32(values_[kXParameter] * columns),
                                             RoundToInt32(values_[kYParameter] * rows),
                                             RoundToInt32(values_[kWidthParameter] * columns / 2.0),
                                             RoundToInt32(values_[kHeigthParameter] * rows / 2.0))};
    settings.mode = filter::FilterMode{
        on(kSpectrumParameter),
        filter::BandUseOf(on(kLowPassParameter), on(kHighPassParameter)),
        on(kColourParameter),
    };
    settings.mirror = on(kMirrorParameter);
    settings.automatic = on(kAutoParameter);
    settings.thresholdDb = std::clamp(values_[kThresholdParameter], 0.0, 1.0) * kThresholdDbPerUnit;
    settings.soft = on(kSoftParameter);
    settings.chroma = on(kChromaParameter);
    // These bands are already in cycles, so they are passed on without scaling by the frame's
    // size.
    settings.cycleBands = bands_;
    settings.view = on(kViewParameter);
    settings.descreen = on(kDescreenParameter);
    const double cutoff =
        std::clamp(values_[kDescreenCutoffParameter], 0.0, 1.0) * kDescreenCutoffPerUnit;
    // A cut-off below the least usable one, 0 included, becomes 0.0, which stands for the
    // automatic choice. By the parameter's scale of 2, a value of 0.625 asks for 1.25 times the
    // fundamental.
    settings.descreenShape.cutoff = cutoff >= kLeastDescreenCutoff ? cutoff : 0.0;
    settings.descreenShape.taper = std::clamp(values_[kDescreenTaperParameter], 0.0, 1.0);
    return settings;
}

// An infinite product saturates like a huge one. A NaN would pass both range tests and reach the
// cast, so it must not come in; Set keeps such values out of ForFrame's products.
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

// Writes name=value pairs, separated by spaces, for the parameters that differ from their initial
// values; all at their defaults gives an empty string. With x at 0.25 and mirror switched on, the
// result is "x=0.25 mirror=" followed by the caller's word for on.
std::string ParameterValues::ForProperties(const char* on, const char* off) const {
    std::string text;
    for (int index = 0; index < kParameterCount; ++index) {
        std::string value;
        if (index == kBandsParameter) {
            if (bands_.empty()) {
                continue;
            }
            value = filter::CycleBandsText(bands_);
        } else if (kParameters[index].type == F0R_PARAM_BOOL) {
            const int32_t now = SwitchValue(values_[index]);
            // Compared as switches, not as numbers: colour at 0.7 is on just like its initial 1.0,
            // so it is left out.
            if (now == SwitchValue(kParameters[index].initial)) {
                continue;
            }
            value = now != 0 ? on : off;
        } else {
            if (values_[index] == kParameters[index].initial) {
                continue;
            }
            // Nine significant digits with sign and exponent take at most 16 characters, so 32
            // hold any finite double.
            char number[32];
            std::snprintf(number, sizeof number, "%.9g", values_[index]);
            value = number;
        }
        if (!text.empty()) {
            text += ' ';
        }
        text.append(kParameters[index].name).append("=").append(value);
    }
    return text;
}

// FFmpeg's frei0r filter takes parameters by position, separated by |, so defaults before the last
// changed parameter must be written out too. With nothing changed the list still runs through
// mirror: 0.0694444444|0.104166667|0.138888889|0.208333333|n|n|n|y|n.
std::string ParameterValues::ForFfmpeg() const {
    int last = kMirrorParameter;
    for (int index = kMirrorParameter + 1; index < kParameterCount; ++index) {
        // The raw numbers are compared here, so a switch moved from 0.0 to 0.2 lengthens the list
        // although it is still written as n; that costs length, not meaning.
        const bool changed = index == kBandsParameter
                                 ? !bands_.empty()
                                 : values_[index] != kParameters[index].initial;
        if (changed) {
            last = index;
        }
    }
    std::string text;
    for (int index = 0; index <= last; ++index) {
        if (index > 0) {
            text += '|';
        }
        // The bands keep their place in the list even when there are none, or the parameters after
        // them would shift by one. Several bands are joined by /, which does not clash with the |
        // between parameters.
        if (index == kBandsParameter) {
            text += filter::CycleBandsText(bands_);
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
