// SPDX-License-Identifier: GPL-2.0-or-later
#include "tools/fftfilter/command_line.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "tools/fftfilter/cp932.h"
#include "tools/fftfilter/tool_error.h"

namespace fftfilter {
namespace {

// What the tool calls each switch on the command line, by its index in the
// table: the names the host shows are Japanese or mixed-case.
struct SwitchWord {
    // The option's name without dashes. Declare puts "--" and "--no-" before it, and DescribeTable
    // prints both forms, so it must be a word a shell user can type.
    const char* word;
    const char* effect;
};
// Entries are read by the table's switch index, so their order must follow the SWITCH_ constants.
// A missing entry would still compile and leave null pointers, which std::string cannot be built
// from.
constexpr SwitchWord kSwitchWords[SWITCH_COUNT] = {
    {"spectrum", "show the log-magnitude spectrum instead of the picture"},
    {"lowpass", "remove the band (with --spectrum: blank it)"},
    {"highpass",
     "keep only the band and stretch the result to the full luma scale (with --spectrum: show "
     "only the band); wins over --lowpass"},
    {"colour", "keep the colour (off: grey)"},
};

// Read by range index in RangeHelp, so the order must be that of the RANGE_ constants.
constexpr const char* kRangeMeanings[RANGE_COUNT] = {
    "column of the band's centre in the spectrum",
    "row of the band's centre in the spectrum",
    "half-width of the band",
    "half-height of the band",
};

// Range names also accepted in the usual spelling.
struct RangeAlias {
    // The spelling in the filter's table; RangeOptionNames compares against it exactly.
    const char* name;
    const char* alias;
};
// With this entry the range "heigth" is declared as "--heigth,--height", two names of one CLI11
// option, so counting or reading it by either name gives the same result.
constexpr RangeAlias kRangeAliases[] = {{"heigth", "height"}};

// A raw string, printed after the options by --help with its line breaks as they stand. The limits
// and exit statuses it quotes are plain text, so a change to the code behind them has to be
// repeated here.
constexpr const char* kFooter =
    R"(The band is a rectangle of spectrum coefficients from x - width to
x + width (exclusive) and from y - heigth to y + heigth, cut to the frame,
in the transform's own layout: (0, 0) is the zero frequency in the top-left
corner, the highest frequencies lie in the middle, and the band is not
mirrored unless --mirror is given. Range values may be any int32; the slider
range is what the host offers. --band X,Y,HALFWIDTH,HALFHEIGHT gives a band
in the same terms and may be repeated: LowPass removes the union of the
bands, HighPass keeps it, and --mirror applies to every one.

--band XxY+HALFWIDTHxHALFHEIGHT gives a band in cycles across and down the
frame instead, as the frei0r plug-in's band list takes it: X and Y signed
(-3 is the third column from the right), the band covering every frequency
within the half-sizes of the centre, ends included, e.g. --band 12x-3+2x1.5;
several may be joined by / in one --band. A pattern keeps its cycles when a
frame is scaled, so such a band stays on it at any size.

Pictures: 8 or 16 bits a sample, grey or colour, in any format OpenCV reads;
the output keeps size and depth. Videos: any container FFmpeg writes, with
the encoder FFmpeg picks for it (libx264 for .mp4 .mkv .mov, libvpx-vp9 for
.webm, ...) unless --codec says otherwise; sound and other streams are
copied. YUV videos give the filter their luma plane and keep their chroma
(with --chroma: filter it too, at its own size, with the bands in cycles).

Exit status: 0 done, 1 failure, 2 command line, 3 input, 4 output,
5 a frame the filter refuses (2^27 pixels or more), 128 + N ended by signal N
(130 Ctrl-C).)";

// Shows "--colour, --no-colour" rather than CLI11's "--no-colour{false}".
class SwitchFormatter : public CLI::Formatter {
public:
    std::string make_option_name(const CLI::Option* option, bool positional) const override {
        std::string name = CLI::Formatter::make_option_name(option, positional);
        const std::string marker = "{false}";
        // One option can have more than one negated name, so the search starts again after each
        // erase. It ends because every erase shortens the string and puts nothing back.
        for (auto at = name.find(marker); at != std::string::npos; at = name.find(marker)) {
            name.erase(at, marker.size());
        }
        return name;
    }
};

// Accepts letters, digits and hyphens, with no hyphen in front: "x" and "heigth" pass, while "",
// "-x" and "a b" do not. RangeOptionNames falls back to a numbered name for those refused.
bool IsOptionWord(const std::string& name) {
    if (name.empty() || name.front() == '-') {
        return false;
    }
    for (const char character : name) {
        // The cast is needed because table names are CP932, whose bytes above 0x7F can be negative
        // as char, and std::isalnum is undefined for negative values other than EOF.
        if (!std::isalnum(static_cast<unsigned char>(character)) && character != '-') {
            return false;
        }
    }
    return true;
}

// "-x" for one letter, "--width" for a word, "--range2" for a name that
// cannot be typed as an option.
std::string RangeOptionNames(const char* tableName, int index) {
    const std::string name = tableName;
    if (!IsOptionWord(name)) {
        // The index keeps the fallback names distinct, however many table names cannot be typed.
        return "--range" + std::to_string(index);
    }
    // CLI11 takes one dash for a single letter and two for a word, and separates the names of one
    // option by commas: "x" gives "-x", and "heigth" gives "--heigth,--height".
    std::string names = (name.size() == 1 ? "-" : "--") + name;
    for (const RangeAlias& alias : kRangeAliases) {
        if (name == alias.name) {
            names += std::string(",--") + alias.alias;
        }
    }
    return names;
}

// App::count looks an option up by one name, not by the comma list it was declared with. Without a
// comma, find gives npos and substr returns the whole string, so "-x" stays "-x".
std::string FirstName(const std::string& names) { return names.substr(0, names.find(',')); }

std::string OnOff(int32_t value) { return value != 0 ? "on" : "off"; }

// The table's name is CP932 and is converted, since the help is printed as UTF-8. The default and
// slider limits are read from the table, so the help follows the module in use.
std::string RangeHelp(const FilterTable& table, int index) {
    return "\"" + fftfilter::Cp932ToUtf8(table.rangeNames[index]) + "\": " + kRangeMeanings[index] +
           " (default " + std::to_string(table.rangeDefaults[index]) + ", host slider " +
           std::to_string(table.rangeMinimums[index]) + ".." +
           std::to_string(table.rangeMaximums[index]) + ")";
}

std::string SwitchHelp(const FilterTable& table, int index) {
    return "\"" + fftfilter::Cp932ToUtf8(table.switchNames[index]) +
           "\": " + kSwitchWords[index].effect + " (default " + OnOff(table.switchDefaults[index]) +
           ")";
}

// Reads the whole text as one decimal int32 or throws a usage error naming the option. Spaces,
// trailing letters and values outside the range are all refused: "12a" stops before the end, and
// "2147483648" overflows.
int32_t ParseInt32(const std::string& text, const std::string& option) {
    const char* first = text.data();
    const char* last = text.data() + text.size();
    // std::from_chars does not accept a leading plus sign, so "+5" has to be handed over as "5".
    if (first != last && *first == '+') {
        ++first;
    }
    int32_t value = 0;
    const auto [end, error] = std::from_chars(first, last, value);
    // All three tests are needed: the error code catches overflow and text without digits, the end
    // pointer catches leftovers such as the "a" of "12a", and the last one an empty number.
    if (error != std::errc() || end != last || first == last) {
        throw ToolError(ExitStatus::kUsage,
                        option + ": '" + text + "' is not an int32 (" +
                            std::to_string(std::numeric_limits<int32_t>::min()) + ".." +
                            std::to_string(std::numeric_limits<int32_t>::max()) + ")");
    }
    return value;
}

// The loops over the table run to RANGE_COUNT and SWITCH_COUNT and use the same indexes in this
// file's own arrays. ParseCommandLine and DescribeTable therefore call this before they read any
// entry; a table of another shape would be read out of bounds or described with the wrong words.
void CheckTableShape(const FilterTable& table) {
    if (table.rangeCount != RANGE_COUNT || table.switchCount != SWITCH_COUNT) {
        throw ToolError(ExitStatus::kFailure,
                        "the module has " + std::to_string(table.rangeCount) + " ranges and " +
                            std::to_string(table.switchCount) + " switches; this host knows " +
                            std::to_string(RANGE_COUNT) + " and " + std::to_string(SWITCH_COUNT));
    }
}

// The cycles form, XxY+HALFWIDTHxHALFHEIGHT, joined by /.
bool IsCycleBands(const std::string& text) { return text.find('x') != std::string::npos; }

// One --band text may hold several bands joined by "/", hence the vector; Collect appends them to
// those of earlier --band options.
std::vector<filter::CycleBand> ParseCycleBandOption(const std::string& text) {
    const std::optional<std::vector<filter::CycleBand>> bands = filter::ParseCycleBands(text);
    // The optional is tested first because its list can be looked at only when it holds one. A
    // text that parses to no bands is refused like a malformed one.
    if (!bands || bands->empty()) {
        throw ToolError(ExitStatus::kUsage,
                        "--band: '" + text +
                            "' is not bands in cycles XxY+HALFWIDTHxHALFHEIGHT (joined by /), "
                            "e.g. 12x-3+2x1.5");
    }
    return *bands;
}

// "X,Y,HALFWIDTH,HALFHEIGHT": four int32 separated by commas, in the
// ranges' terms.
filter::BandRect ParseBand(const std::string& text) {
    std::array<int32_t, 4> numbers{};
    std::size_t start = 0;
    // Each pass takes the text from start to the next comma, and the fourth takes the rest.
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        const std::size_t comma = text.find(',', start);
        const bool last = i == numbers.size() - 1;
        // A comma must be missing exactly at the fourth number. "1,2,3" fails at i = 2, where no
        // comma is found though more numbers are due; "1,2,3,4,5" fails at i = 3, where one is
        // found though none may follow.
        if (last != (comma == std::string::npos)) {
            throw ToolError(ExitStatus::kUsage, "--band: '" + text +
                                                    "' is not four numbers "
                                                    "X,Y,HALFWIDTH,HALFHEIGHT");
        }
        const std::string number = text.substr(start, last ? std::string::npos : comma - start);
        // An empty field, as in "1,,3,4", passes the comma test and is refused here.
        numbers[i] = ParseInt32(number, "--band");
        // On the last pass comma is npos and this wraps to 0, which has no effect because the loop
        // ends.
        start = comma + 1;
    }
    return filter::BandFromCentre(numbers[0], numbers[1], numbers[2], numbers[3]);
}

