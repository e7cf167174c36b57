// SPDX-License-Identifier: GPL-2.0-or-later
// The plug-in as a frei0r host drives it: its info and parameters, the
// fractions that become the filter's settings, colour and alpha, and the
// frame sizes it refuses. The filter's pixels are held to the module's on
// the same samples, under testkit's rule for the adapters' real transforms
// (a sample may be one apart where the module's value lies within the
// transforms' error of an integer), so these tests check what the plug-in
// adds around the core.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <ostream>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "frei0r/parameters.h"

#include "colour/sample_mapping.h"
#include "frei0r_plugin_loader.h"
#include "host/filter_api.h"
#include "testkit/exact_frames.h"
#include "testkit/filter_module.h"
#include "testkit/module_reference.h"
#include "testkit/module_under_test.h"
#include "tools/fftfilter/cp932.h"

namespace {

using frei0r_tests::Channel;
using frei0r_tests::Instance;
using frei0r_tests::Plugin;
using frei0r_tests::Rgba;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

enum Parameter { kX, kY, kWidth, kHeigth, kSpectrum, kLowPass, kHighPass, kColour, kMirror };

// The module under test, kept mapped to the end by the kit, so that its
// FFTW planner is not taken for a leak.
using testkit::Table;

std::vector<uint32_t> RandomPicture(unsigned int width, unsigned int height, uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> sample(0, 255);
    std::vector<uint32_t> picture(std::size_t{width} * height);
    for (uint32_t& pixel : picture) {
        pixel = Rgba(sample(random), sample(random), sample(random), sample(random));
    }
    return picture;
}

struct ModuleSettings {
    std::array<int32_t, 4> ranges;    // x, y, width, heigth
    std::array<int32_t, 4> switches;  // spectrum, LowPass, HighPass, colour
    bool mirror = false;
};

testkit::ReferenceCase ReferenceFor(const ModuleSettings& settings) {
    const auto& r = settings.ranges;
    const auto& k = settings.switches;
    return testkit::ReferenceCase{
        {r[0], r[1], r[2], r[3], k[0] != 0, k[1] != 0, k[2] != 0, k[3] != 0}, {}, settings.mirror};
}

// The plug-in's frame against the module's result on the picture's samples,
// mapped as fftfilter maps 8-bit RGB, with the alpha of the input: each
// pixel must be the mapping of a luma the rule allows, with the module's
// colour samples.
void ExpectModulesResult(int32_t width, int32_t height, const std::vector<uint32_t>& in,
                         const ModuleSettings& settings, const std::vector<uint32_t>& out) {
    ASSERT_EQ(out.size(), in.size());
    const std::size_t count = std::size_t(width) * std::size_t(height);
    std::vector<YcPixel> host(count);
    std::vector<int16_t> luma(count);
    for (std::size_t index = 0; index < count; ++index) {
        const uint32_t pixel = in[index];
        host[index] = colour::HostPixelFromRgb(
            colour::Rgb{Channel(pixel, 0), Channel(pixel, 1), Channel(pixel, 2)}, 255);
        luma[index] = host[index].luma;
    }
    const testkit::ReferenceCase c = ReferenceFor(settings);
    const testkit::ModuleReference reference(luma, width, height, c);
    ASSERT_TRUE(reference.ModuleAgrees());
    ASSERT_FALSE(reference.OnlyRangePromised());
    const bool keepColour = c.settings.colour && !c.settings.spectrum;
    std::size_t differing = 0;
    for (std::size_t index = 0; index < count; ++index) {
        ASSERT_EQ(Channel(out[index], 3), Channel(in[index], 3)) << index;
        const YcPixel colour = keepColour ? host[index] : YcPixel{0, 0, 0};
        bool found = false;
        for (const int16_t allowed : reference.Allowed(index)) {
            const colour::Rgb rgb =
                colour::RgbFromHostPixel(YcPixel{allowed, colour.chroma1, colour.chroma2}, 255);
            if (Rgba(rgb.red, rgb.green, rgb.blue, Channel(in[index], 3)) == out[index]) {
                found = true;
                differing += allowed != reference.Sample(index) ? 1 : 0;
                break;
            }
        }
        ASSERT_TRUE(found) << "pixel " << index << " (row " << index / width << ") is not the "
                           << "module's: its luma there is " << reference.Sample(index);
    }
    testing::Test::RecordProperty("one_apart", int(differing));
}

// How far one channel of a frame swings, from its lowest to its highest.
int Swing(const std::vector<uint32_t>& frame, int channel) {
    int lowest = 255, highest = 0;
    for (const uint32_t pixel : frame) {
        lowest = std::min(lowest, Channel(pixel, channel));
        highest = std::max(highest, Channel(pixel, channel));
    }
    return highest - lowest;
}

TEST(PluginInfo, DescribesTheFilter) {
    f0r_plugin_info_t info{};
    Plugin().getPluginInfo(&info);
    EXPECT_STREQ(info.name, "FFT");
    EXPECT_EQ(info.plugin_type, F0R_PLUGIN_TYPE_FILTER);
    EXPECT_EQ(info.color_model, F0R_COLOR_MODEL_RGBA8888);
    EXPECT_EQ(info.frei0r_version, FREI0R_MAJOR_VERSION);
    EXPECT_EQ(info.major_version, FFT_PROJECT_MAJOR_VERSION);
    EXPECT_EQ(info.minor_version, FFT_PROJECT_MINOR_VERSION);
    EXPECT_EQ(info.num_params, frei0r::kParameterCount);
    ASSERT_NE(info.author, nullptr);
    EXPECT_EQ(std::string(info.explanation), fftfilter::Cp932ToUtf8(Table().information));
}

// ASCII names for GStreamer's and MLT's property names; each explanation
// starts with the host's name of the setting, in UTF-8. Hosts save the
// values by position: the module's eight keep theirs, mirror comes after.
TEST(PluginInfo, TheModulesEightInTheTablesOrderThenMirror) {
    const FilterTable& table = Table();
    const char* names[] = {"x",        "y",       "width",    "heigth",
                           "spectrum", "lowpass", "highpass", "colour"};
    for (int index = 0; index < 8; ++index) {
        SCOPED_TRACE(names[index]);
        f0r_param_info_t info{};
        Plugin().getParamInfo(&info, index);
        EXPECT_STREQ(info.name, names[index]);
        const bool range = index < RANGE_COUNT;
        EXPECT_EQ(info.type, range ? F0R_PARAM_DOUBLE : F0R_PARAM_BOOL);
        const std::string hostName = fftfilter::Cp932ToUtf8(
            range ? table.rangeNames[index] : table.switchNames[index - RANGE_COUNT]);
        ASSERT_NE(info.explanation, nullptr);
        EXPECT_EQ(std::string(info.explanation).rfind(hostName + ": ", 0), 0u) << info.explanation;
    }
    f0r_param_info_t mirror{};
    Plugin().getParamInfo(&mirror, kMirror);
    EXPECT_STREQ(mirror.name, "mirror");
    EXPECT_EQ(mirror.type, F0R_PARAM_BOOL);
    ASSERT_NE(mirror.explanation, nullptr);
    EXPECT_EQ(std::string(mirror.explanation).rfind("mirror: ", 0), 0u) << mirror.explanation;
    for (int index : {-1, frei0r::kParameterCount, 1000}) {
        f0r_param_info_t info{"untouched", 77, nullptr};
        Plugin().getParamInfo(&info, index);
        EXPECT_STREQ(info.name, "untouched");
        EXPECT_EQ(info.type, 77);
    }
}

// The automatic mode's three come after mirror, in this order.
TEST(PluginInfo, ThenAutoThresholdAndSoft) {
    struct Expected {
        int index;
        const char* name;
        int type;
    };
    for (const Expected& e : {Expected{frei0r::kAutoParameter, "auto", F0R_PARAM_BOOL},
                              Expected{frei0r::kThresholdParameter, "threshold", F0R_PARAM_DOUBLE},
                              Expected{frei0r::kSoftParameter, "soft", F0R_PARAM_BOOL}}) {
        f0r_param_info_t info{};
        Plugin().getParamInfo(&info, e.index);
        EXPECT_STREQ(info.name, e.name);
        EXPECT_EQ(info.type, e.type);
        ASSERT_NE(info.explanation, nullptr);
        EXPECT_EQ(std::string(info.explanation).rfind(std::string(e.name) + ": ", 0), 0u)
            << info.explanation;
    }
}

TEST(Parameters, GetReturnsTheValueAsSet) {
    Instance instance(16, 8);
    const double initial[] = {50.0 / 720, 50.0 / 480, 50.0 / 360, 50.0 / 240, 0, 0, 0,
                              1,          0,          0,          0.5,        0, 0};
    for (int index = 0; index < int(std::size(initial)); ++index)
        EXPECT_EQ(instance.Get(index), initial[index]);
    for (double value : {2.5, -0.3, 1e300, -1e300, 0.49, 0.0}) {
        instance.Set(kX, value);
        EXPECT_EQ(instance.Get(kX), value);
        instance.Set(kColour, value);
        EXPECT_EQ(instance.Get(kColour), value);
    }
    for (double value : {kNaN, kInfinity, -kInfinity}) {
        instance.Set(kWidth, 0.25);
        instance.Set(kWidth, value);
        EXPECT_EQ(instance.Get(kWidth), 0.25);
    }
    instance.Set(frei0r::kParameterCount, 0.5);  // out of range: ignored
    instance.Set(-1, 0.5);
    EXPECT_EQ(instance.Get(frei0r::kParameterCount), -12345.0);
}

// The mapping of the four doubles on a 16 x 8 frame: x = lround(v * 16),
// y = lround(v * 8), width = lround(v * 8), heigth = lround(v * 4). The
// spectrum with HighPass shows the band and nothing else, so every
// column and row of it shows in the pixels.
struct MappingCase {
    const char* name;
    std::vector<std::pair<int, double>> set;  // in this order
    std::array<int32_t, 4> expected;
};

void PrintTo(const MappingCase& test, std::ostream* out) { *out << test.name; }

class FractionMapping : public testing::TestWithParam<MappingCase> {};

TEST_P(FractionMapping, GivesTheModulesBand) {
    const MappingCase& test = GetParam();
    const std::vector<uint32_t> picture = RandomPicture(16, 8, 7);
    Instance instance(16, 8);
    instance.Set(kSpectrum, 1.0);
    instance.Set(kHighPass, 1.0);
    for (const auto& [index, value] : test.set) instance.Set(index, value);
    ExpectModulesResult(16, 8, picture, {test.expected, {1, 0, 1, 1}}, instance.Update(picture));
}

constexpr int32_t kMax = INT32_MAX;
constexpr int32_t kMin = INT32_MIN;

INSTANTIATE_TEST_SUITE_P(
    Cases, FractionMapping,
    testing::Values(
        MappingCase{
            "Fractions", {{kX, 0.5}, {kY, 0.5}, {kWidth, 0.375}, {kHeigth, 0.5}}, {8, 4, 3, 2}},
        MappingCase{"HalvesRoundAwayFromZero",
                    {{kX, 0.15625}, {kY, 0.3125}, {kWidth, 0.3125}, {kHeigth, 0.375}},
                    {3, 3, 3, 2}},
        MappingCase{"NegativeHalvesRoundAwayFromZero",
                    {{kX, -0.0625}, {kY, -0.0625}, {kWidth, 0.5}, {kHeigth, 0.75}},
                    {-1, -1, 4, 3}},
        MappingCase{"NegativeHalfSizesLeaveNoBand",
                    {{kX, 0.5}, {kY, 0.5}, {kWidth, -0.0625}, {kHeigth, 0.5}},
                    {8, 4, -1, 2}},
        MappingCase{"BeyondOneIsNotClamped",
                    {{kX, 2.5}, {kY, 1.0}, {kWidth, 0.25}, {kHeigth, 0.75}},
                    {40, 8, 2, 3}},
        MappingCase{"HalfSizesBeyondTheFrame",
                    {{kX, 0.5}, {kY, 0.25}, {kWidth, 5.0}, {kHeigth, 0.5}},
                    {8, 2, 40, 2}},
        MappingCase{"HugeValuesSaturate",
                    {{kX, 1e300}, {kY, -1e300}, {kWidth, 1e300}, {kHeigth, 1e300}},
                    {kMax, kMin, kMax, kMax}},
        // 2^31 - 0.5 and -2^31 - 0.5 round beyond int32.
        MappingCase{
            "RoundingPastInt32Saturates",
            {{kX, 134217727.96875}, {kY, -268435456.0625}, {kWidth, 0.5}, {kHeigth, 1e-300}},
            {kMax, kMin, 4, 0}},
        MappingCase{"NaNAndInfinitiesKeepTheLastValue",
                    {{kX, 0.5},
                     {kY, 0.5},
                     {kWidth, 0.375},
                     {kHeigth, 0.5},
                     {kX, kNaN},
                     {kY, kInfinity},
                     {kWidth, -kInfinity},
                     {kHeigth, -kNaN}},
                    {8, 4, 3, 2}},
        MappingCase{"NaNFirstKeepsTheDefault", {{kX, kNaN}}, {1, 1, 1, 1}}),
    [](const testing::TestParamInfo<MappingCase>& info) { return info.param.name; });

// At 720 x 480 the defaults are the host's own: 50 each, colour on.
// The parameters after mirror, appended in their final order: hosts save
// them by position. bands is a string, which frei0r passes as a char**.
TEST(PluginInfo, TheAppendedParametersAndTheirDefaults) {
    struct Appended {
        int index;
        const char* name;
        int type;
        double initial;
    };
    const Appended appended[] = {
        {frei0r::kAutoParameter, "auto", F0R_PARAM_BOOL, 0.0},
        {frei0r::kThresholdParameter, "threshold", F0R_PARAM_DOUBLE, 0.5},
        {frei0r::kSoftParameter, "soft", F0R_PARAM_BOOL, 0.0},
        {frei0r::kChromaParameter, "chroma", F0R_PARAM_BOOL, 0.0},
        {frei0r::kBandsParameter, "bands", F0R_PARAM_STRING, 0.0},
        {frei0r::kViewParameter, "view", F0R_PARAM_BOOL, 0.0},
        {frei0r::kDescreenParameter, "descreen", F0R_PARAM_BOOL, 0.0},
        {frei0r::kDescreenCutoffParameter, "descreen_cutoff", F0R_PARAM_DOUBLE, 0.0},
        {frei0r::kDescreenTaperParameter, "descreen_taper", F0R_PARAM_DOUBLE, 1.0},
    };
    Instance instance(16, 8);
    for (const Appended& a : appended) {
        SCOPED_TRACE(a.name);
        f0r_param_info_t info{};
        Plugin().getParamInfo(&info, a.index);
        EXPECT_STREQ(info.name, a.name);
        EXPECT_EQ(info.type, a.type);
        ASSERT_NE(info.explanation, nullptr);
        EXPECT_EQ(std::string(info.explanation).rfind(std::string(a.name) + ": ", 0), 0u);
        if (a.type != F0R_PARAM_STRING) {
            EXPECT_EQ(instance.Get(a.index), a.initial);
        }
    }
    f0r_param_string text = nullptr;
    Plugin().getParamValue(instance.handle(), &text, frei0r::kBandsParameter);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "");
    char given[] = "a text";
    f0r_param_string set = given;
    Plugin().setParamValue(instance.handle(), &set, frei0r::kBandsParameter);
    given[0] = 'X';  // the plug-in keeps a copy
    Plugin().getParamValue(instance.handle(), &text, frei0r::kBandsParameter);
    EXPECT_STREQ(text, "a text");
}

