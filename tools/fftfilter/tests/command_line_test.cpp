// SPDX-License-Identifier: GPL-2.0-or-later
// The options come from the filter's description table: the real table's
// names, defaults and slider ranges, and a stub table's others.
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "host/filter_api.h"
#include "tool_runner.h"
#include "tools/fftfilter/command_line.h"
#include "tools/fftfilter/frame_filter.h"
#include "tools/fftfilter/tool_error.h"

namespace {

using fftfilter_tests::RunTool;
using testing::HasSubstr;
using testing::Not;

// The exit status is asserted first and prints the tool's stderr, so a run that fails outright
// gives its own reason instead of a list of missing substrings. The expected pieces join option,
// table name, default and slider range, and the last range answers to both spellings, --heigth and
// --height.
TEST(CommandLine, HelpShowsTheModulesSettings) {
    const fftfilter_tests::ToolRun run = RunTool({"--help"});
    ASSERT_EQ(run.status, 0) << run.err;
    for (const char* expected :
         {"-x INT32", "\"x\": column", "(default 50, host slider 0..720)", "--width INT32",
          "(default 50, host slider 0..360)", "--heigth,--height INT32",
          "\"heigth\": half-height of the band (default 50, host slider 0..240)",
          "--spectrum,--no-spectrum", "\"スペクトル表示\"", "\"LowPass\"", "\"HighPass\"",
          "--colour,--no-colour", "\"色の表示\": keep the colour (off: grey) (default on)",
          "FFT: もっとFFTする！"}) {
        EXPECT_THAT(run.out, HasSubstr(expected));
    }
}

// The pieces hold the exact column padding and, in the first three, the newline, so a change of
// layout in --list fails here as well as a change of value. The numbers are zero-based indexes:
// range 3 is the last of the four, switch 3 the last of the switches.
TEST(CommandLine, ListPrintsTheDescriptionRecord) {
    const fftfilter_tests::ToolRun run = RunTool({"--list"});
    ASSERT_EQ(run.status, 0) << run.err;
    for (const char* expected :
         {"name:        FFT\n", "information: もっとFFTする！\n", "flags:       0x00040000\n",
          "range  3  heigth   default   50  slider 0..240", "switch 0  スペクトル表示  default off",
          "switch 3  色の表示  default on"}) {
        EXPECT_THAT(run.out, HasSubstr(expected));
    }
}

// A table of other settings: the options follow whatever table they are
// built from.
constexpr const char* kStubRangeNames[RANGE_COUNT] = {"u", "v", "spread", "rise"};
// The four defaults differ from one another, so a value printed or applied under the wrong index
// shows. Each lies within its own slider range, such as -2 in -6..6.
constexpr int32_t kStubRangeDefaults[RANGE_COUNT] = {1, -2, 3, 4};
// Negative minimums, different for each range, show that the help takes the lower bound from the
// table: range 0 must read "-5..5", where the real table's ranges start at 0.
constexpr int32_t kStubRangeMinimums[RANGE_COUNT] = {-5, -6, -7, -8};
constexpr int32_t kStubRangeMaximums[RANGE_COUNT] = {5, 6, 7, 8};
// "表示" and "色" in code page 932.
constexpr const char* kStubSwitchNames[SWITCH_COUNT] = {"\x95\x5C\x8E\xA6", "Low", "High",
                                                        "\x90\x46"};
// The first switch is on and the last one off, the reverse of the real table, so the "(default
// on)" and "(default off)" that the help test expects cannot come from the real table's values.
constexpr int32_t kStubSwitchDefaults[SWITCH_COUNT] = {1, 0, 0, 0};

// The fields not named (the host's words, the callbacks) stay 0.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
FilterTable StubTable() {
    // The table holds pointers to the arrays above, which have static storage, so it can be
    // returned by value and copied freely. Its Japanese texts are code page 932 bytes, while the
    // help is compared with UTF-8 literals: the conversion is tested along with the values.
    return FilterTable{.name = "Stub",
                       .rangeCount = RANGE_COUNT,
                       .rangeNames = kStubRangeNames,
                       .rangeDefaults = kStubRangeDefaults,
                       .rangeMinimums = kStubRangeMinimums,
                       .rangeMaximums = kStubRangeMaximums,
                       .switchCount = SWITCH_COUNT,
                       .switchNames = kStubSwitchNames,
                       .switchDefaults = kStubSwitchDefaults,
                       .information = "\x83\x65\x83\x58\x83\x67"};  // "テスト"
}
#pragma GCC diagnostic pop

// Runs the parser in this process against a table of the caller's choice, which RunTool cannot do.
// An empty result means the parser has answered by itself, as for --help, and there is nothing to
// filter.
std::optional<fftfilter::ToolOptions> Parse(const FilterTable& table,
                                            std::vector<std::string> arguments) {
    // The program's name takes slot 0, where a command line has it. The insertion has to come
    // before the pointers are taken, since it may move the strings and leave earlier c_str()
    // results dangling.
    arguments.insert(arguments.begin(), "fftfilter");
    // These pointers borrow from the strings in arguments, which live until the function returns.
    // No null pointer closes the array, so its end is known from the count alone.
    std::vector<const char*> argv;
    for (const std::string& argument : arguments) argv.push_back(argument.c_str());
    return fftfilter::ParseCommandLine(table, static_cast<int>(argv.size()), argv.data());
}

TEST(CommandLine, AnotherTableGivesOtherOptions) {
    const FilterTable table = StubTable();
    // The parser prints the help from within the test process, so gtest has to catch stdout. The
    // capture ends before the first expectation.
    testing::internal::CaptureStdout();
    const auto none = Parse(table, {"--help"});
    const std::string help = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(none.has_value());
    for (const char* expected :
         {"-u INT32", "\"u\": column", "(default 1, host slider -5..5)", "-v INT32",
          "(default -2, host slider -6..6)", "--spread INT32", "--rise INT32",
          "\"表示\": show the log-magnitude spectrum instead of the picture (default on)",
          "\"色\": keep the colour (off: grey) (default off)", "Stub: テスト"}) {
        EXPECT_THAT(help, HasSubstr(expected));
    }
    // Names of the real table must be gone, not merely joined by the stub's.
    EXPECT_THAT(help, Not(HasSubstr("--heigth")));
    EXPECT_THAT(help, Not(HasSubstr("-x ")));

    // "-3" stands as the value of -u although it begins with a dash. -v and --spread are left out,
    // so the table's -2 and 3 must fill in.
    const auto options =
        Parse(table, {"in.png", "out.png", "-u", "-3", "--rise", "7", "--no-spectrum"});
    ASSERT_TRUE(options.has_value());
    // u, v, spread, rise = -3, -2, 3, 7: columns -3 - 3 to -3 + 3, rows -2 - 7 to -2 + 7.
    EXPECT_THAT(options->settings.bands, testing::ElementsAre(filter::BandRect{-6, -9, 0, 5}));
    // The stub turns its first switch on, so a mode with both flags false needs --no-spectrum to
    // have overridden the table's default. The rest follows from switches that are 0 in the table.
    EXPECT_EQ(options->settings.mode, (filter::FilterMode{false, filter::BandUse::kNone, false}));
    // -x exists in the real table but not in the stub's. The exception is caught by hand because
    // its status is compared too, which EXPECT_THROW alone would not do.
    try {
        Parse(table, {"in.png", "out.png", "-x", "1"});
        ADD_FAILURE() << "-x accepted";
    } catch (const fftfilter::ToolError& error) {
        EXPECT_EQ(error.status(), fftfilter::ExitStatus::kUsage);
    }
}

// Several bands, each four int32 of the ranges' meaning, replace the ranges'
// band; --mirror applies to all of them.
TEST(CommandLine, BandsAndMirror) {
    // Both ways of giving a value are used, separate and after "=". The first band has a negative
    // half-height: 5 - -2 = 7 and 5 + -2 = 3, so its first row lies below its last, and the parser
    // must pass that on without swapping the two.
    const auto options = Parse(*GetFilterTable(), {"in.png", "out.png", "--band", "9,5,2,-2",
                                                   "--band=-1,2147483647,0,7", "--mirror"});
    ASSERT_TRUE(options.has_value());
    // centre -+ half-size; 2147483647 + 7 wraps as an int32 sum does.
    EXPECT_THAT(options->settings.bands,
                testing::ElementsAre(filter::BandRect{7, 7, 11, 3},
                                     filter::BandRect{-1, 2147483640, -1, INT32_MIN + 6}));
    EXPECT_TRUE(options->settings.mirror);
    // With both forms of a switch given, the later one decides.
    const auto plain = Parse(*GetFilterTable(), {"in.png", "out.png", "--mirror", "--no-mirror"});
    ASSERT_TRUE(plain.has_value());
    // The ranges' band, at the table's defaults 50, 50, 50, 50.
    EXPECT_THAT(plain->settings.bands, testing::ElementsAre(filter::BandRect{0, 0, 100, 100}));
    EXPECT_FALSE(plain->settings.mirror);

    const fftfilter_tests::ToolRun help = RunTool({"--help"});
    for (const char* expected : {"--band X,Y,HALFWIDTH,HALFHEIGHT", "--mirror,--no-mirror",
                                 "(W - x) mod W", "may be repeated"}) {
        EXPECT_THAT(help.out, HasSubstr(expected));
    }
}

// --band in cycles, beside the bins' form and joined by /; --chroma.
TEST(CommandLine, BandsInCyclesAndChroma) {
    // A band in cycles is written as centre, plus sign, half-sizes: "12x-3+2x1.5" becomes {12, -3,
    // 2, 1.5}. The two forms go to separate lists, and the cycle bands keep their order across
    // repeated options.
    const auto options =
        Parse(*GetFilterTable(), {"in.png", "out.png", "--band", "12x-3+2x1.5/0x40+3x2", "--band",
                                  "9,5,2,2", "--band", "-0.5x7+0x1", "--chroma"});
    ASSERT_TRUE(options.has_value());
    EXPECT_THAT(options->settings.bands, testing::ElementsAre(filter::BandRect{7, 3, 11, 7}));
    EXPECT_EQ(options->settings.cycleBands,
              (std::vector<filter::CycleBand>{{12, -3, 2, 1.5}, {0, 40, 3, 2}, {-0.5, 7, 0, 1}}));
    EXPECT_TRUE(options->settings.chroma);
    // Refused in turn: a centre without half-sizes, a separator other than "/", and a band given
    // together with one of the range options.
    for (const std::vector<std::string>& refused : {std::vector<std::string>{"--band", "12x3"},
                                                    {"--band", "12x3+1x1|2x2+1x1"},
                                                    {"--band", "12x3+1x1", "-x", "4"}}) {
        std::vector<std::string> arguments = {"in.png", "out.png"};
        arguments.insert(arguments.end(), refused.begin(), refused.end());
        EXPECT_THROW(Parse(*GetFilterTable(), arguments), fftfilter::ToolError) << refused[1];
    }
    EXPECT_FALSE(Parse(*GetFilterTable(), {"in.png", "out.png"})->settings.chroma);
    // Bands in cycles alone replace the ranges' band too.
    EXPECT_TRUE(Parse(*GetFilterTable(), {"in.png", "out.png", "--band", "1x1+0x0"})
                    ->settings.bands.empty());
}

// --version names the project's version, on stdout, and stops.
TEST(CommandLine, Version) {
    // The whole output is compared, not a part of it, so an extra line on stdout would fail.
    const fftfilter_tests::ToolRun run = RunTool({"--version"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, std::string("fftfilter ") + FFT_PROJECT_VERSION + "\n");
}

// The option names of --help (its first column) and of the man page (the
// lines after .TP, with groff's \- as -).
std::set<std::string> OptionNames(const std::string& text, const std::regex& line) {
    // A set drops repeats and sorts, so help and man page may list the options in different
    // orders.
    std::set<std::string> names;
    // A name has to follow the line's start, a space or a comma. Thus "--spectrum,--no-spectrum"
    // gives two names, and the "-spectrum" inside the second is not taken for a third.
    const std::regex name(R"((^|[ ,])(--?[a-z][a-z0-9-]*))");
    std::istringstream lines(text);
    std::string current;
    while (std::getline(lines, current)) {
        std::smatch found;
        if (!std::regex_search(current, found, line)) continue;
        // A string of its own is needed here: the regex iterators point into it for the whole
        // loop. The caller's expression must therefore have a first group, holding the part with
        // the names.
        const std::string column = found[1];
        for (auto at = std::sregex_iterator(column.begin(), column.end(), name);
             at != std::sregex_iterator(); ++at) {
            // Group 2 is the name without the space or comma before it.
            names.insert((*at)[2]);
        }
    }
    return names;
}

TEST(CommandLine, ManPageHasTheOptionsOfHelp) {
    const fftfilter_tests::ToolRun help = RunTool({"--help"});
    ASSERT_EQ(help.status, 0);
    std::ifstream file(FFT_MAN_PAGE);
    std::string page((std::istreambuf_iterator<char>(file)), {});
    ASSERT_FALSE(page.empty()) << FFT_MAN_PAGE;
    std::string plain;
    // Set at the end of each turn, so it tells the next turn that its line follows .TP and names
    // an option.
    bool afterTp = false;
    std::istringstream lines(page);
    for (std::string line; std::getline(lines, line);) {
        if (afterTp) {
            // The markup goes in steps. In ".B \-\-view" the dashes are restored first, then the
            // macro turns into a space, not into nothing, because OptionNames looks for a name
            // after a space, a comma or the line's start.
            line = std::regex_replace(line, std::regex(R"(\\-)"), "-");
            line = std::regex_replace(line, std::regex(R"(\\f[BIRP])"), "");
            line = std::regex_replace(line, std::regex(R"("|\.B[IR]? )"), " ");
            plain += "OPTION " + line + "\n";
        }
        afterTp = line == ".TP";
    }
    // The help's first column starts after two spaces with a dash and ends at the next two spaces
    // or at the line's end. Options mentioned in the descriptions are thus not counted.
    const std::set<std::string> fromHelp =
        OptionNames(help.out, std::regex(R"(^  (-\S.*?)(  |$))"));
    const std::set<std::string> fromPage = OptionNames(plain, std::regex(R"(^OPTION (.*)$)"));
    // Guards the comparison below: if neither expression matched, two empty sets would be equal
    // and the test would pass without having compared a name.
    EXPECT_GE(fromHelp.size(), 20u);
    EXPECT_EQ(fromPage, fromHelp);
}

// --view reaches the core's settings; off unless given.
TEST(CommandLine, View) {
    const auto viewed = Parse(*GetFilterTable(), {"in.png", "out.png", "--spectrum", "--view"});
    ASSERT_TRUE(viewed.has_value());
    EXPECT_TRUE(viewed->settings.view);
    const auto plain = Parse(*GetFilterTable(), {"in.png", "out.png", "--spectrum"});
    ASSERT_TRUE(plain.has_value());
    EXPECT_FALSE(plain->settings.view);
}

TEST(CommandLine, VideoOptions) {
    // The quality is kept as the text typed, "20.5", while the number of jobs is parsed.
    const auto options = Parse(*GetFilterTable(), {"in.mp4", "out.mkv", "--codec", "libx265",
                                                   "--crf", "20.5", "--jobs", "3"});
    ASSERT_TRUE(options.has_value());
    EXPECT_EQ(options->codec, "libx265");
    EXPECT_EQ(options->crf, "20.5");
    EXPECT_EQ(options->jobs, 3);
    // Zero, a negative number, one that is too large and a word: each must throw, not be clamped
    // or replaced by a default.
    for (const char* jobs : {"0", "-1", "257", "two"}) {
        EXPECT_THROW(Parse(*GetFilterTable(), {"in.mp4", "out.mkv", "--jobs", jobs}),
                     fftfilter::ToolError)
            << jobs;
    }
}

}  // namespace