// More workers than this only cost memory.
constexpr int kMostJobs = 256;

// The options, bound to the values they fill.
struct Declared {
    // CLI11 keeps references to these members and fills them during parse, so the object must stay
    // in place and outlive that call. The names are kept because the collecting functions ask the
    // app by name whether an option was given.
    std::array<std::string, RANGE_COUNT> rangeNames;
    // Numbers are bound as text and converted after parsing, so that the errors come from this
    // file's parsers, with its own wording and limits.
    std::array<std::string, RANGE_COUNT> rangeTexts;
    std::array<bool, SWITCH_COUNT> switches{};
    std::vector<std::string> bands;
    std::string codec;
    std::string crf;
    std::string jobs;
    std::string descreenCutoff;
    std::string descreenTaper;
    bool list = false;
    ToolOptions options;
};

// Registers the options and their targets; nothing is checked or converted until Collect and
// CollectPeakOptions run after the parse.
void Declare(CLI::App& app, const FilterTable& table, Declared& declared) {
    app.add_option("INPUT", declared.options.input, "picture or video to read");
    app.add_option("OUTPUT", declared.options.output,
                   "file to write; its extension picks the format");
    for (int i = 0; i < RANGE_COUNT; ++i) {
        declared.rangeNames[i] = RangeOptionNames(table.rangeNames[i], i);
        app.add_option(declared.rangeNames[i], declared.rangeTexts[i], RangeHelp(table, i))
            ->type_name("INT32")
            ->group("Settings");
    }
    for (int i = 0; i < SWITCH_COUNT; ++i) {
        // Set before the flag is declared, because CLI11 leaves the variable alone when the flag
        // is absent; the table's default then stands.
        declared.switches[i] = table.switchDefaults[i] != 0;
        const std::string word = kSwitchWords[i].word;
        // The "!" marks a name that stores false. For "colour" the list is
        // "--colour,!--no-colour", so a switch that is on by default can be turned off.
        app.add_flag("--" + word + ",!--no-" + word, declared.switches[i], SwitchHelp(table, i))
            ->group("Settings");
    }
    // expected(1) lets each --band take one value; a vector option would otherwise go on to
    // swallow INPUT and OUTPUT. TakeAll then keeps the values of every repeat, in the order given.
    app.add_option("--band", declared.bands,
                   "a band by its centre and half-sizes, as the four ranges above give it, or in "
                   "cycles across and down the frame (see below); repeat it for several "
                   "(LowPass removes their union, HighPass keeps it). It replaces the band of "
                   "the ranges, which cannot be given with it")
        ->type_name("X,Y,HALFWIDTH,HALFHEIGHT|XxY+HALFWIDTHxHALFHEIGHT")
        ->expected(1)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
        ->group("Settings");
    // This flag and the others bound to options.settings write straight into the final settings,
    // so the value held there before the parse is the default that applies.
    app.add_flag("--mirror,!--no-mirror", declared.options.settings.mirror,
                 "apply every band at the conjugate frequencies too, ((W - x) mod W, (H - y) "
                 "mod H), where a real pattern has its second peak: LowPass then removes the "
                 "pattern whole instead of halving it (with --spectrum: blank or show both) "
                 "(default off)")
        ->group("Settings");
    app.add_flag("--chroma,!--no-chroma", declared.options.settings.chroma,
                 "the colour planes go through the same removal as the luma, so that a "
                 "coloured pattern goes too (with the colour kept; HighPass does not stretch "
                 "them) (default off)")
        ->group("Settings");
    // The threshold named here is declared with the peak finder's options; ParseCommandLine copies
    // it into the settings after the parse.
    app.add_flag("--auto,!--no-auto", declared.options.settings.automatic,
                 "find the periodic patterns (stripes, moire, grids) in every frame and take "
                 "them out softly: each peak of the frame's spectrum that stands --threshold dB "
                 "over its local background, and its conjugate, is brought down to that "
                 "background, keeping the picture's own detail there; works alone, with "
                 "--lowpass (the bands go too) or --highpass (the patterns inside the bands go); "
                 "ends with a summary of the patterns found (default off)")
        ->group("Settings");
    app.add_flag("--descreen,!--no-descreen", declared.options.settings.descreen,
                 "find a screen (a halftone's or a moire's lattice of peaks, at any angle) in "
                 "every frame and take it out with a smooth low-pass just below its fundamental "
                 "frequency, the lattice's peaks under the cut-off brought down to their "
                 "background; a frame without a screen stays as it is; with --auto every other "
                 "peak goes too (default off)")
        ->group("Settings");
    // Bound as text like the taper below. CollectDescreen converts each only when it was given, so
    // an absent one leaves the shape's own value untouched.
    app.add_option("--descreen-cutoff", declared.descreenCutoff,
                   "with --descreen: the low-pass's stop edge as a share of the screen's "
                   "fundamental frequency, 0.05..2 (default: automatic, 1.25, the fundamental's "
                   "peaks notched)")
        ->type_name("SHARE")
        ->group("Settings");
    app.add_option("--descreen-taper", declared.descreenTaper,
                   "with --descreen: the share of the cut-off over which the gain falls from 1 to "
                   "0 as a raised cosine, 0..1 (default 1, all of it; 0 is a hard edge, which "
                   "rings)")
        ->type_name("SHARE")
        ->group("Settings");
    app.add_flag("--soft,!--no-soft", declared.options.settings.soft,
                 "--lowpass brings its bands down to the spectrum's local background instead of "
                 "zeroing them, keeping more of the picture (default off)")
        ->group("Settings");
    app.add_flag("--view,!--no-view", declared.options.settings.view,
                 "with --spectrum: the readable view instead of the module's display: the zero "
                 "frequency in the middle, a fixed log scale (the same for every frame), the "
                 "bands outlined (their mirror too with --mirror) and a ruler in cycles, as the "
                 "band options take them (default off)")
        ->group("Settings");
    app.add_option("--codec", declared.codec,
                   "video encoder by FFmpeg's name (e.g. libx264, libx265, ffv1); default: the "
                   "container's")
        ->type_name("NAME");
    // Handed on as text without a range check here, since the valid range depends on the encoder.
    app.add_option("--crf", declared.crf,
                   "the video encoder's constant quality, lower is better (libx264, libx265: "
                   "0..51; libvpx-vp9, libaom-av1: 0..63; libvpx: 4..63)")
        ->type_name("N");
    // Both names belong to one option, so app.count("--jobs") also counts -j.
    app.add_option("-j,--jobs", declared.jobs,
                   "frames filtered at once (default: one a core, as memory allows)")
        ->type_name("N");
    app.add_flag("-q,--quiet", declared.options.quiet, "no progress line for videos");
    app.add_flag("--strict", declared.options.strict,
                 "a video frame the decoder found damaged and concealed fails the run "
                 "(status 3); without it the frame is said on stderr");
    app.add_flag("--hum", declared.options.hum,
                 "videos: find hum bars and rolling bars (bands of 0.5 to 20 cycles a frame "
                 "drifting along the rows or the columns) over the whole clip, say what they are, "
                 "and subtract them from the luma before the filter; reads the video twice");
    // Declared with two dashes because CLI11 would split "-an" into two one-letter flags;
    // ParseCommandLine rewrites that spelling before parsing.
    app.add_flag("--an", declared.options.noSound,
                 "leave the video's sound out (also -an, as in ffmpeg)");
    // Bound outside ToolOptions because ParseCommandLine deals with it itself and returns no
    // options.
    app.add_flag("--list", declared.list, "print the filter's description record and stop");
}