// view changes the spectrum display only: with the spectrum off the frame
// is as without it; with it on, a grating's peak is at the centred place
// (the module's display has it near the top-left corner).
TEST(Parameters, ViewCentresTheSpectrum) {
    constexpr unsigned int kWidth = 64, kHeight = 48;
    std::vector<uint32_t> grating(std::size_t{kWidth} * kHeight);
    for (unsigned int row = 0; row < kHeight; ++row) {
        for (unsigned int column = 0; column < kWidth; ++column) {
            const int grey = int(
                std::lround(128 + 100 * std::cos(2 * 3.14159265358979 *
                                                 (5.0 * column / kWidth + 3.0 * row / kHeight))));
            grating[std::size_t{row} * kWidth + column] = Rgba(grey, grey, grey, 255);
        }
    }
    Instance plain(kWidth, kHeight);
    Instance viewed(kWidth, kHeight);
    viewed.Set(frei0r::kViewParameter, 1.0);
    for (Instance* instance : {&plain, &viewed}) {
        instance->Set(kLowPass, 1.0);
    }
    EXPECT_EQ(viewed.Update(grating), plain.Update(grating));
    for (Instance* instance : {&plain, &viewed}) {
        instance->Set(kLowPass, 0.0);
        instance->Set(kSpectrum, 1.0);
    }
    const std::vector<uint32_t> display = plain.Update(grating);
    const std::vector<uint32_t> view = viewed.Update(grating);
    const auto at = [](const std::vector<uint32_t>& frame, unsigned int u, unsigned int v) {
        return Channel(frame[std::size_t{v} * kWidth + u], 1);
    };
    EXPECT_GT(at(display, 5, 3), 200);
    EXPECT_GT(at(view, kWidth / 2 + 5, kHeight / 2 + 3), 150);
    EXPECT_GT(at(view, kWidth / 2 - 5, kHeight / 2 - 3), 150);
    EXPECT_LT(at(view, 5, 3), 50);
}

