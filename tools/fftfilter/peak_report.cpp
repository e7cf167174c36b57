// SPDX-License-Identifier: GPL-2.0-or-later
#include "tools/fftfilter/peak_report.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "filter/adapter_settings.h"
#include "filter/cycle_band.h"
#include "filter/peak_rules.h"
#include "frei0r/parameters.h"

namespace fftfilter {
namespace {

using Json = nlohmann::ordered_json;

// Measures first and writes second: snprintf with no buffer returns the length without the
// terminator, and the second call puts its '\0' on the one the string already keeps past its end.
// The values go through C varargs, so a std::string must be passed as c_str(); temporaries in the
// call live until it returns.
std::string Format(const char* format, auto... values) {
    std::string text(std::size_t(std::snprintf(nullptr, 0, format, values...)), '\0');
    std::snprintf(text.data(), text.size() + 1, format, values...);
    return text;
}

// Words a POSIX shell takes as they are; anything else in single quotes.
std::string ShellWord(const std::string& word) {
    // An empty word counts as not plain: unquoted it would vanish from the command line, and the
    // arguments after it would each move up by one.
    const bool plain = !word.empty() && word.find_first_not_of(
                                            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                            "0123456789_./:=@%+,-") == std::string::npos;
    if (plain) {
        return word;
    }
    std::string quoted = "'";
    for (const char character : word) {
        // Nothing can be escaped inside single quotes, so a quote in the word closes the quoting,
        // adds an escaped quote and opens it again: it's becomes 'it'\''s'.
        quoted += character == '\'' ? std::string("'\\''") : std::string(1, character);
    }
    return quoted + "'";
}

std::string Lower(std::string text) {
    for (char& character : text) {
        // The cast to unsigned char comes first because std::tolower is undefined for negative
        // values, which bytes above 127 are where char is signed.
        character = static_cast<char>(std::tolower(static_cast<unsigned char>(character)));
    }
    return text;
}

// The same name with another extension.
std::string WithExtension(const std::string& name, const char* extension) {
    return std::filesystem::path(name).replace_extension(extension).string();
}

// Picture formats that keep every sample, and the encoder FFmpeg's (and
// MLT's avformat consumer's) image muxer takes for them.
struct LosslessPicture {
    const char* extension;
    const char* encoder;
};
constexpr LosslessPicture kLosslessPictures[] = {
    {".png", "png"}, {".tif", "tiff"}, {".tiff", "tiff"}, {".bmp", "bmp"},
    {".ppm", "ppm"}, {".pgm", "pgm"},  {".pnm", "ppm"},
};

// Compares the extension with its dot and without regard to case, so SCAN.TIF gives "tiff". Null
// means the format is not in the table: MeltCommand then falls back to png, and RepairName takes
// it as a sign that the extension has to change.
const char* PictureEncoder(const std::string& name) {
    const std::string extension = Lower(std::filesystem::path(name).extension().string());
    for (const LosslessPicture& picture : kLosslessPictures) {
        if (extension == picture.extension) {
            return picture.encoder;
        }
    }
    return nullptr;
}

std::string StripesText(const Peak& peak) {
    // No cycles across means that the brightness changes only down the frame, so the stripes lie
    // horizontally; no cycles down is the reverse. The exact zero tests leave the measured angle
    // to the slanted ones.
    if (peak.cyclesX == 0) {
        return "horizontal";
    }
    if (peak.cyclesY == 0) {
        return "vertical";
    }
    return Format("at %.1f°", peak.stripeAngle);
}

// Every band of these peaks, in the order listed.
std::vector<filter::BandRect> AllBands(const std::vector<Peak>& peaks) {
    std::vector<filter::BandRect> bands;
    for (const Peak& peak : peaks) {
        bands.insert(bands.end(), peak.bands.begin(), peak.bands.end());
    }
    return bands;
}

// The same for peaks that may be absent, as in the report's paddedPeaks: an empty entry adds no
// band, and the order of the others stays.
std::vector<filter::BandRect> AllBands(const std::vector<std::optional<Peak>>& peaks) {
    std::vector<filter::BandRect> bands;
    for (const std::optional<Peak>& peak : peaks) {
        if (peak) {
            bands.insert(bands.end(), peak->bands.begin(), peak->bands.end());
        }
    }
    return bands;
}

// The bands of these peaks in cycles, on a frame of this size.
std::vector<filter::CycleBand> CycleBandsOf(const std::vector<filter::BandRect>& bands,
                                            int32_t width, int32_t height) {
    std::vector<filter::CycleBand> cycles;
    for (const filter::BandRect& band : bands) {
        // One rectangle of bins may give several bands in cycles, so the parts are flattened into
        // one list in the order of their rectangles.
        for (const filter::CycleBand& part : filter::CycleBandsOfRect(band, width, height)) {
            cycles.push_back(part);
        }
    }
    return cycles;
}

// The one way from bins to the text that the commands, the table and the JSON show. Width and
// height must be those of the frame the bins belong to: bands of the padded frame need the padded
// width, or they would name other frequencies.
std::string BandListText(const std::vector<filter::BandRect>& bands, int32_t width,
                         int32_t height) {
    return filter::CycleBandsText(CycleBandsOf(bands, width, height));
}

// The peaks the commands remove: the listed ones, or, where every peak
// looks like the picture's own structure, those.
const std::vector<Peak>& RemovedPeaks(const PeakReport& report) {
    // Returns a reference into the report, so the report must outlive its use. The result is empty
    // only when both lists are, and callers that take front() rely on that having been ruled out
    // before.
    return report.peaks.empty() ? report.ownStructure : report.peaks;
}

// One peak with a part in colour is enough to switch the colour planes on for the whole command,
// since one filter instance takes out all the bands together.
bool AnyInColour(const std::vector<Peak>& peaks) {
    for (const Peak& peak : peaks) {
        if (peak.inColour) {
            return true;
        }
    }
    return false;
}

// One plug-in instance: LowPass and mirror on, colour kept (and filtered
// where a pattern is in colour), the four ranges' band empty, the band
// list in cycles.
frei0r::ParameterValues PluginSettings(const std::vector<filter::BandRect>& bands, int32_t width,
                                       int32_t height, bool chroma) {
    frei0r::ParameterValues values;
    for (const int range : {frei0r::kXParameter, frei0r::kYParameter, frei0r::kWidthParameter,
                            frei0r::kHeigthParameter}) {
        // Centre, width and height of zero leave the ranges without a band of their own, so what
        // is removed comes from the band list alone. EditorsText tells the reader to expect these
        // zeros in the panels.
        values.Set(range, 0.0);
    }
    values.Set(frei0r::kLowPassParameter, 1.0);
    values.Set(frei0r::kMirrorParameter, 1.0);
    values.Set(frei0r::kChromaParameter, chroma ? 1.0 : 0.0);
    values.SetBands(BandListText(bands, width, height).c_str());
    return values;
}

// The settings for the frame at its own size, shared by melt, GStreamer, the editors and FFmpeg
// without padding. Bands and colour switch come from the same list of peaks, so they cannot
// disagree.
frei0r::ParameterValues PluginSettings(const PeakReport& report) {
    const std::vector<Peak>& peaks = RemovedPeaks(report);
    return PluginSettings(AllBands(peaks), report.width, report.height, AnyInColour(peaks));
}

// Builds the tool's own command from the same peaks as PluginSettings, with the same switches:
// low-pass and mirror on, and --chroma only where one of the removed peaks is in colour.
std::string FftfilterCommand(const PeakReport& report) {
    const std::vector<Peak>& peaks = RemovedPeaks(report);
    return "fftfilter " + ShellWord(report.input) + " " + ShellWord(report.output) +
           " --lowpass --mirror" + (AnyInColour(peaks) ? " --chroma" : "") + " --band " +
           BandListText(AllBands(peaks), report.width, report.height);
}

std::string FfmpegInstance(const frei0r::ParameterValues& values) {
    return "frei0r=filter_name=fft:filter_params=" + values.ForFfmpeg();
}

// The filter text goes between double quotes as it is, so it must already suit the shell there: a
// double quote, a dollar sign or a backquote in it would not reach FFmpeg as written. For a video
// the sound is copied rather than encoded again.
std::string FfmpegCommand(const PeakReport& report, const std::string& filters) {
    return "ffmpeg -i " + ShellWord(report.input) + " -vf \"" + filters + "\"" +
           (report.video ? " -c:a copy " : " ") + ShellWord(report.output);
}

// Chooses between the plain filter and the padded chain. A frame 1918 wide padded to 1920 gets
// pad=1920, the last 2 columns filled by smear, the filter, then a crop to 1918 from the left
// edge. The bands come from paddedPeaks, but the colour switch still comes from the peaks of the
// unpadded frame.
std::string FfmpegCommand(const PeakReport& report) {
    if (report.paddedWidth == report.width) {
        return FfmpegCommand(report, FfmpegInstance(PluginSettings(report)));
    }
    // The added columns repeat the last one, as the finder pads: black ones
    // would put the pad's edges across the frequencies of vertical stripes.
    // The band list is that of the padded frame.
    const frei0r::ParameterValues padded =
        PluginSettings(AllBands(report.paddedPeaks), report.paddedWidth, report.height,
                       AnyInColour(RemovedPeaks(report)));
    return FfmpegCommand(report,
                         Format("pad=%d:%d,fillborders=right=%d:mode=smear,", report.paddedWidth,
                                report.height, report.paddedWidth - report.width) +
                             FfmpegInstance(padded) +
                             Format(",crop=%d:%d:0:0", report.width, report.height));
}

std::string MeltCommand(const PeakReport& report) {
    // A picture is given out=0 so that melt stops after frame 0 instead of holding the still for
    // longer. The arguments "1" and "0" are the words for on and off in melt's properties;
    // GStreamer's command passes "true" and "false" for the same settings.
    std::string command = "melt " + ShellWord(report.input) + (report.video ? "" : " out=0") +
                          " -filter frei0r.fft " + PluginSettings(report).ForProperties("1", "0") +
                          " -consumer avformat:" + ShellWord(report.output);
    if (!report.video) {
        // melt picks mjpeg for a picture otherwise, and renders at its
        // profile's 720 x 576: the picture's own size, with square pixels.
        const char* encoder = PictureEncoder(report.output);
        // An output name outside the lossless table gets the png encoder. The aspect is that of
        // the whole frame, width over height, which is what makes the pixels square: 1000 x 800
        // gives 1.25. Seventeen digits carry the double over without loss.
        command += Format(" vcodec=%s width=%d height=%d aspect=%.17g", encoder ? encoder : "png",
                          report.width, report.height, double(report.width) / report.height);
    }
    // Every frame rendered: melt drops frames to keep to real time otherwise.
    return command + " real_time=-2 terminate_on_pause=1";
}

// A picture as PNG, a video as uncompressed RGB in Matroska (GStreamer's
// encoders vary from system to system, and FFmpeg reads that), with no
// sound.
std::string GstreamerOutput(const PeakReport& report) {
    // The file written can differ from report.output, as out.mp4 becomes out.mkv and out.tif
    // becomes out.png, so JsonReport gives this name in a field of its own.
    return WithExtension(report.output, report.video ? ".mkv" : ".png");
}

std::string GstreamerCommand(const PeakReport& report) {
    // With -e an interrupted run still sends the end of the stream through the pipeline, which
    // lets the Matroska muxer finish its file; a picture has no need of it. Each location= is
    // quoted together with its name, so a name with spaces stays one argument.
    return std::string("gst-launch-1.0 ") + (report.video ? "-e " : "") + "filesrc " +
           ShellWord("location=" + report.input) +
           " ! decodebin ! videoconvert ! frei0r-filter-fft " +
           PluginSettings(report).ForProperties("true", "false") + " ! videoconvert ! " +
           (report.video ? "video/x-raw,format=RGB ! matroskamux" : "pngenc") + " ! filesink " +
           ShellWord("location=" + GstreamerOutput(report));
}

// A field of the editors' panels: its label in Kdenlive's description
// and in Shotcut's panel, and the frame size whose cycles it shows (0: a
// switch, or the band list's text).
struct PanelField {
    int parameter;
    const char* kdenlive;
    const char* shotcut;
    char cyclesOf;  // 'W' or 'H' for a range, 0 otherwise
};
// The order here is the order in which PanelText lists the fields. The two label columns are
// chosen by a pointer to member, so one loop serves both editors and a new field needs only a row
// here.
constexpr PanelField kPanelFields[] = {
    {frei0r::kXParameter, "Band centre, cycles across (x)", "Across (cycles)", 'W'},
    {frei0r::kYParameter, "Band centre, cycles down (y)", "Down (cycles)", 'H'},
    {frei0r::kWidthParameter, "Band width, cycles (width)", "Width (cycles)", 'W'},
    {frei0r::kHeigthParameter, "Band height, cycles (heigth)", "Height (cycles)", 'H'},
    {frei0r::kLowPassParameter, "Remove the band (LowPass)", "Remove the band (LowPass)", 0},
    {frei0r::kMirrorParameter, "Mirror the band", "Mirror the band", 0},
    {frei0r::kAutoParameter, "Find and remove patterns automatically",
     "Remove patterns automatically", 0},
    {frei0r::kChromaParameter, "Colour planes too", "Colour planes too", 0},
    {frei0r::kBandsParameter, "Further bands", "Further bands", 0},
};

// What a person sets in one editor's panel: each field as it shows it
// (the ranges in cycles, the band's whole width and height), the switches
// on or off (a new effect there has the automatic mode on), the band list
// as its text; "label: value" joined by "; ".
std::string PanelText(const frei0r::ParameterValues& values, int32_t width, int32_t height,
                      const char* PanelField::*label) {
    std::string text;
    for (const PanelField& field : kPanelFields) {
        std::string value;
        double number = 0;
        // The band list is text and not a number, so it is handled before Get is asked for a
        // number. An empty list is left out rather than shown as a label with nothing after it.
        if (field.parameter == frei0r::kBandsParameter) {
            if (values.BandsText().empty()) {
                continue;
            }
            value = values.BandsText();
        } else if (!values.Get(field.parameter, number)) {
            // A parameter for which Get gives no number is skipped, so the text names only what
            // the settings really hold.
            continue;
        } else if (field.cyclesOf != 0) {
            // The parameter is a fraction of the frame and the panel shows cycles, so it is
            // multiplied by the size it refers to: 0.25 on a width of 1920 shows as 480.
            value = Format("%.9g", number * (field.cyclesOf == 'W' ? width : height));
        } else {
            // Switches are stored as numbers too; 0.5 and above reads as on, so the 1.0 and 0.0
            // set in PluginSettings come out as on and off.
            value = number >= 0.5 ? "on" : "off";
        }
        text += (text.empty() ? "" : "; ") + std::string(field.*label) + ": " + value;
    }
    return text;
}

// Both lines come from one set of values and differ only in the labels, so the two editors cannot
// be told different settings.
std::string EditorsText(const PeakReport& report) {
    const frei0r::ParameterValues settings = PluginSettings(report);
    return "Kdenlive and Shotcut: the FFT effect once, set in its panel as below (the band's "
           "centre, "
           "width and\nheight 0 cycles: no band of the four ranges; the further bands stay on the "
           "pattern in proxies\nand scaled previews):\n    Kdenlive: " +
           PanelText(settings, report.width, report.height, &PanelField::kdenlive) +
           "\n    Shotcut: " +
           PanelText(settings, report.width, report.height, &PanelField::shotcut) + "\n";
}

// The host's sliders start at 0 and stop at fixed maximums, both ends included, and all four
// values have to fit. The test is on centre and half sizes, as the sliders take them, and not on
// the band's edges.
bool FitsWindowsSliders(const filter::BandRect& rect) {
    const RangeTerms band = InRangeTerms(rect);
    const RangeTerms& most = kWindowsSliderMaximums;
    return band.x >= 0 && band.y >= 0 && band.halfWidth >= 0 && band.halfHeight >= 0 &&
           band.x <= most.x && band.y <= most.y && band.halfWidth <= most.halfWidth &&
           band.halfHeight <= most.halfHeight;
}

std::string WindowsText(const PeakReport& report) {
    // The host takes a single band, so only the first removed peak is described. front() needs at
    // least one peak: TextReport returns early when there is none.
    const Peak& peak = RemovedPeaks(report).front();
    const std::optional<WindowsBand> host = WindowsHostBand(peak);
    std::string text =
        "Windows host (one band, not mirrored; sliders x 0..720, y 0..480, width 0..360, heigth "
        "0..240), for peak 1:\n";
    // This comes before the test of the band, because a pattern in colour alone may well have a
    // band that fits the sliders, and showing it would promise a removal the host cannot do.
    if (peak.plane != PeakPlane::kLuma) {
        return text +
               "    cannot remove it: the pattern is in the colour alone, and the host "
               "filters the luma.\n";
    }
    if (!host) {
        return text + Format(
                          "    cannot be reached: its band and its conjugate's lie beyond the "
                          "sliders (or take two bands) at %d x %d.\n",
                          report.width, report.height);
    }
    const RangeTerms band = InRangeTerms(host->band);
    text += Format("    x %d, y %d, width %d, heigth %d, LowPass on", band.x, band.y,
                   band.halfWidth, band.halfHeight);
    // The line printed above is left open, and each of the two endings completes it: either the
    // band covers both halves of the pattern, or it covers one and the reader is told that the
    // pattern is only weakened.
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

// Centre and half sizes, as fftfilter's options and the Windows sliders count them. The key is
// spelt "heigth" like the parameter, and whoever reads the JSON depends on that spelling.
Json BandJson(const filter::BandRect& rect) {
    const RangeTerms band = InRangeTerms(rect);
    return Json{
        {"x", band.x}, {"y", band.y}, {"width", band.halfWidth}, {"heigth", band.halfHeight}};
}

Json BandsJson(const std::vector<filter::BandRect>& bands) {
    Json list = Json::array();
    for (const filter::BandRect& band : bands) {
        list.push_back(BandJson(band));
    }
    return list;
}

// The same bands as fractions of the frame, as the plug-in's four ranges take them. They hold only
// for the width and height given here, so a padded peak must come with its padded width.
Json Frei0rJson(const std::vector<filter::BandRect>& bands, int32_t width, int32_t height) {
    Json list = Json::array();
    for (const filter::BandRect& band : bands) {
        const Frei0rRanges ranges = Frei0rFractions(band, width, height);
        list.push_back(Json{
            {"x", ranges.x}, {"y", ranges.y}, {"width", ranges.width}, {"heigth", ranges.heigth}});
    }
    return list;
}

// The part of a peak that depends on the frame it was found in, used both for the real frame and
// for the padded one. "band" repeats the first of "bands", so a peak must have at least one band
// here. The inner lists of name and value pairs become JSON objects.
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

// Turns edges into a centre and half sizes. Edges 10 and 14 give a half of 2 and a centre of 12,
// and 12 - 2 and 12 + 2 give the edges back; an odd extent such as 10 to 15 is rounded down to the
// same 12 and 2.
RangeTerms InRangeTerms(const filter::BandRect& band) {
    // In 64 bits: the difference of two int32 need not be one.
    const auto half = [](int32_t from, int32_t to) {
        // Halving brings even the widest difference, 2^32 - 1, back to 2147483647, the largest
        // int32, so the narrowing cast loses nothing as long as the edges are in order.
        return static_cast<int32_t>((int64_t{to} - int64_t{from}) / 2);
    };
    const int32_t halfWidth = half(band.left, band.right);
    const int32_t halfHeight = half(band.top, band.bottom);
    // The sum is also formed in 64 bits. With ordered edges the centre lies between them, so it
    // fits int32 again.
    return {static_cast<int32_t>(int64_t{band.left} + halfWidth),
            static_cast<int32_t>(int64_t{band.top} + halfHeight), halfWidth, halfHeight};
}

// Here the width and height are those of the whole band, hence the factor 2, while x and y stay
// its centre. A band at x 480 with a half width of 3 on a 1920 wide frame gives 0.25 and 6 / 1920
// = 0.003125. The division is in double, and neither size may be zero.
Frei0rRanges Frei0rFractions(const filter::BandRect& rect, int32_t width, int32_t height) {
    const RangeTerms band = InRangeTerms(rect);
    return {double(band.x) / width, double(band.y) / height, 2.0 * band.halfWidth / width,
            2.0 * band.halfHeight / height};
}

// Tries the bands from the best result to the least: one that covers the whole pattern, then the
// peak's own, then its conjugate's. The flags in the result say which one it was, and WindowsText
// words its advice by them.
std::optional<WindowsBand> WindowsHostBand(const Peak& peak) {
    const std::optional<filter::BandRect>& whole = peak.wholePatternBand;
    if (whole && FitsWindowsSliders(*whole)) {
        return WindowsBand{*whole, true, false};
    }
    // The host holds one band, so a peak that needs two cannot be entered even if each of them
    // would fit the sliders.
    if (peak.bands.size() == 1 && FitsWindowsSliders(peak.bands.front())) {
        return WindowsBand{peak.bands.front(), false, false};
    }
    const std::vector<filter::BandRect>& conjugate = peak.conjugateBands;
    // The conjugate's band does as well as the peak's own, since the host keeps the real part of
    // the result and either half weakens the pattern equally. It helps where the peak itself lies
    // beyond the sliders.
    if (conjugate.size() == 1 && FitsWindowsSliders(conjugate.front())) {
        return WindowsBand{conjugate.front(), false, true};
    }
    return std::nullopt;
}

// What the finder cannot see: bars of a few cycles a frame lie among the
// picture's own layout, and only their drift through a video tells them
// apart.
std::string NearZeroText(const PeakReport& report) {
    // The same constant is given as bins and as cycles because one bin is one cycle a frame. It
    // goes in twice, once for each %d.
    return Format(
               "Not searched: the zone within %d bins of the zero frequency both across and down "
               "(patterns of\n%d cycles a frame or fewer along the rows or the columns), where "
               "the picture's own layout lies.\n",
               kNearZeroBins, kNearZeroBins) +
           (report.video ? std::string("Hum bars and rolling bars (0.5 to 20 cycles a frame, "
                                       "drifting through the frames) are\nfound and removed by "
                                       "fftfilter --hum INPUT OUTPUT, which fits them over the "
                                       "whole video.\n")
                         : std::string("On a video, fftfilter --hum finds hum bars and rolling "
                                       "bars there by their drift.\n"));
}

// Splits the found peaks into patterns and the picture's own structure, keeping their order, so
// `found` should come strongest first as the report says. The limit holds for each list by itself,
// while the counts go on past it: with a limit of 2, five patterns and one of the picture's own
// give 2 listed of 5 and 1 of 1.
void SelectPeaks(const std::vector<Peak>& found, int32_t listed, PeakReport& report) {
    // Lists and counts start afresh, so a report can be filled again without keeping peaks of an
    // earlier choice.
    report.peaks.clear();
    report.ownStructure.clear();
    report.qualified = 0;
    report.ownStructureQualified = 0;
    for (const Peak& peak : found) {
        const bool own = peak.ownStructure != OwnStructure::kNo;
        std::vector<Peak>& list = own ? report.ownStructure : report.peaks;
        int& count = own ? report.ownStructureQualified : report.qualified;
        // Compared in 64 bits and signed, so a limit of zero or less lists nothing instead of
        // turning into a huge unsigned number. The count below grows all the same, and ListedText
        // works out from it how many were left out.
        if (int64_t(list.size()) < listed) {
            list.push_back(peak);
        }
        ++count;
    }
}

std::string RepairName(const std::string& input, bool video) {
    const std::filesystem::path path(input);
    const std::string extension = path.extension().string();
    // A picture keeps its extension only if the format is in the lossless table; saving to another
    // one could lose samples again after the filter. A video keeps its own in any case.
    const bool kept = video || PictureEncoder(input) != nullptr;
    return (path.parent_path() / (path.stem().string() + "_filtered" + (kept ? extension : ".png")))
        .string();
}

namespace {

const char* PlaneText(const Peak& peak) {
    // The plane is looked at first: a peak found outside the luma is "colour" whatever its
    // inColour flag says, and the flag only tells whether a luma peak has a part in colour too.
    if (peak.plane != PeakPlane::kLuma) {
        return "colour";
    }
    return peak.inColour ? "luma+colour" : "luma";
}

const char* OwnStructureText(OwnStructure own) {
    // There is no default case, so a compiler that warns about unhandled enumerators can point
    // here when a new reason is added.
    switch (own) {
        case OwnStructure::kWeakAlone:
            return "weak, no harmonic";
        case OwnStructure::kAlongAnEdge:
            return "along an edge";
        case OwnStructure::kNo:
            break;
    }
    return "";
}

// Draws both tables; `reasons` adds the last column, for the peaks set aside as the picture's own.
// Rows count from 1, and row 1 of the table of removed peaks is the "peak 1" that WindowsText
// speaks of.
std::string PeakTable(const std::vector<Peak>& peaks, int32_t width, int32_t height, bool reasons) {
    std::string text =
        " #  bin          period      stripes     strength  plane        band in cycles" +
        std::string(reasons ? "          looks like" : "") + "\n";
    for (std::size_t i = 0; i < peaks.size(); ++i) {
        const Peak& peak = peaks[i];
        // The column widths are minimums: a long band list pushes the rest of its row along and is
        // not cut. Without `reasons` the last two values are empty strings, so the format always
        // has a value for each %s.
        text += Format("%2zu  %-11s  %7.2f px  %-10s  %5.1f dB  %-11s  %-20s%s%s\n", i + 1,
                       Format("%d,%d", peak.x, peak.y).c_str(), peak.period,
                       StripesText(peak).c_str(), peak.strengthDb, PlaneText(peak),
                       BandListText(peak.bands, width, height).c_str(), reasons ? "  " : "",
                       reasons ? OwnStructureText(peak.ownStructure) : "");
    }
    return text;
}

// No bands are passed here, nor in the descreening command below, because these modes look for the
// patterns themselves in every frame.
std::string AutoCommand(const PeakReport& report) {
    return "fftfilter " + ShellWord(report.input) + " " + ShellWord(report.output) + " --auto";
}

std::string DescreenCommand(const PeakReport& report) {
    return "fftfilter " + ShellWord(report.input) + " " + ShellWord(report.output) + " --descreen";
}

// The luma's listed peaks, as the descreening finds a screen.
bool LooksLikeAScreen(const PeakReport& report) {
    // Only listed luma peaks take part: those set aside as the picture's own structure, and those
    // beyond the listing limit, have no say in whether a screen is seen.
    std::vector<filter::PeakFrequency> frequencies;
    for (const Peak& peak : report.peaks) {
        if (peak.plane == PeakPlane::kLuma) {
            // Cycles a pixel rather than cycles a frame, so that both directions have one scale on
            // a frame that is not square: 240 cycles across 1920 columns and 135 down 1080 rows
            // are both 0.125, a period of 8 pixels.
            frequencies.push_back(
                {double(peak.cyclesX) / report.width, double(peak.cyclesY) / report.height});
        }
    }
    return filter::FormsAScreen(frequencies);
}

std::string OverTimeText(const PeakReport& report) {
    // With a single frame there is nothing to follow over time, so the section is left out whole.
    if (!report.overTime || report.overTime->frames() < 2) {
        return "";
    }
    const PatternTracks& tracks = *report.overTime;
    std::string text = Format(
        "\nOver time, each frame on its own (peaks in %lld of the %lld frames), longest first:\n",
        static_cast<long long>(tracks.framesWithPatterns()),
        static_cast<long long>(tracks.frames()));
    const std::vector<PatternTracks::Track> all = tracks.Tracks();
    // Shows at most five tracks more than there are listed peaks: 3 peaks allow 8 tracks, and no
    // listed peak still allows 5. The JSON gives all of them.
    for (std::size_t i = 0; i < all.size() && i < report.peaks.size() + 5; ++i) {
        text += "    " + tracks.Describe(all[i]) + "\n";
    }
    return text;
}

std::string ListedText(const PeakReport& report) {
    std::string text;
    // What SelectPeaks counted less what it kept: 12 qualified with 8 listed gives 4 more, and the
    // text then proposes --max-peaks 12.
    const int left = report.qualified - int(report.peaks.size());
    if (left > 0) {
        text += Format(
            "\n%d more peaks qualified than are listed (%d in all); --max-peaks %d lists them "
            "all.\n",
            left, report.qualified, std::min(report.qualified, 1000));
    }
    // The reason for showing these depends on the other list: with patterns listed they stay out
    // of the commands, and without any they are what RemovedPeaks returns, so the sentence must
    // not say they are left out.
    if (!report.ownStructure.empty()) {
        text += Format(
            "\nThese look like the picture's own structure rather than a pattern (close to the "
            "threshold\nwith no harmonic, or on a ridge through the zero frequency, as a straight "
            "edge gives),\n%s:\n\n",
            report.peaks.empty()
                ? "and nothing else qualified"
                : "and are left out of the commands; add a band with --band to remove one anyway");
        text += PeakTable(report.ownStructure, report.width, report.height, true);
        const int more = report.ownStructureQualified - int(report.ownStructure.size());
        if (more > 0) {
            text += Format("    (and %d more of them)\n", more);
        }
    }
    return text;
}

// Frames are counted from 0 in the tracks and from 1 in the JSON, hence the + 1 on the first and
// last frame. The start and end cycles are plain pairs of numbers, so they become arrays with x
// first.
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

}  // namespace

std::string TextReport(const PeakReport& report) {
    std::string text = report.input + Format(": %d x %d pixels, ", report.width, report.height) +
                       (report.video ? Format("its first %d frames averaged", report.frames)
                                     : std::string("a picture")) +
                       ".\n";
    // Besides giving the short answer, this return ensures that RemovedPeaks is not empty in all
    // that follows, which the commands and the front() in WindowsText need.
    if (report.peaks.empty() && report.ownStructure.empty()) {
        return text +
               Format(
                   "No peak stands %g dB or more above its local background: no periodic "
                   "pattern to remove\namong the frequencies searched.\n",
                   report.thresholdDb) +
               NearZeroText(report);
    }
    text += Format(
        "Peaks %g dB or more above their local background (the median of the bins 4 to 8 away),\n"
        "strongest first, on the luma and the colour planes; bins as -x and -y take them:\n\n",
        report.thresholdDb);
    // With no pattern listed the table is left out here, and ListedText prints the peaks with
    // their reasons instead; the reader is warned because the commands do remove them.
    if (report.peaks.empty()) {
        text +=
            "Every peak that qualified looks like the picture's own structure (below); the "
            "commands remove\nthem all the same: leave out the bands you want to keep.\n";
    } else {
        text += PeakTable(report.peaks, report.width, report.height, false);
    }
    text += ListedText(report);
    if (LooksLikeAScreen(report)) {
        text +=
            "\nThese peaks form a screen (a lattice in more than one direction, as a halftone's "
            "dots or a\nprint's moire give): notches leave its dot texture, a low-pass below "
            "its fundamental\ntakes it out. --descreen finds it in every frame and does that:\n"
            "    " +
            DescreenCommand(report) + "\n";
    }
    text += OverTimeText(report);
    // Taken from the removed peaks, as the commands take it, so that the sentence agrees with the
    // --chroma they carry.
    const bool chroma = AnyInColour(RemovedPeaks(report));
    text += Format(
        "\nEvery command removes the bands mirrored (each band's conjugate too) in one filter "
        "instance,\n%sand writes %s.\n",
        chroma ? "from the luma and the colour planes (a pattern is in colour),\n" : "",
        report.video ? "the video again" : "a picture that keeps every sample");
    text += "\nfftfilter:\n    " + FftfilterCommand(report) + "\n";
    text += "or, finding the patterns in every frame anew and taking them out softly:\n    " +
            AutoCommand(report) + "\n";
    text += "\nFFmpeg:\n";
    // The same test as in FfmpegCommand, so the explanation appears exactly when the command pads.
    // With 1000 columns padded to 1008, a pattern of 125 cycles across lies at 125 x 1008 / 1000 =
    // 126.
    if (report.paddedWidth != report.width) {
        text += Format(
            "    The width %d is not a multiple of 16, and FFmpeg hands a frei0r plug-in such "
            "rows padded:\n"
            "    pad to %d columns (repeating the last), filter, crop back. A pattern of k "
            "cycles across\n"
            "    the %d columns then lies at k x %d / %d, so the bands are those of the padded "
            "frame.\n",
            report.width, report.paddedWidth, report.width, report.paddedWidth, report.width);
    }
    text += "    " + FfmpegCommand(report) + "\n";
    text += "\nmelt:\n    " + MeltCommand(report) + "\n";
    text += Format("\nGStreamer (%s):\n    ",
                   report.video ? "uncompressed video into Matroska, no sound" : "a PNG") +
            GstreamerCommand(report) + "\n\n";
    text += EditorsText(report);
    text += "\n" + WindowsText(report) + "\n";
    text += NearZeroText(report) + "\n";
    text += Format(
        "Preview scaling: proxy clips and scaled previews hand a plug-in a smaller frame, on "
        "which a\n"
        "pattern keeps its cycles across and down the frame. The band list is in cycles and "
        "stays on\n"
        "it; the four ranges' fractions do not (at another size a fraction lands on another "
        "frequency),\n"
        "and the bins of fftfilter's -x, -y, --width, --heigth and the Windows host hold for "
        "%d x %d only.\n",
        report.width, report.height);
    return text;
}

namespace {

// Adds to PeakJson what is said once for each peak and not repeated for its padded twin. A peak
// that is not the picture's own has null as its reason rather than an empty text; both branches
// are wrapped in Json to give the conditional one type.
Json PeakEntry(const Peak& peak, int32_t width, int32_t height) {
    Json entry = PeakJson(peak, width, height);
    entry["plane"] = PlaneText(peak);
    entry["band_list"] = BandListText(peak.bands, width, height);
    entry["own_structure"] = peak.ownStructure == OwnStructure::kNo
                                 ? Json(nullptr)
                                 : Json(OwnStructureText(peak.ownStructure));
    return entry;
}

}  // namespace

std::string JsonReport(const PeakReport& report) {
    Json json{{"input", report.input},        {"output", report.output},
              {"width", report.width},        {"height", report.height},
              {"frames", report.frames},      {"threshold_db", report.thresholdDb},
              {"qualified", report.qualified}};
    Json peaks = Json::array();
    for (std::size_t i = 0; i < report.peaks.size(); ++i) {
        Json peak = PeakEntry(report.peaks[i], report.width, report.height);
        // paddedPeaks runs parallel to peaks, so entry i belongs to peak i and there must be as
        // many as there are peaks whenever the widths differ. With equal widths it is not read at
        // all, and an empty entry leaves the "padded" key out.
        if (report.paddedWidth != report.width && report.paddedPeaks[i]) {
            peak["padded"] = PeakJson(*report.paddedPeaks[i], report.paddedWidth, report.height);
        }
        peaks.push_back(std::move(peak));
    }
    json["peaks"] = std::move(peaks);
    Json own = Json::array();
    for (const Peak& peak : report.ownStructure) {
        own.push_back(PeakEntry(peak, report.width, report.height));
    }
    json["own_structure"] = std::move(own);
    json["own_structure_qualified"] = report.ownStructureQualified;
    json["screen"] = LooksLikeAScreen(report);
    json["padded_width"] = report.paddedWidth;
    // The zone the finder leaves out: |x| and |y| both this close to 0.
    json["unsearched_near_zero_bins"] = kNearZeroBins;
    // The key is missing when nothing was followed over time. Unlike the text, this asks for no
    // minimum of two frames.
    if (report.overTime) {
        json["over_time"] = OverTimeJson(*report.overTime);
    }
    // With nothing to remove there are no commands, and all the keys from "bands" to "windows" are
    // missing rather than empty. The test also guards the front() below.
    if (!RemovedPeaks(report).empty()) {
        // These bands are for the frame at its own width. The ffmpeg command beneath may carry
        // others, those of the padded frame, so the two need not match.
        json["bands"] = BandListText(AllBands(RemovedPeaks(report)), report.width, report.height);
        json["chroma"] = AnyInColour(RemovedPeaks(report));
        json["commands"] = Json{{"fftfilter", FftfilterCommand(report)},
                                {"ffmpeg", FfmpegCommand(report)},
                                {"melt", MeltCommand(report)},
                                {"gstreamer", GstreamerCommand(report)}};
        json["gstreamer_output"] = GstreamerOutput(report);
        const std::optional<WindowsBand> host = WindowsHostBand(RemovedPeaks(report).front());
        // Null says that no single band within the sliders reaches the first removed peak. The
        // Json around each branch gives the conditional one type.
        json["windows"] = host ? Json{{"band", BandJson(host->band)},
                                      {"whole_pattern", host->wholePattern},
                                      {"conjugate", host->conjugate}}
                               : Json(nullptr);
    }
    return json.dump(2) + "\n";
}

}  // namespace fftfilter