// Reads a number within least..most, both ends included, and refuses anything left over after it.
// A leading plus sign is refused too, as std::from_chars does not take one and none is skipped
// here.
double ParseShare(const std::string& text, const std::string& option, double least, double most) {
    double value = 0;
    const char* last = text.data() + text.size();
    const auto [end, error] = std::from_chars(text.data(), last, value);
    // The range test is written as a negated "inside" because std::from_chars accepts "nan", and
    // every comparison with NaN is false: asking whether the value lies outside would let it
    // through.
    if (error != std::errc() || end != last || text.empty() || !(value >= least && value <= most)) {
        throw ToolError(ExitStatus::kUsage, option + ": '" + text + "' is not a number " +
                                                (least > 0 ? "0.05..2" : "0..1"));
    }
    return value;
}

void CollectDescreen(ToolOptions& options, const Declared& declared, const CLI::App& app) {
    // Checked before either value is read, so a shape option without --descreen is reported as
    // such even when its value is malformed too.
    for (const char* option : {"--descreen-cutoff", "--descreen-taper"}) {
        if (app.count(option) > 0 && !options.settings.descreen) {
            throw ToolError(ExitStatus::kUsage, std::string(option) + " needs --descreen");
        }
    }
    if (app.count("--descreen-cutoff") > 0) {
        options.settings.descreenShape.cutoff =
            ParseShare(declared.descreenCutoff, "--descreen-cutoff", 0.05, 2.0);
    }
    if (app.count("--descreen-taper") > 0) {
        options.settings.descreenShape.taper =
            ParseShare(declared.descreenTaper, "--descreen-taper", 0.0, 1.0);
    }
}