// Kdenlive gives a project's effect every parameter the project lacks,
// with the description's default: frei0r_fft.xml, the effect of projects
// saved before the later parameters, must describe every parameter with
// the plug-in's own default, or those projects change when opened.
// fft_patterns.xml, the effect a user adds, differs only in auto (on).
std::map<std::string, std::string> KdenliveDefaults(const std::string& file) {
    std::ifstream stream(std::string(FFT_KDENLIVE_DESCRIPTIONS) + "/" + file);
    const std::string text{std::istreambuf_iterator<char>(stream), {}};
    EXPECT_FALSE(text.empty()) << file;
    const std::regex parameter(R"re(<parameter [^>]*name="(\d+)" default="([^"]*)")re");
    std::map<std::string, std::string> defaults;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), parameter);
         it != std::sregex_iterator(); ++it) {
        defaults[(*it)[1]] = (*it)[2];
    }
    return defaults;
}

TEST(Parameters, KdenliveDescriptionsHaveThePluginsDefaults) {
    Instance instance(16, 8);
    const auto byHand = KdenliveDefaults("frei0r_fft.xml");
    auto added = KdenliveDefaults("fft_patterns.xml");
    ASSERT_EQ(byHand.size(), std::size_t(frei0r::kParameterCount));
    for (int index = 0; index < frei0r::kParameterCount; ++index) {
        SCOPED_TRACE(index);
        const std::string name = std::to_string(index);
        ASSERT_EQ(byHand.count(name), 1u);
        if (index == frei0r::kBandsParameter) {
            EXPECT_EQ(byHand.at(name), "");
            continue;
        }
        EXPECT_NEAR(std::stod(byHand.at(name)), instance.Get(index), 1e-9);
    }
    EXPECT_EQ(added[std::to_string(frei0r::kAutoParameter)], "1");
    added[std::to_string(frei0r::kAutoParameter)] =
        byHand.at(std::to_string(frei0r::kAutoParameter));
    EXPECT_EQ(added, byHand);
}

