// SPDX-License-Identifier: GPL-2.0-or-later
// The command line, declared from the module's own description record:
// option names, defaults and slider ranges come from its table, so a module
// with other settings gets other options. Only the option words of the four
// switches (by index) and the text explaining each setting are the tool's.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "filter/adapter_settings.h"
#include "filter/cycle_band.h"
#include "host/filter_api.h"

namespace fftfilter {

// fftfilter --peaks INPUT: the peak finder instead of the filter.
struct PeakOptions {
    static constexpr int32_t kDefaultFrames = 50;
    static constexpr int32_t kMostPeaks = 1000;

    bool find = false;                   // --peaks
    int32_t frames = kDefaultFrames;     // a video's first frames, averaged
    bool json = false;                   // one JSON object instead of the text
    std::optional<std::string> picture;  // --peaks-picture: the spectrum as a PNG
    std::optional<double> thresholdDb;   // the finder's default unless given (also --auto's)
    std::optional<int32_t> mostPeaks;    // likewise
    bool bandGiven = false;              // --band or a range option given: draw the bands
};

struct ToolOptions {
    std::string input;
    std::string output;
    // The filter's settings as the options give them: the ranges' band
    // (the table's defaults where not given), or the --band ones in its
    // place (in bins beside those in cycles), the switches, --mirror and the
    // others; the threshold is --threshold's or the default.
    filter::AdapterSettings settings;
    std::optional<std::string> codec;  // an FFmpeg encoder's name
    std::optional<std::string> crf;    // the encoder's quality, as given
    int jobs = 0;                      // filter workers; 0: as suits the machine
    bool quiet = false;
    bool strict = false;   // a frame the decoder concealed fails the run
    bool hum = false;      // fit hum bars over the video and subtract them
    bool noSound = false;  // -an: the sound is left out
    PeakOptions peaks;
};

// Returns nothing when --help, --version or --list has been answered on
// stdout.
// Throws ToolError(kUsage) for a command line it cannot take.
std::optional<ToolOptions> ParseCommandLine(const FilterTable& table, int argc,
                                            const char* const* argv);

// The whole description record, for --list.
std::string DescribeTable(const FilterTable& table);

}  // namespace fftfilter