// Turns the parsed texts and flags into the final options and makes the checks that involve
// several options. It needs declared.options.peaks filled in beforehand and may run once, since it
// moves the options out.
ToolOptions Collect(const FilterTable& table, Declared& declared, const CLI::App& app) {
    // After this line declared.options must not be read; the names, texts and switches beside it
    // remain usable.
    ToolOptions options = std::move(declared.options);
    // The ranges and switches are the table's, in its order.
    const auto range = [&](int i) {
        const std::string name = FirstName(declared.rangeNames[i]);
        // An option that was not given takes the table's default. The count decides this, not an
        // empty text, so an explicitly empty value reaches ParseInt32 and is refused.
        return app.count(name) > 0 ? ParseInt32(declared.rangeTexts[i], name)
                                   : table.rangeDefaults[i];
    };
    // Read in the table's order, so that the first bad one is the one said.
    const int32_t x = range(RANGE_X);
    const int32_t y = range(RANGE_Y);
    const int32_t halfWidth = range(RANGE_WIDTH);
    const int32_t halfHeight = range(RANGE_HEIGTH);
    filter::AdapterSettings& settings = options.settings;
    // The ranges always describe one band, from their defaults if need be; it stands unless --band
    // replaces it.
    settings.bands = {filter::BandFromCentre(x, y, halfWidth, halfHeight)};
    const auto& on = declared.switches;
    settings.mode = filter::FilterMode{on[SWITCH_SPECTRUM],
                                       filter::BandUseOf(on[SWITCH_LOWPASS], on[SWITCH_HIGHPASS]),
                                       on[SWITCH_COLOUR]};
    if (!declared.bands.empty()) {
        // Any --band drops the ranges' band, even when the new ones are all in cycles;
        // settings.bands is then left empty and cycleBands holds them.
        settings.bands.clear();
    }
    for (const std::string& band : declared.bands) {
        // The letter x tells the forms apart, as four comma-separated int32 have none:
        // "12x-3+2x1.5" goes to the cycles parser and "10,20,3,4" to ParseBand. Both forms may be
        // mixed across repeats.
        if (IsCycleBands(band)) {
            const std::vector<filter::CycleBand> bands = ParseCycleBandOption(band);
            settings.cycleBands.insert(settings.cycleBands.end(), bands.begin(), bands.end());
        } else {
            settings.bands.push_back(ParseBand(band));
        }
    }
    // Refuses a range option given together with --band. It comes after both have been parsed, so
    // a malformed number is reported before the conflict.
    for (int i = 0; i < RANGE_COUNT && !declared.bands.empty(); ++i) {
        const std::string name = FirstName(declared.rangeNames[i]);
        if (app.count(name) > 0) {
            throw ToolError(ExitStatus::kUsage,
                            "--band replaces the band of " + name +
                                " and the other ranges: give the bands with --band alone");
        }
    }
    CollectDescreen(options, declared, app);
    if (app.count("--codec") > 0) {
        options.codec = declared.codec;
    }
    if (app.count("--crf") > 0) {
        options.crf = declared.crf;
    }
    if (app.count("--jobs") > 0) {
        options.jobs = ParseInt32(declared.jobs, "--jobs");
        // Absent --jobs skips this check and leaves the field's initial value, so the limits apply
        // to a typed number alone.
        if (options.jobs < 1 || options.jobs > kMostJobs) {
            throw ToolError(ExitStatus::kUsage,
                            "--jobs: " + declared.jobs + " is not 1.." + std::to_string(kMostJobs));
        }
    }
    // The peak finder prints a report, so OUTPUT may be missing with --peaks. INPUT and OUTPUT are
    // not marked as required for CLI11; this test and the one in CollectPeakOptions cover them.
    if (options.input.empty() || (options.output.empty() && !options.peaks.find)) {
        throw ToolError(ExitStatus::kUsage, "INPUT and OUTPUT are required (see --help)");
    }
    return options;
}