// Shotcut's panel writes its own defaults into a new filter: each of them
// must be the plug-in's (auto on apart), at the position its name holds.
TEST(Parameters, ShotcutPanelHasThePluginsDefaults) {
    std::ifstream stream(FFT_SHOTCUT_PANEL);
    const std::string text{std::istreambuf_iterator<char>(stream), {}};
    ASSERT_FALSE(text.empty()) << FFT_SHOTCUT_PANEL;
    std::map<std::string, int> position;
    const std::regex name(R"re(property string (param\w+): '(\d+)')re");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), name);
         it != std::sregex_iterator(); ++it) {
        position[(*it)[1]] = std::stoi((*it)[2]);
    }
    ASSERT_EQ(position.size(), std::size_t(frei0r::kParameterCount));
    // Each of the panel's names stands at the plug-in's parameter of that name.
    const std::map<std::string, std::string> pluginName = {
        {"paramX", "x"},
        {"paramY", "y"},
        {"paramHalfWidth", "width"},
        {"paramHalfHeight", "heigth"},
        {"paramSpectrum", "spectrum"},
        {"paramLowPass", "lowpass"},
        {"paramHighPass", "highpass"},
        {"paramColour", "colour"},
        {"paramMirror", "mirror"},
        {"paramAuto", "auto"},
        {"paramThreshold", "threshold"},
        {"paramSoft", "soft"},
        {"paramChroma", "chroma"},
        {"paramBands", "bands"},
        {"paramView", "view"},
        {"paramDescreen", "descreen"},
        {"paramDescreenCutoff", "descreen_cutoff"},
        {"paramDescreenTaper", "descreen_taper"}};
    for (const auto& [panel, index] : position) {
        ASSERT_EQ(pluginName.count(panel), 1u) << panel;
        ASSERT_LT(index, frei0r::kParameterCount) << panel;
        f0r_param_info_t info{};
        Plugin().getParamInfo(&info, index);
        EXPECT_STREQ(info.name, pluginName.at(panel).c_str()) << panel;
    }
    const auto list = [&text](const std::string& property) {
        std::smatch found;
        const std::regex line("property var " + property + R"(: \[([^\]]*)\])");
        EXPECT_TRUE(std::regex_search(text, found, line)) << property;
        std::vector<std::string> items;
        std::stringstream all(found[1].str());
        for (std::string item; std::getline(all, item, ',');) {
            items.push_back(std::regex_replace(item, std::regex(R"(^\s+|\s+$)"), ""));
        }
        return items;
    };
    // A default as the panel writes it: a number, or a quotient of two.
    const auto value = [](const std::string& item) {
        const std::size_t slash = item.find('/');
        return slash == std::string::npos
                   ? std::stod(item)
                   : std::stod(item.substr(0, slash)) / std::stod(item.substr(slash + 1));
    };
    Instance instance(16, 8);
    const std::vector<std::string> ranges = list("rangeDefaults");
    const std::vector<std::string> rangeNames = {"paramX", "paramY", "paramHalfWidth",
                                                 "paramHalfHeight"};
    ASSERT_EQ(ranges.size(), rangeNames.size());
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        EXPECT_NEAR(value(ranges[i]), instance.Get(position.at(rangeNames[i])), 1e-12)
            << rangeNames[i];
    }
    const std::vector<std::string> switches = list("switchParameters");
    const std::vector<std::string> switchDefaults = list("switchDefaults");
    ASSERT_EQ(switches.size(), switchDefaults.size());
    for (std::size_t i = 0; i < switches.size(); ++i) {
        const int index = position.at(switches[i]);
        const double expected = index == frei0r::kAutoParameter ? 1.0 : instance.Get(index);
        EXPECT_EQ(value(switchDefaults[i]), expected) << switches[i];
    }
    std::smatch threshold;
    ASSERT_TRUE(std::regex_search(text, threshold,
                                  std::regex(R"(property double thresholdDefault: ([0-9.]+))")));
    EXPECT_EQ(std::stod(threshold[1]), instance.Get(position.at("paramThreshold")));
    for (const auto& [property, parameter] :
         {std::pair{"descreenCutoffDefault", "paramDescreenCutoff"},
          std::pair{"descreenTaperDefault", "paramDescreenTaper"}}) {
        std::smatch found;
        ASSERT_TRUE(std::regex_search(
            text, found, std::regex(std::string("property double ") + property + R"(: ([0-9.]+))")))
            << property;
        EXPECT_EQ(std::stod(found[1]), instance.Get(position.at(parameter))) << property;
    }
}

TEST(Parameters, DefaultsAreTheHostsAt720x480) {
    const std::vector<uint32_t> picture = RandomPicture(720, 480, 11);
    Instance instance(720, 480);
    ExpectModulesResult(720, 480, picture, {{50, 50, 50, 50}, {0, 0, 0, 1}},
                        instance.Update(picture));
}

