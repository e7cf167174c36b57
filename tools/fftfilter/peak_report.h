// SPDX-License-Identifier: GPL-2.0-or-later
// What fftfilter --peaks prints: the peaks found, and commands and
// settings that remove them in fftfilter, FFmpeg, melt, GStreamer, the
// editors and the Windows host; as text, or as one JSON object for scripts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "peaks/peak_finder.h"
#include "tools/fftfilter/pattern_tracks.h"

namespace fftfilter {

// The peak finder's names the report speaks in.
using peaks::kDefaultThresholdDb;
using peaks::kNearZeroBins;
using peaks::OwnStructure;
using peaks::Peak;
using peaks::PeakPlane;

// FFmpeg's frei0r filter hands a plug-in frames whose rows are padded to a
// multiple of this many pixels; frei0r has no row pitch to say so.
inline constexpr int32_t kFfmpegRowAlignment = 16;

// A band in the terms of the host's four ranges, -x, -y, --width, --heigth
// and --band X,Y,HALFWIDTH,HALFHEIGHT: its centre and half-sizes. The
// finder's bands span even numbers of columns and rows, so that these give
// them back exactly.
struct RangeTerms {
    int32_t x;
    int32_t y;
    int32_t halfWidth;
    int32_t halfHeight;
};
RangeTerms InRangeTerms(const filter::BandRect& band);

// The Windows host's sliders: x, y, width, heigth from 0 to these.
inline constexpr RangeTerms kWindowsSliderMaximums{720, 480, 360, 240};

struct PeakReport {
    std::string input;
    std::string output;  // the repair the printed commands write
    bool video = false;
    int32_t width = 0;
    int32_t height = 0;
    int frames = 0;
    double thresholdDb = kDefaultThresholdDb;
    std::vector<Peak> peaks;  // listed, and removed by the printed commands
    int qualified = 0;        // peaks that qualified and are not flagged, listed or not
    // Peaks that look like the picture's own structure, strongest first:
    // listed apart and left out of the commands; how many qualified.
    std::vector<Peak> ownStructure;
    int ownStructureQualified = 0;
    // FFmpeg's frame, padded on the right to a multiple of 16 columns (the
    // width itself when it is one), and each peak found again on it.
    int32_t paddedWidth = 0;
    std::vector<std::optional<Peak>> paddedPeaks;
    // A video's peaks found in each frame on its own, followed over time.
    std::optional<PatternTracks> overTime;
};

// The frei0r plug-in's range values for a band on a frame of this size:
// x = X / W, y = Y / H, width = 2 HALFWIDTH / W, heigth = 2 HALFHEIGHT / H.
struct Frei0rRanges {
    double x;
    double y;
    double width;
    double heigth;
};
Frei0rRanges Frei0rFractions(const filter::BandRect& band, int32_t width, int32_t height);

// The Windows host's one band for the strongest peak, as its sliders can
// hold it, and what it does to the pattern.
struct WindowsBand {
    filter::BandRect band;
    bool wholePattern;  // one band over both halves (stripes along an axis)
    bool conjugate;     // the band of the pattern's other half
};
std::optional<WindowsBand> WindowsHostBand(const Peak& peak);

// The strongest `listed` peaks of `found` (strongest first) into the
// report's peaks, and as many of those that look like the picture's own
// structure apart; both with the counts that qualified.
void SelectPeaks(const std::vector<Peak>& found, int32_t listed, PeakReport& report);

// The name the printed commands write: INPUT's stem and _filtered, with
// its extension where that keeps every sample (and for videos), else .png:
// a repair is not compressed with losses again.
std::string RepairName(const std::string& input, bool video);

std::string TextReport(const PeakReport& report);
std::string JsonReport(const PeakReport& report);

}  // namespace fftfilter