// The peak finder's options: fftfilter --peaks INPUT [--frames N] [--json]
// [--peaks-picture FILE] [--threshold DB] [--max-peaks N].
struct PeakDeclarations {
    // Filled by CLI11 under the same terms as Declared: the object must live through the parse,
    // and the numbers wait as text for CollectPeakOptions.
    bool find = false;
    std::string frames;
    bool json = false;
    std::string picture;
    std::string threshold;
    std::string mostPeaks;
};

// Options refused without --peaks. --threshold is not among them because --auto and --descreen use
// it as well; it has its own check.
constexpr const char* kPeakOnlyOptions[] = {"--frames", "--json", "--peaks-picture", "--max-peaks"};

void DeclarePeakOptions(CLI::App& app, PeakDeclarations& declared) {
    // CLI11 prints the group's name as a heading in the help, so the usage line can stand in it.
    // Options share the heading only if they pass the same string.
    const std::string group =
        "Peak finder (fftfilter --peaks INPUT [OUTPUT]: OUTPUT names the printed commands' "
        "output)";
    app.add_flag("--peaks", declared.find,
                 "list the periodic patterns of INPUT (peaks of its spectrum) and the settings "
                 "that remove them, instead of filtering")
        ->group(group);
    app.add_option("--frames", declared.frames,
                   "a video's first N frames, whose spectra are averaged (default " +
                       std::to_string(PeakOptions::kDefaultFrames) +
                       "); the report also follows each frame's own peaks over them")
        ->type_name("N")
        ->group(group);
    app.add_flag("--json", declared.json, "print one JSON object instead of the text")
        ->group(group);
    app.add_option("--peaks-picture", declared.picture,
                   "write the spectrum, centred, with the peaks circled and the band options' "
                   "bands outlined (and their mirror with --mirror), as a PNG")
        ->type_name("FILE")
        ->group(group);
    app.add_option(
           "--threshold", declared.threshold,
           "the least strength in dB over the local background of a peak that --peaks "
           "lists or --auto and --descreen take (default 20; --auto takes it whole from 6 dB "
           "above)")
        ->type_name("DB")
        ->group(group);
    app.add_option("--max-peaks", declared.mostPeaks,
                   "list at most N peaks, strongest first (default 10)")
        ->type_name("N")
        ->group(group);
}