// mirror, the ninth parameter: the band at its conjugate position too. A
// grating's two peaks are then both removed, and the module's reference with
// the mirrored mask gives the pixels; the eight others keep their values.
TEST(Parameters, MirrorRemovesTheConjugatePeakToo) {
    const unsigned int width = 32, height = 16;
    std::vector<uint32_t> picture(std::size_t{width} * height);
    for (unsigned int r = 0; r < height; ++r) {
        for (unsigned int c = 0; c < width; ++c) {
            const int level = int(
                128 + 60 * std::cos(2 * 3.14159265358979 * (5.0 * c / width + 3.0 * r / height)));
            picture[r * width + c] = Rgba(level, level, level, 255);
        }
    }
    Instance instance(width, height);
    // The band around the grating's peak (5, 3): x = 5/32, y = 3/16, half-sizes 1.
    const double values[] = {5.0 / 32, 3.0 / 16, 2.0 / 32, 2.0 / 16, 0, 1, 0, 1};
    for (int index = 0; index < 8; ++index) instance.Set(index, values[index]);
    const std::vector<uint32_t> plain = instance.Update(picture);
    instance.Set(kMirror, 1.0);
    for (int index = 0; index < 8; ++index) EXPECT_EQ(instance.Get(index), values[index]);
    const std::vector<uint32_t> mirrored = instance.Update(picture);
    EXPECT_NE(mirrored, plain);
    ExpectModulesResult(width, height, picture, {{5, 3, 1, 1}, {0, 1, 0, 1}}, plain);
    ExpectModulesResult(width, height, picture, {{5, 3, 1, 1}, {0, 1, 0, 1}, true}, mirrored);
    // Half of the grating is left without mirror, none of it with.
    EXPECT_NEAR(Swing(plain, 1), 60, 3);
    EXPECT_LE(Swing(mirrored, 1), 1);
}

// A picture of smooth shading with a grating of 12 levels at bins (20, 9)
// and (-20, -9): auto takes the grating out, threshold 1 (40 dB) leaves a
// weaker one, and soft brings a LowPass band down instead of zeroing it.
std::vector<uint32_t> ShadedWithGrating(unsigned int width, unsigned int height, double amplitude) {
    std::vector<uint32_t> picture(std::size_t{width} * height);
    for (unsigned int r = 0; r < height; ++r) {
        for (unsigned int c = 0; c < width; ++c) {
            const double x = double(c) / width, y = double(r) / height;
            const double shade = 90 + 60 * std::sin(3.0 * x + 2.0 * y * y);
            const double wave =
                amplitude * std::cos(2 * 3.14159265358979 * (20.0 * x + 9.0 * y) + 0.3);
            const int level = int(std::lround(shade + wave));
            picture[r * width + c] = Rgba(level, level, level, 255);
        }
    }
    return picture;
}

double GreenAmplitude(const std::vector<uint32_t>& frame, unsigned int width, unsigned int height) {
    double re = 0, im = 0;
    for (unsigned int r = 0; r < height; ++r) {
        for (unsigned int c = 0; c < width; ++c) {
            const double phase = 2 * 3.14159265358979 * (20.0 * c / width + 9.0 * r / height);
            re += Channel(frame[r * width + c], 1) * std::cos(phase);
            im -= Channel(frame[r * width + c], 1) * std::sin(phase);
        }
    }
    return 2 * std::hypot(re, im) / (double(width) * height);
}

TEST(Parameters, AutoTakesTheGratingOutAndThresholdDecides) {
    const unsigned int width = 128, height = 96;
    const std::vector<uint32_t> picture = ShadedWithGrating(width, height, 12);
    Instance instance(width, height);
    const std::vector<uint32_t> off = instance.Update(picture);
    EXPECT_NEAR(GreenAmplitude(off, width, height), 12, 0.5);
    instance.Set(frei0r::kAutoParameter, 1.0);
    const std::vector<uint32_t> removed = instance.Update(picture);
    EXPECT_LE(GreenAmplitude(removed, width, height), 0.05 * 12);
    // Alpha stays, as with every setting.
    for (std::size_t i = 0; i < picture.size(); ++i)
        ASSERT_EQ(Channel(removed[i], 3), Channel(picture[i], 3));
    // A grating of 0.5 levels stands some 25 to 30 dB over the shading's
    // rounding: taken at the default 20 dB, left at 40 dB.
    const std::vector<uint32_t> faint = ShadedWithGrating(width, height, 0.5);
    instance.Set(frei0r::kThresholdParameter, 1.0);
    EXPECT_EQ(instance.Update(faint), Instance(width, height).Update(faint));
    instance.Set(frei0r::kThresholdParameter, 0.5);
    EXPECT_NE(instance.Update(faint), Instance(width, height).Update(faint));
}

TEST(Parameters, SoftBringsTheBandDownInsteadOfZeroingIt) {
    const unsigned int width = 128, height = 96;
    const std::vector<uint32_t> picture = ShadedWithGrating(width, height, 12);
    Instance instance(width, height);
    // LowPass, mirrored, over bins 16..24 x 5..13: the grating and the
    // shading's own coefficients around it.
    const double values[] = {20.0 / 128, 9.0 / 96, 4.0 / 64, 4.0 / 48, 0, 1, 0, 1, 1};
    for (int index = 0; index < 9; ++index) instance.Set(index, values[index]);
    const std::vector<uint32_t> hard = instance.Update(picture);
    ExpectModulesResult(width, height, picture, {{20, 9, 4, 4}, {0, 1, 0, 1}, true}, hard);
    instance.Set(frei0r::kSoftParameter, 1.0);
    const std::vector<uint32_t> soft = instance.Update(picture);
    EXPECT_NE(soft, hard);
    EXPECT_LE(GreenAmplitude(soft, width, height), 0.05 * 12);
}

struct SwitchCase {
    const char* name;
    std::array<double, 4> values;  // spectrum, lowpass, highpass, colour
    std::array<int32_t, 4> expected;
};

void PrintTo(const SwitchCase& test, std::ostream* out) { *out << test.name; }

class SwitchMapping : public testing::TestWithParam<SwitchCase> {};

