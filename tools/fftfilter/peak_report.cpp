// SPDX-License-Identifier: GPL-2.0-or-later
#include "tools/fftfilter/peak_report.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <nlohmann/json.hpp>

namespace fftfilter {
namespace {

using Json = nlohmann::ordered_json;

constexpr int kLeastDigits = 6;
constexpr int kMostDigits = 17;

std::string Format(const char* format, auto... values) {
    std::string text(std::size_t(std::snprintf(nullptr, 0, format, values...)), '\0');
    std::snprintf(text.data(), text.size() + 1, format, values...);
    return text;
}

// Words a POSIX shell takes as they are; anything else in single quotes.
std::string ShellWord(const std::string& word) {
    const bool plain = !word.empty() && word.find_first_not_of(
                                            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                            "0123456789_./:=@%+,-") == std::string::npos;
    if (plain) {
        return word;
    }
    std::string quoted = "'";
    for (const char character : word) {
        quoted += character == '\'' ? std::string("'\\''") : std::string(1, character);
    }
    return quoted + "'";
}

// "coffee_filtered.png" beside "coffee.png".
std::string OutputName(const std::string& input) {
    const std::filesystem::path path(input);
    return (path.parent_path() / (path.stem().string() + "_filtered" + path.extension().string()))
        .string();
}

std::string BandText(const BandSetting& band) {
    return Format("%d,%d,%d,%d", band.x, band.y, band.halfWidth, band.halfHeight);
}

std::string StripesText(const Peak& peak) {
    if (peak.cyclesX == 0) {
        return "horizontal";
    }
    if (peak.cyclesY == 0) {
        return "vertical";
    }
    return Format("at %.1f°", peak.stripeAngle);
}

// Every band of these peaks, in the order listed.
std::vector<BandSetting> AllBands(const std::vector<Peak>& peaks) {
    std::vector<BandSetting> bands;
    for (const Peak& peak : peaks) {
        bands.insert(bands.end(), peak.bands.begin(), peak.bands.end());
    }
    return bands;
}

std::vector<BandSetting> AllBands(const std::vector<std::optional<Peak>>& peaks) {
    std::vector<BandSetting> bands;
    for (const std::optional<Peak>& peak : peaks) {
        if (peak) {
            bands.insert(bands.end(), peak->bands.begin(), peak->bands.end());
        }
    }
    return bands;
}

struct FractionTexts {
    std::string x;
    std::string y;
    std::string width;
    std::string heigth;
};

FractionTexts Fractions(const BandSetting& band, int32_t width, int32_t height) {
    const Frei0rRanges ranges = Frei0rFractions(band, width, height);
    return {FractionText(ranges.x, width, 1.0, band.x), FractionText(ranges.y, height, 1.0, band.y),
            FractionText(ranges.width, width, 2.0, band.halfWidth),
            FractionText(ranges.heigth, height, 2.0, band.halfHeight)};
}

std::string FftfilterCommand(const PeakReport& report) {
    std::string command = "fftfilter " + ShellWord(report.input) + " " +
                          ShellWord(OutputName(report.input)) + " --lowpass --mirror";
    for (const BandSetting& band : AllBands(report.peaks)) {
        command += " --band " + BandText(band);
    }
    return command;
}

// One frei0r instance a band: lowpass and mirror on, colour kept.
std::string FfmpegChain(const std::vector<BandSetting>& bands, int32_t width, int32_t height) {
    std::string chain;
    for (const BandSetting& band : bands) {
        const FractionTexts fractions = Fractions(band, width, height);
        if (!chain.empty()) {
            chain += ",";
        }
        chain += "frei0r=filter_name=fft:filter_params=" + fractions.x + "|" + fractions.y + "|" +
                 fractions.width + "|" + fractions.heigth + "|n|y|n|y|y";
    }
    return chain;
}

std::string FfmpegCommand(const PeakReport& report, const std::string& filters) {
    return "ffmpeg -i " + ShellWord(report.input) + " -vf \"" + filters + "\"" +
           (report.video ? " -c:a copy " : " ") + ShellWord(OutputName(report.input));
}

std::string FfmpegCommand(const PeakReport& report) {
    if (report.paddedWidth == report.width) {
        return FfmpegCommand(report,
                             FfmpegChain(AllBands(report.peaks), report.width, report.height));
    }
    // The added columns repeat the last one, as the finder pads: black ones
    // would put the pad's edges across the frequencies of vertical stripes.
    return FfmpegCommand(
        report, Format("pad=%d:%d,fillborders=right=%d:mode=smear,", report.paddedWidth,
                       report.height, report.paddedWidth - report.width) +
                    FfmpegChain(AllBands(report.paddedPeaks), report.paddedWidth, report.height) +
                    Format(",crop=%d:%d:0:0", report.width, report.height));
}

std::string MeltCommand(const PeakReport& report) {
    std::string command = "melt " + ShellWord(report.input);
    for (const BandSetting& band : AllBands(report.peaks)) {
        const FractionTexts fractions = Fractions(band, report.width, report.height);
        command += " -filter frei0r.fft x=" + fractions.x + " y=" + fractions.y +
                   " width=" + fractions.width + " heigth=" + fractions.heigth +
                   " lowpass=1 mirror=1";
    }
    // Every frame rendered: melt drops frames to keep to real time otherwise.
    return command + " -consumer avformat:" + ShellWord(OutputName(report.input)) +
           " real_time=-2 terminate_on_pause=1";
}

// Kdenlive shows the fractions as percentages with two decimals; more
// where two do not give the band back.
std::string PercentText(double fraction, int32_t size, double divisor, int32_t expected) {
    std::string text;
    for (int decimals = 2; decimals <= kMostDigits; ++decimals) {
        text = Format("%.*f", decimals, 100.0 * fraction);
        const double value = std::strtod(text.c_str(), nullptr) / 100.0;
        if (std::round(value * size / divisor) == double(expected)) {
            break;
        }
    }
    return text;
}

std::string EditorsText(const PeakReport& report) {
    const std::vector<BandSetting> bands = AllBands(report.peaks);
    std::string text =
        "Kdenlive: the FFT effect once a band, with \"Remove the band\" and \"Mirror the band\" "
        "on,\n"
        "its ranges in per cent:\n";
    for (std::size_t i = 0; i < bands.size(); ++i) {
        const BandSetting& band = bands[i];
        const Frei0rRanges ranges = Frei0rFractions(band, report.width, report.height);
        text += Format("    band %zu: x %s %%, y %s %%, width %s %%, heigth %s %%\n", i + 1,
                       PercentText(ranges.x, report.width, 1.0, band.x).c_str(),
                       PercentText(ranges.y, report.height, 1.0, band.y).c_str(),
                       PercentText(ranges.width, report.width, 2.0, band.halfWidth).c_str(),
                       PercentText(ranges.heigth, report.height, 2.0, band.halfHeight).c_str());
    }
    text += Format(
        "Shotcut: the FFT filter once a band, with LowPass and mirror on, its ranges in pixels of "
        "a\n"
        "%d x %d project:\n",
        report.width, report.height);
    for (std::size_t i = 0; i < bands.size(); ++i) {
        text += Format("    band %zu: x %d, y %d, half-width %d, half-height %d\n", i + 1,
                       bands[i].x, bands[i].y, bands[i].halfWidth, bands[i].halfHeight);
    }
    return text;
}

bool FitsWindowsSliders(const BandSetting& band) {
    const BandSetting& most = kWindowsSliderMaximums;
    return band.x >= 0 && band.y >= 0 && band.halfWidth >= 0 && band.halfHeight >= 0 &&
           band.x <= most.x && band.y <= most.y && band.halfWidth <= most.halfWidth &&
           band.halfHeight <= most.halfHeight;
}

std::string WindowsText(const PeakReport& report) {
    const Peak& peak = report.peaks.front();
    const std::optional<WindowsBand> host = WindowsHostBand(peak);
    std::string text =
        "Windows host (one band, not mirrored; sliders x 0..720, y 0..480, width 0..360, heigth "
        "0..240), for peak 1:\n";
    if (!host) {
        return text + Format(
                          "    cannot be reached: its band and its conjugate's lie beyond the "
                          "sliders (or take two bands) at %d x %d.\n",
                          report.width, report.height);
    }
    const BandSetting& band = host->band;
    text += Format("    x %d, y %d, width %d, heigth %d, LowPass on", band.x, band.y,
                   band.halfWidth, band.halfHeight);
    if (host->wholePattern) {
        return text + Format(
                          ": one band along %s over both halves of the pattern\n"
                          "    and the frequencies between them (not the zero frequency) "
                          "removes it whole.\n",
                          peak.cyclesX == 0 ? "column 0" : "row 0");
    }
    return text + Format(
                      " (the band of its %s).\n"
                      "    One band that is not mirrored takes out only half of a pattern: "
                      "the filter keeps\n"
                      "    the real part of the result, so both halves of the pattern "
                      "come out halved.\n",
                      host->conjugate ? "conjugate" : "bin");
}

Json BandJson(const BandSetting& band) {
    return Json{
        {"x", band.x}, {"y", band.y}, {"width", band.halfWidth}, {"heigth", band.halfHeight}};
}

Json BandsJson(const std::vector<BandSetting>& bands) {
    Json list = Json::array();
    for (const BandSetting& band : bands) {
        list.push_back(BandJson(band));
    }
    return list;
}

Json Frei0rJson(const std::vector<BandSetting>& bands, int32_t width, int32_t height) {
    Json list = Json::array();
    for (const BandSetting& band : bands) {
        const Frei0rRanges ranges = Frei0rFractions(band, width, height);
        list.push_back(Json{
            {"x", ranges.x}, {"y", ranges.y}, {"width", ranges.width}, {"heigth", ranges.heigth}});
    }
    return list;
}

Json PeakJson(const Peak& peak, int32_t width, int32_t height) {
    return Json{{"x", peak.x},
                {"y", peak.y},
                {"conjugate", {{"x", peak.conjugateX}, {"y", peak.conjugateY}}},
                {"cycles", {{"x", peak.cyclesX}, {"y", peak.cyclesY}}},
                {"period", peak.period},
                {"stripe_angle", peak.stripeAngle},
                {"strength_db", peak.strengthDb},
                {"band", BandJson(peak.bands.front())},
                {"bands", BandsJson(peak.bands)},
                {"frei0r", Frei0rJson(peak.bands, width, height)}};
}

}  // namespace

Frei0rRanges Frei0rFractions(const BandSetting& band, int32_t width, int32_t height) {
    return {double(band.x) / width, double(band.y) / height, 2.0 * band.halfWidth / width,
            2.0 * band.halfHeight / height};
}

std::string FractionText(double fraction, int32_t size, double divisor, int32_t expected) {
    if (fraction == 0) {
        return "0";
    }
    const int magnitude = static_cast<int>(std::floor(std::log10(std::fabs(fraction))));
    std::string text;
    for (int digits = kLeastDigits; digits <= kMostDigits; ++digits) {
        text = Format("%.*f", std::max(digits - 1 - magnitude, 0), fraction);
        // As the plug-in maps it back: lround(value * size / divisor).
        const double value = std::strtod(text.c_str(), nullptr);
        if (std::round(value * size / divisor) == double(expected)) {
            break;
        }
    }
    return text;
}

std::optional<WindowsBand> WindowsHostBand(const Peak& peak) {
    const std::optional<BandSetting>& whole = peak.wholePatternBand;
    if (whole && FitsWindowsSliders(*whole)) {
        return WindowsBand{*whole, true, false};
    }
    if (peak.bands.size() == 1 && FitsWindowsSliders(peak.bands.front())) {
        return WindowsBand{peak.bands.front(), false, false};
    }
    const std::vector<BandSetting>& conjugate = peak.conjugateBands;
    if (conjugate.size() == 1 && FitsWindowsSliders(conjugate.front())) {
        return WindowsBand{conjugate.front(), false, true};
    }
    return std::nullopt;
}

std::string AutoCommand(const PeakReport& report) {
    return "fftfilter " + ShellWord(report.input) + " " + ShellWord(OutputName(report.input)) +
           " --auto";
}

std::string OverTimeText(const PeakReport& report) {
    if (!report.overTime || report.overTime->frames() < 2) {
        return "";
    }
    const PatternTracks& tracks = *report.overTime;
    std::string text = Format(
        "\nOver time, each frame on its own (peaks in %lld of the %lld frames), longest first:\n",
        static_cast<long long>(tracks.framesWithPatterns()),
        static_cast<long long>(tracks.frames()));
    const std::vector<PatternTracks::Track> all = tracks.Tracks();
    for (std::size_t i = 0; i < all.size() && i < report.peaks.size() + 5; ++i) {
        text += "    " + tracks.Describe(all[i]) + "\n";
    }
    return text;
}

Json OverTimeJson(const PatternTracks& tracks) {
    Json patterns = Json::array();
    for (const PatternTracks::Track& track : tracks.Tracks()) {
        patterns.push_back(Json{{"first_frame", track.first + 1},
                                {"last_frame", track.last + 1},
                                {"frames", track.frames},
                                {"shortest_period", track.shortestPeriod},
                                {"longest_period", track.longestPeriod},
                                {"least_stripe_angle", track.leastAngle},
                                {"most_stripe_angle", track.mostAngle},
                                {"start_cycles", {track.start.cyclesX, track.start.cyclesY}},
                                {"end_cycles", {track.end.cyclesX, track.end.cyclesY}}});
    }
    return Json{{"frames_with_peaks", tracks.framesWithPatterns()}, {"patterns", patterns}};
}

std::string TextReport(const PeakReport& report) {
    std::string text = report.input + Format(": %d x %d pixels, ", report.width, report.height) +
                       (report.video ? Format("its first %d frames averaged", report.frames)
                                     : std::string("a picture")) +
                       ".\n";
    if (report.peaks.empty()) {
        return text + Format(
                          "No peak stands %g dB or more above its local background: no periodic "
                          "pattern to remove.\n",
                          report.thresholdDb);
    }
    text += Format(
        "Peaks %g dB or more above their local background (the median of the bins 4 to 8 away),\n"
        "strongest first; bins as -x and -y take them:\n\n",
        report.thresholdDb);
    text += " #  bin          conjugate    period      stripes     strength  band x,y,w,h\n";
    for (std::size_t i = 0; i < report.peaks.size(); ++i) {
        const Peak& peak = report.peaks[i];
        std::string bands;
        for (const BandSetting& band : peak.bands) {
            bands += (bands.empty() ? "" : " and ") + BandText(band);
        }
        text += Format("%2zu  %-11s  %-11s  %7.2f px  %-10s  %5.1f dB  %s\n", i + 1,
                       Format("%d,%d", peak.x, peak.y).c_str(),
                       Format("%d,%d", peak.conjugateX, peak.conjugateY).c_str(), peak.period,
                       StripesText(peak).c_str(), peak.strengthDb, bands.c_str());
    }
    text += OverTimeText(report);
    text += "\nfftfilter, every band at once (--mirror takes each band's conjugate too):\n    " +
            FftfilterCommand(report) + "\n";
    text += "or, finding the patterns in every frame anew and taking them out softly:\n    " +
            AutoCommand(report) + "\n\n";
    text +=
        "FFmpeg, melt, Kdenlive and Shotcut take one band a filter instance: one instance a band,\n"
        "chained, with lowpass and mirror on. Each instance turns the picture into 8-bit RGB "
        "again,\n"
        "so every instance rounds it once more.\n\n";
    text +=
        "FFmpeg (parameters x|y|width|heigth|spectrum|lowpass|highpass|colour|mirror, with\n"
        "x = X / W, y = Y / H, width = 2 HALFWIDTH / W, heigth = 2 HALFHEIGHT / H):\n";
    if (report.paddedWidth != report.width) {
        text += Format(
            "    The width %d is not a multiple of 16, and FFmpeg hands a frei0r plug-in such "
            "rows padded:\n"
            "    pad to %d columns (repeating the last), filter, crop back. A pattern of k "
            "cycles across\n"
            "    the %d columns then lies at k x %d / %d, between bins, so the bands are those "
            "of the\n"
            "    padded frame.\n",
            report.width, report.paddedWidth, report.width, report.paddedWidth, report.width);
    }
    text += "    " + FfmpegCommand(report) + "\n\n";
    text +=
        "melt (the same fractions by parameter name, or 0=, 1=, ... by position; switches 1 or "
        "0):\n    " +
        MeltCommand(report) + "\n\n";
    text += EditorsText(report);
    text += "\n" + WindowsText(report) + "\n";
    text += Format(
        "Preview scaling: proxy clips and scaled previews hand a plug-in a smaller frame. The "
        "frei0r\n"
        "fractions follow the frame's size and keep the bands on the same pattern; the pixel "
        "values of\n"
        "fftfilter and the Windows host hold for %d x %d only.\n",
        report.width, report.height);
    return text;
}

std::string JsonReport(const PeakReport& report) {
    Json json{{"input", report.input},
              {"width", report.width},
              {"height", report.height},
              {"frames", report.frames},
              {"threshold_db", report.thresholdDb}};
    Json peaks = Json::array();
    for (std::size_t i = 0; i < report.peaks.size(); ++i) {
        Json peak = PeakJson(report.peaks[i], report.width, report.height);
        if (report.paddedWidth != report.width && report.paddedPeaks[i]) {
            peak["padded"] = PeakJson(*report.paddedPeaks[i], report.paddedWidth, report.height);
        }
        peaks.push_back(std::move(peak));
    }
    json["peaks"] = std::move(peaks);
    json["padded_width"] = report.paddedWidth;
    if (report.overTime) {
        json["over_time"] = OverTimeJson(*report.overTime);
    }
    if (!report.peaks.empty()) {
        json["commands"] = Json{{"fftfilter", FftfilterCommand(report)},
                                {"ffmpeg", FfmpegCommand(report)},
                                {"melt", MeltCommand(report)}};
        const std::optional<WindowsBand> host = WindowsHostBand(report.peaks.front());
        json["windows"] = host ? Json{{"band", BandJson(host->band)},
                                      {"whole_pattern", host->wholePattern},
                                      {"conjugate", host->conjugate}}
                               : Json(nullptr);
    }
    return json.dump(2) + "\n";
}

}  // namespace fftfilter