// Any finite number passes, zero and negative ones included. The finite test is needed because
// std::from_chars also reads "inf" and "nan".
double ParseDecibels(const std::string& text, const std::string& option) {
    double value = 0;
    const char* last = text.data() + text.size();
    const auto [end, error] = std::from_chars(text.data(), last, value);
    if (error != std::errc() || end != last || text.empty() || !std::isfinite(value)) {
        throw ToolError(ExitStatus::kUsage, option + ": '" + text + "' is not a number of dB");
    }
    return value;
}

// The limit is passed in so that each option states its own: --frames allows up to INT32_MAX,
// --max-peaks up to PeakOptions::kMostPeaks.
int32_t ParsePositive(const std::string& text, const std::string& option, int32_t most) {
    const int32_t value = ParseInt32(text, option);
    if (value < 1 || value > most) {
        throw ToolError(ExitStatus::kUsage,
                        option + ": " + text + " is not 1.." + std::to_string(most));
    }
    return value;
}

// Checks which options go together and converts the peak finder's values. It reads the input and
// flags from settings.options, so it has to run before Collect moves them away.
PeakOptions CollectPeakOptions(const CLI::App& app, const PeakDeclarations& declared,
                               const Declared& settings) {
    PeakOptions peaks;
    peaks.find = declared.find;
    if (app.count("--threshold") > 0) {
        // One of the three users of the threshold must be on; otherwise the value would be
        // accepted and have no effect.
        if (!peaks.find && !settings.options.settings.automatic &&
            !settings.options.settings.descreen) {
            throw ToolError(ExitStatus::kUsage, "--threshold needs --auto, --descreen or --peaks");
        }
        peaks.thresholdDb = ParseDecibels(declared.threshold, "--threshold");
    }
    if (!peaks.find) {
        for (const char* option : kPeakOnlyOptions) {
            if (app.count(option) > 0) {
                throw ToolError(ExitStatus::kUsage, std::string(option) + " needs --peaks");
            }
        }
        // Without --peaks the result holds find as false and perhaps a threshold, which
        // ParseCommandLine still needs for --auto and --descreen.
        return peaks;
    }
    if (settings.options.input.empty()) {
        throw ToolError(ExitStatus::kUsage, "--peaks needs INPUT, a picture or a video");
    }
    if (app.count("--frames") > 0) {
        peaks.frames = ParsePositive(declared.frames, "--frames", INT32_MAX);
    }
    peaks.json = declared.json;
    if (app.count("--peaks-picture") > 0) {
        peaks.picture = declared.picture;
    }
    if (app.count("--max-peaks") > 0) {
        peaks.mostPeaks = ParsePositive(declared.mostPeaks, "--max-peaks", PeakOptions::kMostPeaks);
    }
    // Tells a band the user typed from the ranges' defaults, which Collect turns into a band in
    // either case. One range option is enough to set it.
    peaks.bandGiven = app.count("--band") > 0;
    for (const std::string& names : settings.rangeNames) {
        peaks.bandGiven = peaks.bandGiven || app.count(FirstName(names)) > 0;
    }
    return peaks;
}