TEST_P(SwitchMapping, IsOnFromOneHalf) {
    const SwitchCase& test = GetParam();
    const std::vector<uint32_t> picture = RandomPicture(16, 8, 3);
    Instance instance(16, 8);
    instance.Set(kX, 0.5);
    instance.Set(kY, 0.5);
    for (int index = 0; index < 4; ++index) instance.Set(kSpectrum + index, test.values[index]);
    ExpectModulesResult(16, 8, picture, {{8, 4, 1, 1}, test.expected}, instance.Update(picture));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SwitchMapping,
    testing::Values(SwitchCase{"AllOff", {0.0, 0.0, 0.0, 0.0}, {0, 0, 0, 0}},
                    SwitchCase{"JustBelowAndAtOneHalf", {0.49999, 0.5, 0.49, 0.5}, {0, 1, 0, 1}},
                    SwitchCase{"NegativeIsOff", {-1.0, 1.0, -0.5, 1.0}, {0, 1, 0, 1}},
                    SwitchCase{"BeyondOneIsOn", {0.0, 0.0, 2.0, 7.0}, {0, 0, 1, 1}},
                    SwitchCase{"SpectrumWithLowPass", {1.0, 1.0, 0.0, 0.0}, {1, 1, 0, 0}},
                    SwitchCase{"NaNKeepsTheDefault", {kNaN, kNaN, kNaN, kNaN}, {0, 0, 0, 1}}),
    [](const testing::TestParamInfo<SwitchCase>& info) { return info.param.name; });

// With every switch off but colour the picture comes back up to the
// rounding of the transforms (one level); alpha is untouched in every mode.
TEST(Colour, FilterOffGivesThePictureBack) {
    const std::vector<uint32_t> picture = RandomPicture(32, 24, 5);
    Instance instance(32, 24);
    instance.Set(kWidth, 0.0);
    const std::vector<uint32_t> out = instance.Update(picture);
    for (std::size_t index = 0; index < picture.size(); ++index) {
        for (int channel = 0; channel < 3; ++channel) {
            ASSERT_NEAR(Channel(out[index], channel), Channel(picture[index], channel), 1) << index;
        }
        ASSERT_EQ(Channel(out[index], 3), Channel(picture[index], 3)) << index;
    }
}

// Without colour, and in the spectrum, the picture is grey: BT.601's luma
// of the input (within a level), or the display; alpha stays the input's.
TEST(Colour, GreyWithoutColourAndInTheSpectrum) {
    const std::vector<uint32_t> picture = RandomPicture(32, 24, 9);
    for (int spectrum : {0, 1}) {
        SCOPED_TRACE(spectrum);
        Instance instance(32, 24);
        instance.Set(kWidth, 0.0);
        instance.Set(kColour, 0.0);
        instance.Set(kSpectrum, spectrum);
        const std::vector<uint32_t> out = instance.Update(picture);
        for (std::size_t index = 0; index < picture.size(); ++index) {
            const uint32_t in = picture[index];
            ASSERT_NEAR(Channel(out[index], 0), Channel(out[index], 1), 1) << index;
            ASSERT_NEAR(Channel(out[index], 2), Channel(out[index], 1), 1) << index;
            ASSERT_EQ(Channel(out[index], 3), Channel(in, 3)) << index;
            if (spectrum == 0) {
                const double luma =
                    0.299 * Channel(in, 0) + 0.587 * Channel(in, 1) + 0.114 * Channel(in, 2);
                ASSERT_NEAR(Channel(out[index], 1), luma, 1.5) << index;
            }
        }
    }
}

// A host may hand the same buffer in and out: the frame comes out as from
// separate buffers, alpha included (407 pixels, not a whole number of the
// mapping's blocks of four).
TEST(Colour, InPlaceUpdateGivesTheSameFrame) {
    const std::vector<uint32_t> picture = RandomPicture(37, 11, 13);
    Instance separate(37, 11);
    Instance inPlace(37, 11);
    for (Instance* instance : {&separate, &inPlace}) instance->Set(kLowPass, 1.0);
    const std::vector<uint32_t> expected = separate.Update(picture);
    std::vector<uint32_t> frame = picture;
    Plugin().update(inPlace.handle(), 0.0, frame.data(), frame.data());
    EXPECT_EQ(frame, expected);
}

// The whole chain against the mapping's definition rather than colour/'s
// conversion, which the plug-in shares with the expectations above: on a
// 4 x 4 frame the filter switched off returns the luma as it is, and
// HighPass over the whole frame is an integer division.
TEST(ExactFrames, FollowTheMappingsDefinition) {
    namespace exact = testkit::exact_frames;
    const std::vector<uint32_t> picture = RandomPicture(4, 4, 31);
    for (const bool highPass : {false, true}) {
        for (const bool colour : {true, false}) {
            SCOPED_TRACE(std::string(highPass ? "highpass" : "filter off") +
                         (colour ? ", colour" : ", grey"));
            Instance instance(4, 4);
            for (const int range : {kX, kY}) instance.Set(range, 0.5);
            for (const int range : {kWidth, kHeigth}) instance.Set(range, 1.0);  // 0..4 each way
            instance.Set(kHighPass, highPass);
            instance.Set(kColour, colour);
            const std::vector<uint32_t> out = instance.Update(picture);

            std::vector<YcPixel> host;
            std::vector<int32_t> luma;
            for (const uint32_t pixel : picture) {
                host.push_back(exact::HostPixelOfRgb(Channel(pixel, 0), Channel(pixel, 1),
                                                     Channel(pixel, 2), 255));
                luma.push_back(host.back().luma);
            }
            if (highPass) luma = exact::HighPassOfWholeFrame(luma);
            for (std::size_t index = 0; index < picture.size(); ++index) {
                const YcPixel filtered{int16_t(luma[index]),
                                       colour ? host[index].chroma1 : int16_t(0),
                                       colour ? host[index].chroma2 : int16_t(0)};
                const exact::RgbValues rgb = exact::RgbOfHostPixel(filtered, 255);
                EXPECT_TRUE(exact::StoresAs(Channel(out[index], 0), rgb.red, 255) &&
                            exact::StoresAs(Channel(out[index], 1), rgb.green, 255) &&
                            exact::StoresAs(Channel(out[index], 2), rgb.blue, 255))
                    << "pixel " << index << ": " << Channel(out[index], 0) << ", "
                    << Channel(out[index], 1) << ", " << Channel(out[index], 2) << " for "
                    << double(rgb.red) << ", " << double(rgb.green) << ", " << double(rgb.blue);
                EXPECT_EQ(Channel(out[index], 3), Channel(picture[index], 3)) << index;
            }
        }
    }
}

// Sizes a host may construct: frei0r.h mentions 2048 as a limit, FFmpeg
// passes 4096 x 2160 as it is, and tiny frames are frames too.
class FrameSizes : public testing::TestWithParam<std::pair<unsigned int, unsigned int>> {};

TEST_P(FrameSizes, AreFilteredAsTheModuleFiltersThem) {
    const auto [width, height] = GetParam();
    const std::vector<uint32_t> picture = RandomPicture(width, height, width + height);
    Instance instance(width, height);
    instance.Set(kLowPass, 1.0);
    instance.Set(kX, 0.5);
    instance.Set(kY, 0.5);
    const ModuleSettings settings{{static_cast<int32_t>(std::lround(0.5 * width)),
                                   static_cast<int32_t>(std::lround(0.5 * height)),
                                   static_cast<int32_t>(std::lround(50.0 / 360 * width / 2)),
                                   static_cast<int32_t>(std::lround(50.0 / 240 * height / 2))},
                                  {0, 1, 0, 1}};
    ExpectModulesResult(width, height, picture, settings, instance.Update(picture));
}

INSTANTIATE_TEST_SUITE_P(Sizes, FrameSizes,
                         testing::Values(std::pair{1u, 1u}, std::pair{8u, 8u}, std::pair{7u, 13u},
                                         std::pair{4096u, 2160u}),
                         [](const auto& info) {
                             return std::to_string(info.param.first) + "x" +
                                    std::to_string(info.param.second);
                         });

TEST(FrameSizes, EmptyFramesAreNoWork) {
    for (auto [width, height] : {std::pair{0u, 0u}, std::pair{0u, 5u}, std::pair{5u, 0u}}) {
        Instance instance(width, height);
        testing::internal::CaptureStderr();
        EXPECT_TRUE(instance.Update({}).empty());
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    }
}

// 2^27 pixels and more are beyond the filter: the frame passes through
// unchanged, with one line on stderr for the instance, however many frames.
TEST(FrameSizes, TooLargeFramesPassThroughWithOneMessage) {
    constexpr unsigned int kWidth = 16384, kHeight = 8192;
    std::vector<uint32_t> picture(std::size_t{kWidth} * kHeight);
    for (std::size_t index = 0; index < picture.size(); index += 4099) {
        picture[index] = Rgba(int(index % 251), 7, int(index % 241), 200);
    }
    Instance instance(kWidth, kHeight);
    instance.Set(kSpectrum, 1.0);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(instance.Update(picture) == picture);
    EXPECT_TRUE(instance.Update(picture) == picture);
    const std::string message = testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << message;
    EXPECT_NE(message.find("16384 x 8192"), std::string::npos) << message;
}

// Sizes no buffer could hold: the instance still exists and takes its
// parameters; a frame never comes.
TEST(FrameSizes, AbsurdSizesMakeAnInstance) {
    for (auto [width, height] : {std::pair{UINT32_MAX, UINT32_MAX}, std::pair{1u << 31, 1u}}) {
        Instance instance(width, height);
        instance.Set(kX, 0.75);
        EXPECT_EQ(instance.Get(kX), 0.75);
    }
}

// Instances share nothing: each keeps its own parameters and buffers, and
// f0r_deinit while one lives (as FFmpeg does) leaves it working.
TEST(Instances, AreIndependentAndOutliveDeinit) {
    const std::vector<uint32_t> small = RandomPicture(16, 8, 21);
    const std::vector<uint32_t> large = RandomPicture(24, 20, 22);
    Instance first(16, 8);
    Instance second(24, 20);
    first.Set(kHighPass, 1.0);
    second.Set(kSpectrum, 1.0);
    const std::vector<uint32_t> firstResult = first.Update(small);
    ASSERT_EQ(Plugin().init(), 1);
    Plugin().deinit();
    ExpectModulesResult(24, 20, large, {{2, 2, 2, 2}, {1, 0, 0, 1}}, second.Update(large));
    EXPECT_EQ(first.Update(small), firstResult);
    ExpectModulesResult(16, 8, small, {{1, 1, 1, 1}, {0, 0, 1, 1}}, firstResult);
}

}  // namespace