// Option errors that name the way out: the option meant by a mistyped one,
// and the form a one-letter option's value takes.

std::size_t EditDistance(const std::string& from, const std::string& to) {
    // Counts the insertions, deletions and replacements that turn one word into the other, keeping
    // a single row of the table. After pass i, row[j] is the distance between the first i letters
    // of from and the first j of to.
    std::vector<std::size_t> row(to.size() + 1);
    // The row for an empty from: reaching j letters takes j insertions.
    for (std::size_t j = 0; j < row.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= from.size(); ++i) {
        // Holds the previous row's value at j - 1, which the single row has already overwritten
        // when it is needed for a replacement.
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= to.size(); ++j) {
            const std::size_t above = row[j];
            // The cheapest of deleting, inserting and replacing, the last free when the letters
            // match. From "ab" to "b" the row starts as 0 1, becomes 1 1 after "a" and 2 1 after
            // "b", so the distance is 1.
            row[j] = std::min(
                {row[j] + 1, row[j - 1] + 1, diagonal + (from[i - 1] == to[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row.back();
}

// The option a mistyped word is closest to, where it is close enough to be
// the one meant (at most a third of its letters off).
std::optional<std::string> ClosestOption(const CLI::App& app, const std::string& word) {
    std::optional<std::string> closest;
    // One above the limit, because the test below is strict. "--lowpas" has 8 characters, dashes
    // included, so best starts at 3 and up to 2 edits are accepted; "--lowpass" is 1 away.
    std::size_t best = word.size() / 3 + 1;
    for (const CLI::Option* option : app.get_options()) {
        std::vector<std::string> names;
        // CLI11 stores names without their dashes; they are put back so that the distance counts
        // them too and the suggestion can be typed as shown.
        for (const std::string& name : option->get_lnames()) names.push_back("--" + name);
        for (const std::string& name : option->get_snames()) names.push_back("-" + name);
        for (const std::string& name : names) {
            const std::size_t distance = EditDistance(word, name);
            // On a tie the name found first is kept.
            if (distance < best) {
                best = distance;
                closest = name;
            }
        }
    }
    return closest;
}

// CLI11 reads "-x=5" as -x with the value "=5", and "-q=1" as -q and "-=1".
void RefuseJoinedShortValues(const CLI::App& app, int argc, const char* const* argv) {
    // Starts after the program's name. It looks at the raw arguments because, once CLI11 has split
    // them, the "=" looks like part of the value.
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        // Everything after "--" is positional, so a file called "-x=5" can still be named there.
        if (argument == "--") {
            return;
        }
        // The length is tested first, so the three characters read after it exist. Long options
        // such as "--band=..." fall out at the second dash, as CLI11 takes that form.
        if (argument.size() < 3 || argument[0] != '-' || argument[1] == '-' || argument[2] != '=') {
            continue;
        }
        const std::string name = argument.substr(0, 2);
        const CLI::Option* option = app.get_option_no_throw(name);
        if (option == nullptr) {
            // An unknown letter is left to the parser, whose error leads to UnexpectedArgument.
            continue;
        }
        // The least number of values tells an option from a flag: "-x=5" is answered with "-x 5",
        // and "-q=1" with the remark that -q takes no value.
        throw ToolError(ExitStatus::kUsage,
                        argument + (option->get_expected_min() > 0
                                        ? ": a one-letter option takes its value after a space: " +
                                              name + " " + argument.substr(3)
                                        : ": " + name + " takes no value"));
    }
}

// The first argument CLI11 did not expect, and the option it may stand for.
std::string UnexpectedArgument(const CLI::App& app, const CLI::ExtrasError& error) {
    // Looks for the first leftover that resembles an option; a bare word or a lone "-" is passed
    // over, since no option name could be meant by it.
    for (const std::string& argument : app.remaining()) {
        if (argument.size() < 2 || argument[0] != '-') {
            continue;
        }
        // The value is cut off so that its letters do not count as typing errors: "--lowpas=1" is
        // compared as "--lowpas".
        const std::string word = argument.substr(0, argument.find('='));
        const std::optional<std::string> meant = ClosestOption(app, word);
        return word + ": no such option" + (meant ? "; did you mean " + *meant + "?" : "") +
               " (see --help)";
    }
    // Reached when the leftovers are plain words, such as a third file name; CLI11's own message
    // then serves.
    return error.what();
}

}  // namespace

// Returns the options of a run, or nullopt when the command line asked for printed text and that
// is done. A bad command line leaves as ToolError(kUsage), so CLI11's parse exceptions do not
// reach the caller.
std::optional<ToolOptions> ParseCommandLine(const FilterTable& table, int argc,
                                            const char* const* argv) {
    CheckTableShape(table);
    CLI::App app(
        "Runs a picture or every frame of a video through the filter, with the "
        "settings a host offers.\nFilter: " +
            fftfilter::Cp932ToUtf8(table.name) + ": " + fftfilter::Cp932ToUtf8(table.information),
        "fftfilter");
    app.footer(kFooter);
    app.formatter(std::make_shared<SwitchFormatter>());
    app.set_version_flag("--version", std::string("fftfilter ") + FFT_PROJECT_VERSION,
                         "print the version and stop");
    Declared declared;
    Declare(app, table, declared);
    PeakDeclarations peakDeclarations;
    DeclarePeakOptions(app, peakDeclarations);
    // ffmpeg's -an, which CLI11 would read as -a -n.
    std::vector<const char*> arguments(argv, argv + argc);
    // The loop variable is a reference to the pointer, so the replacement lands in the copied list
    // and the caller's array stays as it was.
    for (const char*& argument : arguments) {
        if (std::string_view(argument) == "-an") {
            argument = "--an";
        }
    }
    // From here argv points into the vector, which therefore has to live until the parse is over.
    argv = arguments.data();
    // Has to precede the parse, which would take "=5" as the text of -x and lead to a less helpful
    // error later.
    RefuseJoinedShortValues(app, argc, argv);
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        // Help, version and extras are all subclasses of CLI::ParseError, so their handlers must
        // stand before the general one, which would turn a plain --help into a usage error.
        std::fputs(app.help().c_str(), stdout);
        return std::nullopt;
    } catch (const CLI::CallForVersion&) {
        std::puts((std::string("fftfilter ") + FFT_PROJECT_VERSION).c_str());
        return std::nullopt;
    } catch (const CLI::ExtrasError& error) {
        throw ToolError(ExitStatus::kUsage, UnexpectedArgument(app, error));
    } catch (const CLI::ParseError& error) {
        throw ToolError(ExitStatus::kUsage, error.what());
    }
    // Handled before anything is collected, so --list works without INPUT and OUTPUT.
    if (declared.list) {
        std::fputs(DescribeTable(table).c_str(), stdout);
        return std::nullopt;
    }
    // Must come before Collect, which reads peaks.find to decide whether OUTPUT may be missing and
    // moves the options out.
    declared.options.peaks = CollectPeakOptions(app, peakDeclarations, declared);
    // The threshold belongs to the report and to the filter alike; where none was typed, the
    // filter gets its default while peaks.thresholdDb stays empty.
    declared.options.settings.thresholdDb =
        declared.options.peaks.thresholdDb.value_or(filter::kDefaultThresholdDb);
    return Collect(table, declared, app);
}

// Builds the text of --list. It checks the table's shape itself, so it can also be called without
// ParseCommandLine.
std::string DescribeTable(const FilterTable& table) {
    CheckTableShape(table);
    // Reused for each record line; snprintf stores at most 511 characters and the terminating
    // zero, and cuts a longer line there.
    char line[512];
    std::string text;
    // The converted strings are temporaries that live until the end of this statement, long enough
    // for the pointers passed here.
    std::snprintf(line, sizeof line, "name:        %s\ninformation: %s\nflags:       0x%08X\n",
                  fftfilter::Cp932ToUtf8(table.name).c_str(),
                  fftfilter::Cp932ToUtf8(table.information).c_str(),
                  static_cast<unsigned>(table.flags));
    text += line;
    for (int i = 0; i < RANGE_COUNT; ++i) {
        // The casts make the int32_t values match %d. The option names come from the function
        // Declare uses, so the listing shows what the command line accepts, e.g.
        // "--heigth,--height".
        std::snprintf(line, sizeof line, "range  %d  %-8s default %4d  slider %d..%d  option %s\n",
                      i, fftfilter::Cp932ToUtf8(table.rangeNames[i]).c_str(),
                      static_cast<int>(table.rangeDefaults[i]),
                      static_cast<int>(table.rangeMinimums[i]),
                      static_cast<int>(table.rangeMaximums[i]),
                      RangeOptionNames(table.rangeNames[i], i).c_str());
        text += line;
    }
    for (int i = 0; i < SWITCH_COUNT; ++i) {
        // The words come from this file's list rather than the table, whose names may not be
        // typable; the table gives the name shown and the default.
        std::snprintf(line, sizeof line, "switch %d  %s  default %s  option --%s / --no-%s\n", i,
                      fftfilter::Cp932ToUtf8(table.switchNames[i]).c_str(),
                      OnOff(table.switchDefaults[i]).c_str(), kSwitchWords[i].word,
                      kSwitchWords[i].word);
        text += line;
    }
    return text;
}

}  // namespace fftfilter