namespace {

// The parameters after mirror: their names and types, by position.
TEST(PluginInfo, ChromaAndTheBandListFollowMirror) {
    struct Expected {
        int index;
        const char* name;
        int type;
    };
    for (const Expected& expected :
         {Expected{frei0r::kChromaParameter, "chroma", F0R_PARAM_BOOL},
          Expected{frei0r::kBandsParameter, "bands", F0R_PARAM_STRING}}) {
        f0r_param_info_t info{};
        Plugin().getParamInfo(&info, expected.index);
        EXPECT_STREQ(info.name, expected.name);
        EXPECT_EQ(info.type, expected.type);
        ASSERT_NE(info.explanation, nullptr);
        EXPECT_EQ(std::string(info.explanation).rfind(std::string(expected.name) + ": ", 0), 0u);
    }
}

// The host's text is copied, reads back as set, and null, garbage or a
// text without an end within reach hold no band.
TEST(BandList, TakesAnyTextSafely) {
    Instance instance(16, 8);
    EXPECT_EQ(instance.GetText(frei0r::kBandsParameter), "");
    std::string text = "3x2+1x1/0x-3+2x0.5";
    instance.SetText(frei0r::kBandsParameter, text.c_str());
    text.assign(text.size(), '!');  // the host's buffer changes: the copy stays
    EXPECT_EQ(instance.GetText(frei0r::kBandsParameter), "3x2+1x1/0x-3+2x0.5");
    instance.SetText(frei0r::kBandsParameter, nullptr);
    EXPECT_EQ(instance.GetText(frei0r::kBandsParameter), "");

    const std::vector<uint32_t> picture = RandomPicture(16, 8, 13);
    instance.Set(kLowPass, 1.0);
    instance.Set(kWidth, 0.0);  // no band of the four ranges
    const std::vector<uint32_t> none = instance.Update(picture);
    const std::string endless(frei0r::kMostBandsText + 10, '1');
    for (const char* garbage :
         {"3x2+1x1|4x4+1x1", "3x2+1", "\xff\xfe", "3x2+1x1/banana", endless.c_str()}) {
        instance.SetText(frei0r::kBandsParameter, garbage);
        EXPECT_EQ(instance.Update(picture), none) << garbage;
    }
}

// A band list of 16 x 8 bins gives the module's band there: 3.5 +- 1.5
// cycles across covers columns 2..5 (x 4, half-width 2), 2.5 +- 1.5 down
// rows 1..4 (y 3, half-height 2); the four ranges hold no band. In the
// spectrum with HighPass every bin of the band shows.
TEST(BandList, GivesTheModulesBandInCycles) {
    const std::vector<uint32_t> picture = RandomPicture(16, 8, 17);
    Instance instance(16, 8);
    instance.Set(kSpectrum, 1.0);
    instance.Set(kHighPass, 1.0);
    instance.Set(kWidth, 0.0);
    instance.SetText(frei0r::kBandsParameter, "3.5x2.5+1.5x1.5");
    ExpectModulesResult(16, 8, picture, {{4, 3, 2, 2}, {1, 0, 1, 1}}, instance.Update(picture));
}

// A grating of 6 cycles across and 2 down, at two frame sizes (a preview
// at half size): one band list removes it at both, with mirror; the
// fractions of the four ranges would land on other bins at one of them.
TEST(BandList, StaysOnItsPatternAtAnySize) {
    for (const unsigned int scale : {1u, 2u}) {
        const unsigned int width = 32 * scale, height = 16 * scale;
        std::vector<uint32_t> picture(std::size_t{width} * height);
        for (unsigned int r = 0; r < height; ++r) {
            for (unsigned int c = 0; c < width; ++c) {
                const int level = int(std::lround(
                    128 + 50 * std::cos(2 * M_PI * (6.0 * c / width + 2.0 * r / height))));
                picture[std::size_t(r) * width + c] = Rgba(level, level, level, 255);
            }
        }
        Instance instance(width, height);
        instance.Set(kLowPass, 1.0);
        instance.Set(kMirror, 1.0);
        instance.Set(kWidth, 0.0);
        instance.SetText(frei0r::kBandsParameter, "6x2+1x1");
        int lowest = 255, highest = 0;
        for (const uint32_t pixel : instance.Update(picture)) {
            lowest = std::min(lowest, Channel(pixel, 1));
            highest = std::max(highest, Channel(pixel, 1));
        }
        EXPECT_LE(highest - lowest, 1) << width << " x " << height;
    }
}

// Stripes of equal luma, in colour only: chroma takes them out, and with
// it off the frame is as before.
TEST(Chroma, RemovesStripesOfEqualLuma) {
    const unsigned int width = 32, height = 16;
    std::vector<uint32_t> picture(std::size_t{width} * height);
    for (unsigned int r = 0; r < height; ++r) {
        for (unsigned int c = 0; c < width; ++c) {
            // Magenta and green of about the same luma, 4 cycles across.
            const double t = 0.5 + 0.5 * std::cos(2 * M_PI * 4.0 * c / width);
            const int red = int(std::lround(120 + 60 * t));
            const int green = int(std::lround(150 - 30.6 * t));
            const int blue = int(std::lround(120 + 60 * t));
            picture[std::size_t(r) * width + c] = Rgba(red, green, blue, 255);
        }
    }
    ASSERT_GE(Swing(picture, 0), 59);
    Instance instance(width, height);
    instance.Set(kLowPass, 1.0);
    instance.Set(kMirror, 1.0);
    instance.Set(kWidth, 0.0);
    instance.SetText(frei0r::kBandsParameter, "4x0+1x1");
    const std::vector<uint32_t> lumaOnly = instance.Update(picture);
    EXPECT_GE(Swing(lumaOnly, 0), 50);
    instance.Set(frei0r::kChromaParameter, 1.0);
    const std::vector<uint32_t> both = instance.Update(picture);
    for (int channel = 0; channel < 3; ++channel) EXPECT_LE(Swing(both, channel), 2) << channel;
}

// The same stripes of equal luma, oblique and finer: auto finds them on the
// colour planes when chroma is on, and alone (on the luma) leaves them.
TEST(Chroma, AutoFindsStripesOnTheColourPlanes) {
    const unsigned int width = 128, height = 64;
    std::vector<uint32_t> picture(std::size_t{width} * height);
    for (unsigned int r = 0; r < height; ++r) {
        for (unsigned int c = 0; c < width; ++c) {
            const double t = 0.5 + 0.5 * std::cos(2 * M_PI * (20.0 * c / width + 8.0 * r / height));
            const int red = int(std::lround(120 + 60 * t));
            const int green = int(std::lround(150 - 30.6 * t));
            picture[std::size_t(r) * width + c] = Rgba(red, green, red, 255);
        }
    }
    Instance instance(width, height);
    instance.Set(frei0r::kAutoParameter, 1.0);
    EXPECT_GE(Swing(instance.Update(picture), 0), 50);
    instance.Set(frei0r::kChromaParameter, 1.0);
    const std::vector<uint32_t> both = instance.Update(picture);
    for (int channel = 0; channel < 3; ++channel) EXPECT_LE(Swing(both, channel), 4) << channel;
}

}  // namespace

// descreen, appended after view: a dot screen's lattice (two directions
// and their sum) goes; with it off the frame passes as it is.
TEST(Parameters, DescreenTakesADotScreenOut) {
    const unsigned int side = 128;
    std::vector<uint32_t> picture(std::size_t{side} * side);
    for (unsigned int r = 0; r < side; ++r) {
        for (unsigned int c = 0; c < side; ++c) {
            const double u = 2 * 3.14159265358979 * 20.0 * c / side;
            const double v = 2 * 3.14159265358979 * 20.0 * r / side;
            const int level = int(std::lround(128 + 30 * (std::cos(u) + std::cos(v)) +
                                              15 * std::cos(u) * std::cos(v)));
            picture[r * side + c] = Rgba(level, level, level, 255);
        }
    }
    Instance instance(side, side);
    EXPECT_GE(Swing(instance.Update(picture), 1), 100);
    instance.Set(frei0r::kDescreenParameter, 1.0);
    EXPECT_LE(Swing(instance.Update(picture), 1), 2);
}
