// SPDX-License-Identifier: GPL-2.0-or-later
#include "bench/core_bench.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include "bench/bench_cases.h"
#include "bench/frame_case.h"
#include "filter/filter_instance.h"
#include "testkit/host_frame.h"

namespace bench {
namespace {

using filter::BandUse;

// One kind of frame to time. The same entry configures the exact path and the core, apart from
// chroma, which goes to the core's settings alone.
struct CoreMode {
    const char* name;
    bool spectrum;
    BandUse band;
    bool everyColumn;     // a band across every column: no column can skip its transforms
    // A target of 0 also turns the verdict in the printed table off, and a dash stands in the
    // target column.
    double target;        // largest allowed ratio to the exact path (0: none)
    bool chroma = false;  // the colour planes through the band too (the exact path has no such)
};

// Positions in this table are used elsewhere: kThreadModes holds indices into it, and the FFTW,
// automatic and descreening benchmarks pick entries 0 and 5 by number. A row inserted above those
// entries would silently change what they time, so new modes belong at the end.
constexpr CoreMode kCoreModes[] = {
    {"lowpass", false, BandUse::kRemove, false, 0.55},
    {"highpass", false, BandUse::kKeepOnly, false, 0.55},
    {"spectrum", true, BandUse::kNone, false, 0.65},
    {"spectrum_lowpass", true, BandUse::kRemove, false, 0.65},
    {"spectrum_highpass", true, BandUse::kKeepOnly, false, 0.65},
    {"lowpass_every_column", false, BandUse::kRemove, true, 0},
    {"highpass_every_column", false, BandUse::kKeepOnly, true, 0},
    {"lowpass_chroma", false, BandUse::kRemove, false, 0, true},
};

constexpr FrameSize kCoreSizes[] = {{720, 480}, {1280, 720}, {1920, 1080}};
constexpr FrameSize kThreadSizes[] = {{160, 120},  {320, 240},   {640, 480},
                                      {1280, 720}, {1920, 1080}, {3840, 2160}};
// The first count has to stay 1: CoreThreads divides the time at index 0 by the others to get the
// speed-ups, and reports index 0 as the iteration time.
constexpr int32_t kThreadCounts[] = {1, 2, 4, 8, 15};
constexpr int kThreadModes[] = {0, 5, 2};  // lowpass, lowpass_every_column, spectrum

// Takes its own copy because it sorts. An even count gives the mean of the middle two, so 1, 2, 4,
// 9 gives 3; an empty vector gives 0 instead of reading out of range.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n == 0 ? 0.0 : n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The default band (columns and rows 0..99), or rows 0 and 1 across every
// column; colour kept.
filter::ModuleSettings ExactPathSettings(const CoreMode& mode, FrameSize size) {
    // The wide band takes its width from the frame, so it covers the columns at whatever size is
    // timed; the default band is the same 100 by 100 at every size.
    const filter::BandRect band =
        mode.everyColumn ? filter::BandRect{0, 0, size.width, 2} : filter::BandRect{0, 0, 100, 100};
    return filter::ModuleSettings{band, {mode.spectrum, mode.band, true}};
}

// The same band and mode for the adapters' core.
filter::AdapterSettings AdapterSettingsOf(const CoreMode& mode, FrameSize size) {
    // Built from ExactPathSettings so that both sides of a comparison filter the same band in the
    // same mode. The adapters take a list of bands, here with one entry. Chroma isn't set here;
    // CoreCase does that from the mode.
    const filter::ModuleSettings module = ExactPathSettings(mode, size);
    return filter::AdapterSettings{{module.band}, module.mode};
}

// One frame, through the exact path and through the instance.
class CoreCase {
public:
    // The pitch equals the width, so rows follow each other without padding. The initialisers need
    // only the arguments; the chroma flag and the picture are filled in once the members exist.
    CoreCase(const CoreMode& mode, FrameSize size)
        : settings_(ExactPathSettings(mode, size)),
          coreSettings_(AdapterSettingsOf(mode, size)),
          frame_(size.width, size.height, size.width) {
        coreSettings_.chroma = mode.chroma;
        FillPicture(frame_);
    }
    // The work area's buffers are released by hand here, which is why the class can't be copied:
    // two objects would otherwise release for the same area.
    ~CoreCase() { filter::ReleaseBuffers(area_); }
    CoreCase(const CoreCase&) = delete;
    CoreCase& operator=(const CoreCase&) = delete;

    // Both runs read the one source buffer and write the one target buffer, so the two timings
    // cover the same picture and the same memory. Whichever runs last leaves its result in the
    // target.
    void RunExact() { filter::FilterFrame(area_, View(), settings_); }
    void RunCore(int32_t threads) { instance_.Filter(View(), coreSettings_, threads); }
    std::size_t CoreBytes() const { return instance_.WorkBytes(); }

private:
    filter::FrameView View() {
        return filter::FrameView{frame_.sourceBuffer().data(), frame_.targetBuffer().data(),
                                 frame_.width(), frame_.height(), frame_.pitch()};
    }

    filter::ModuleSettings settings_;
    filter::AdapterSettings coreSettings_;
    testkit::HostFrame frame_;
    // The exact path keeps its buffers here and the core keeps its own in instance_, both for the
    // life of the case, so a run before the timed loop takes the first-use work out of the
    // measurements.
    filter::WorkArea area_;
    filter::FilterInstance instance_;
};

// Returns the elapsed milliseconds of one call. Callers divide by 1000 before SetIterationTime,
// which expects seconds.
template <typename Run>
double Time(Run run) {
    const double start = NowMilliseconds();
    run();
    return NowMilliseconds() - start;
}

struct PairResult {
    double exactMs, coreMs, ratio;
    std::size_t pairs;
    std::size_t coreBytes;
};
using Key = std::tuple<int32_t, int32_t, std::string>;
// Benchmark functions return nothing, so each leaves its summary in a map for PrintCoreTables. The
// library may call a function several times while it settles the iteration count; a later call
// overwrites the entry, so the last run is the one printed.
std::map<Key, PairResult> pairResults;

// Exact frame and one-thread core frame in adjacent pairs whose order
// alternates; the ratio is the median of the pairs' ratios.
void CoreBesideExact(benchmark::State& state, const CoreMode& mode, FrameSize size) {
    CoreCase frame(mode, size);
    // One untimed run of each side, so that first-use planning and allocation stay out of the
    // first pair.
    frame.RunExact();
    frame.RunCore(1);
    std::vector<double> exact, core, ratios;
    for (auto _ : state) {
        double exactMs = 0, coreMs = 0;
        if (exact.size() % 2 == 0) {
            exactMs = Time([&] { frame.RunExact(); });
            coreMs = Time([&] { frame.RunCore(1); });
        } else {
            coreMs = Time([&] { frame.RunCore(1); });
            exactMs = Time([&] { frame.RunExact(); });
        }
        exact.push_back(exactMs);
        core.push_back(coreMs);
        // The ratio is taken inside the pair, so a slow spell of the machine tends to hit both
        // sides. With exact times 10, 10, 20 and core times 5, 6, 11 the ratios are 0.5, 0.6, 0.55
        // and their median is 0.55, whereas the medians alone would give 6 / 10 = 0.6.
        ratios.push_back(coreMs / exactMs);
        // Only the core's time is reported, so the minimum time set at registration counts core
        // time; the benchmark itself runs longer because of the exact frames.
        state.SetIterationTime(coreMs / 1000);
    }
    const PairResult result{Median(exact), Median(core), Median(ratios), ratios.size(),
                            frame.CoreBytes()};
    state.counters["ratio"] = result.ratio;
    pairResults[{size.width, size.height, mode.name}] = result;
}

struct ThreadResult {
    std::array<double, std::size(kThreadCounts)> ms{};
    std::array<double, std::size(kThreadCounts)> speedup{};  // median of t(1) / t(T) per round
    std::size_t rounds;
};
std::map<Key, ThreadResult> threadResults;

// Rounds in which every count runs once, the order rotating.
void CoreThreads(benchmark::State& state, const CoreMode& mode, FrameSize size) {
    CoreCase frame(mode, size);
    constexpr std::size_t kCounts = std::size(kThreadCounts);
    // Each count runs once untimed, since a new thread count may need setting up that a run at
    // another count hasn't done.
    for (const int32_t threads : kThreadCounts) frame.RunCore(threads);
    std::array<std::vector<double>, kCounts> times, speedups;
    std::size_t round = 0;
    for (auto _ : state) {
        std::array<double, kCounts> ms{};
        for (std::size_t k = 0; k < kCounts; ++k) {
            // Round 0 runs the counts in table order; round 1 starts at index 1 and runs 2, 4, 8,
            // 15 and then 1 thread. Times are stored under the count's own index, not the position
            // in the round, so ms[0] is the one-thread time in every round.
            const std::size_t which = (k + round) % kCounts;
            ms[which] = Time([&] { frame.RunCore(kThreadCounts[which]); });
        }
        for (std::size_t k = 0; k < kCounts; ++k) {
            times[k].push_back(ms[k]);
            // Has to wait until the round is complete, because the one-thread run may come last.
            // With 8 ms at one thread and 2.5 ms at four, the speed-up is 3.2; index 0 gives 1.
            speedups[k].push_back(ms[0] / ms[k]);
        }
        state.SetIterationTime(ms[0] / 1000);
        ++round;
    }
    ThreadResult result{};
    for (std::size_t k = 0; k < kCounts; ++k) {
        result.ms[k] = Median(times[k]);
        result.speedup[k] = Median(speedups[k]);
    }
    result.rounds = round;
    threadResults[{size.width, size.height, mode.name}] = result;
}

// The instance's full transform pair (every column transformed) beside
// FFTW's own 2-D r2c and c2r plans, kept, on a plain luma load: how the row
// and column passes compare with FFTW's 2-D plans at one thread.
struct Fftw2dResult {
    // No target goes with this comparison, so its table prints no verdict.
    double coreMs, fftwMs, ratio;
    std::size_t pairs;
};
std::map<std::pair<int32_t, int32_t>, Fftw2dResult> fftw2dResults;

void CoreBesideFftw2d(benchmark::State& state, FrameSize size) {
    // Entry 5 is the LowPass band across every column, which keeps the core from skipping column
    // transforms that FFTW's 2-D plans carry out in full.
    CoreCase frame(kCoreModes[5], size);
    testkit::HostFrame picture(size.width, size.height, size.width);
    FillPicture(picture);
    const std::size_t count = std::size_t(size.width) * std::size_t(size.height);
    double* real = fftw_alloc_real(count);
    // A real-input transform yields width / 2 + 1 complex values a row, the rest being their
    // conjugates: at 720 x 480 that is 361 * 480 = 173280 values. FFTW takes the slowest-varying
    // dimension first, hence height before width in the plans.
    fftw_complex* half = fftw_alloc_complex(std::size_t(size.height) * (size.width / 2 + 1));
    const fftw_plan forward =
        fftw_plan_dft_r2c_2d(size.height, size.width, real, half, FFTW_ESTIMATE);
    const fftw_plan inverse =
        fftw_plan_dft_c2r_2d(size.height, size.width, half, real, FFTW_ESTIMATE);
    auto runFftw = [&] {
        // The load is part of the timed work and is also needed for repeat runs: the inverse
        // overwrites real with unnormalised values, width * height times the input, and a c2r
        // transform of more than one dimension destroys its input in half, which the forward plan
        // then refills.
        for (std::size_t i = 0; i < count; ++i) real[i] = picture.sourceBuffer()[i].luma;
        fftw_execute(forward);
        fftw_execute(inverse);
    };
    frame.RunCore(1);
    runFftw();
    std::vector<double> core, fftw, ratios;
    for (auto _ : state) {
        const bool coreFirst = core.size() % 2 == 0;
        double coreMs = 0, fftwMs = 0;
        if (coreFirst) coreMs = Time([&] { frame.RunCore(1); });
        fftwMs = Time(runFftw);
        if (!coreFirst) coreMs = Time([&] { frame.RunCore(1); });
        core.push_back(coreMs);
        fftw.push_back(fftwMs);
        ratios.push_back(coreMs / fftwMs);
        state.SetIterationTime(coreMs / 1000);
    }
    // Plans and arrays belong to this call and are given back before it returns; arrays from
    // fftw_alloc_* must go to fftw_free.
    fftw_destroy_plan(forward);
    fftw_destroy_plan(inverse);
    fftw_free(real);
    fftw_free(half);
    fftw2dResults[{size.width, size.height}] =
        Fftw2dResult{Median(core), Median(fftw), Median(ratios), ratios.size()};
}

// Each iteration times both, the tried one first every other time so that
// neither always finds the cache warm; the iteration counts the tried one.
struct AlternatingTimes {
    std::vector<double> base, tried, ratios;
};
// The base run sits between the two possible places of the tried run. The count of finished ratios
// picks the order, so the first iteration, with none yet, starts with the tried one. Callers must
// warm up both sides beforehand.
template <typename Base, typename Tried>
AlternatingTimes TimeAlternating(benchmark::State& state, Base base, Tried tried) {
    AlternatingTimes times;
    for (auto _ : state) {
        const bool triedFirst = times.ratios.size() % 2 == 0;
        double baseMs = 0, triedMs = 0;
        if (triedFirst) triedMs = Time(tried);
        baseMs = Time(base);
        if (!triedFirst) triedMs = Time(tried);
        times.base.push_back(baseMs);
        times.tried.push_back(triedMs);
        times.ratios.push_back(triedMs / baseMs);
        state.SetIterationTime(triedMs / 1000);
    }
    state.counters["ratio"] = Median(times.ratios);
    return times;
}

// An automatic frame beside the every-column LowPass frame, both one
// thread, on the bench picture with two gratings (one between bins) for
// the mode to find and take out.
constexpr double kAutoTarget = 1.2;
struct AutoResult {
    double lowpassMs, autoMs, ratio;
    std::size_t pairs, lowpassBytes, autoBytes, peaks;
};
std::map<std::pair<int32_t, int32_t>, AutoResult> autoResults;

// The bench picture's checks and ramp are periodic themselves, so these
// frames are smooth shading and noise, as a photograph's spectrum falls,
// with a pattern on it.
template <typename Pattern>
void FillShaded(testkit::HostFrame& frame, FrameSize size, Pattern pattern) {
    // A fixed seed makes the picture the same in each run at a given size. The unsigned product
    // wraps modulo 2^32, and the top seven bits taken below give noise from 0 to 127.
    uint32_t noise = 12345;
    for (int32_t r = 0; r < size.height; ++r) {
        for (int32_t c = 0; c < size.width; ++c) {
            noise = noise * 1664525u + 1013904223u;
            // Coordinates run from 0 towards 1 over the frame, so the shading keeps its shape at
            // each size.
            const double x = double(c) / size.width, y = double(r) / size.height;
            const double shade =
                2048 + 900 * std::sin(3 * x + 2 * y * y) + 300 * std::cos(7 * x * y);
            // The clamp comes before the narrowing to int16_t. The shade stays within 848 to 3248,
            // so the automatic mode's gratings, at most 280 either way, remain unclipped with the
            // noise; the dot screen can add up to 1500 and does reach the upper bound in places.
            frame.source(r, c) = YcPixel{
                int16_t(std::clamp(shade + pattern(r, c) + double(noise >> 25), 0.0, 4096.0)), 0,
                0};
        }
    }
}

// The tried settings beside the base ones on the frame, each with an
// instance of its own, one thread.
struct Beside {
    AlternatingTimes times;
    std::size_t baseBytes, triedBytes, peaks;
};
// Separate instances keep one side's settings from disturbing what the other has kept between
// frames, and let WorkBytes be read for each. Both filter the same view, so they share the target
// buffer as well.
Beside TimeBeside(benchmark::State& state, testkit::HostFrame& frame, FrameSize size,
                  const filter::AdapterSettings& base, const filter::AdapterSettings& tried) {
    const filter::FrameView view{frame.sourceBuffer().data(), frame.targetBuffer().data(),
                                 size.width, size.height, size.width};
    filter::FilterInstance baseInstance, triedInstance;
    baseInstance.Filter(view, base, 1);
    triedInstance.Filter(view, tried, 1);
    AlternatingTimes times = TimeAlternating(
        state, [&] { baseInstance.Filter(view, base, 1); },
        [&] { triedInstance.Filter(view, tried, 1); });
    // Sizes and peaks are read after the loop, so they describe the instance as its last timed
    // frame left it.
    return Beside{std::move(times), baseInstance.WorkBytes(), triedInstance.WorkBytes(),
                  triedInstance.RemovedPeaks().size() / 2};
}

constexpr double kTurn = 2 * 3.14159265358979;

void AutoBesideEveryColumn(benchmark::State& state, FrameSize size) {
    testkit::HostFrame frame(size.width, size.height, size.width);
    // The gratings are counted in cycles per frame, so they fall on the same frequencies at each
    // size. The first lies exactly on column 120 and row 70; the second, at 300.5 cycles, spreads
    // over the bins around 300 and 301. Both stay below 360, half the narrowest width used.
    FillShaded(frame, size, [&](int32_t r, int32_t c) {
        const double x = double(c) / size.width, y = double(r) / size.height;
        return 160 * std::cos(kTurn * (120 * x + 70 * y)) + 120 * std::cos(kTurn * 300.5 * x);
    });
    // No band is given: the list is empty and the band use is kNone, leaving it to the automatic
    // flag to choose what is removed.
    filter::AdapterSettings automatic{{}, {false, BandUse::kNone, true}};
    automatic.automatic = true;
    const Beside beside =
        TimeBeside(state, frame, size, AdapterSettingsOf(kCoreModes[5], size), automatic);
    autoResults[{size.width, size.height}] = AutoResult{Median(beside.times.base),
                                                        Median(beside.times.tried),
                                                        Median(beside.times.ratios),
                                                        beside.times.ratios.size(),
                                                        beside.baseBytes,
                                                        beside.triedBytes,
                                                        beside.peaks};
}

// A descreened frame beside a default-band LowPass frame, both one thread,
// on smooth shading and noise printed with a dot screen of 6 pixels at 15
// degrees for the descreening to find.
constexpr double kDescreenTarget = 1.5;
struct DescreenResult {
    double lowpassMs, descreenMs, ratio;
    std::size_t pairs, descreenBytes;
};
std::map<std::pair<int32_t, int32_t>, DescreenResult> descreenResults;

void DescreenBesideLowPass(benchmark::State& state, FrameSize size) {
    testkit::HostFrame frame(size.width, size.height, size.width);
    // kTurn is a full circle in radians, so a twenty-fourth of it is the 15 degrees of the screen.
    const double cosine = std::cos(kTurn / 24), sine = std::sin(kTurn / 24);
    FillShaded(frame, size, [&](int32_t r, int32_t c) {
        // u and v are the pixel's coordinates along the two rotated axes, in radians: six pixels
        // along an axis add one full turn. The period is in pixels, so a larger frame holds more
        // dots of the same size, unlike the gratings above.
        const double u = kTurn * (cosine * c + sine * r) / 6;
        const double v = kTurn * (cosine * r - sine * c) / 6;
        return 600 * (std::cos(u) + std::cos(v)) + 300 * std::cos(u) * std::cos(v);
    });
    filter::AdapterSettings descreen{{}, {false, BandUse::kNone, true}};
    descreen.descreen = true;
    const Beside beside =
        TimeBeside(state, frame, size, AdapterSettingsOf(kCoreModes[0], size), descreen);
    descreenResults[{size.width, size.height}] =
        DescreenResult{Median(beside.times.base), Median(beside.times.tried),
                       Median(beside.times.ratios), beside.times.ratios.size(), beside.triedBytes};
}

}  // namespace

// Has to be called before the library runs its benchmarks, and PrintCoreTables after, since the
// tables come from what those runs store. Each benchmark uses manual time because its loop times
// several things but reports one.
void RegisterCoreBenchmarks() {
    for (const FrameSize size : kCoreSizes) {
        for (const CoreMode& mode : kCoreModes) {
            benchmark::RegisterBenchmark(("Core/" + SizeName(size) + "/" + mode.name).c_str(),
                                         CoreBesideExact, mode, size)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond)
                ->MinTime(1.0);
        }
        benchmark::RegisterBenchmark(("CoreAuto/" + SizeName(size)).c_str(), AutoBesideEveryColumn,
                                     size)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->MinTime(1.0);
        benchmark::RegisterBenchmark(("CoreDescreen/" + SizeName(size)).c_str(),
                                     DescreenBesideLowPass, size)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->MinTime(1.0);
        benchmark::RegisterBenchmark(("CoreFftw2d/" + SizeName(size)).c_str(), CoreBesideFftw2d,
                                     size)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->MinTime(1.0);
    }
    for (const FrameSize size : kThreadSizes) {
        for (const int index : kThreadModes) {
            const CoreMode& mode = kCoreModes[index];
            benchmark::RegisterBenchmark(
                ("CoreThreads/" + SizeName(size) + "/" + mode.name).c_str(), CoreThreads, mode,
                size)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond)
                ->MinTime(2.0);
        }
    }
}

// A table is printed if its map has entries, so a run narrowed by a benchmark filter shows just
// the groups that ran. Rows follow the map's order: width, height, then mode name alphabetically,
// not the order of kCoreModes.
void PrintCoreTables() {
    if (!pairResults.empty()) {
        std::printf(
            "\nThe adapters' instance at one thread beside the exact path (the module's complex "
            "pair on a work area)\n(medians; ratio: median of alternating pairs)\n");
        std::printf("%-10s %-22s %10s %10s %7s %7s %7s %10s\n", "size", "mode", "exact ms",
                    "core ms", "ratio", "target", "pairs", "core MB");
        for (const auto& [key, r] : pairResults) {
            const auto& [width, height, name] = key;
            // The stored result has no target, so it is looked up by mode name; names in
            // kCoreModes therefore have to be unique.
            double target = 0;
            for (const CoreMode& mode : kCoreModes) {
                if (name == mode.name) target = mode.target;
            }
            // At 720 x 480 the target is still shown but no verdict is given. A ratio equal to the
            // target counts as met.
            const bool targetSize = width >= 1280;
            const char* verdict = target == 0 || !targetSize ? ""
                                  : r.ratio <= target        ? "met"
                                                             : "MISSED";
            // to_string writes six decimals, so 0.55 becomes 0.550000 and the first four
            // characters are kept. A target that needs more than two decimals would be cut short
            // here.
            std::printf("%-10s %-22s %10.3f %10.3f %7.3f %7s %7zu %10.2f %s\n",
                        SizeName({width, height}).c_str(), name.c_str(), r.exactMs, r.coreMs,
                        r.ratio, target > 0 ? std::to_string(target).substr(0, 4).c_str() : "-",
                        r.pairs, r.coreBytes / 1e6, verdict);
        }
        // MB means a million bytes in these tables: 32 * 1920 * 1080 is 66355200 bytes, printed as
        // 66.36.
        std::printf("(exact path's buffers: 32 bytes a pixel, %.2f MB at 1920 x 1080)\n",
                    32.0 * 1920 * 1080 / 1e6);
    }
    if (!autoResults.empty()) {
        std::printf(
            "\nThe automatic mode (two gratings found and taken out) beside LowPass over every "
            "column, one thread\n(medians; ratio: median of alternating pairs)\n");
        std::printf("%-10s %12s %10s %7s %7s %7s %6s %11s %9s\n", "size", "lowpass ms", "auto ms",
                    "ratio", "target", "pairs", "peaks", "lowpass MB", "auto MB");
        for (const auto& [size, r] : autoResults) {
            const bool targetSize = size.first >= 1920;
            const char* verdict = !targetSize ? "" : r.ratio <= kAutoTarget ? "met" : "MISSED";
            // The target column is a literal, so it has to be changed together with kAutoTarget,
            // which decides the verdict; the descreening table does the same with kDescreenTarget.
            std::printf("%-10s %12.3f %10.3f %7.3f %7s %7zu %6zu %11.2f %9.2f %s\n",
                        SizeName({size.first, size.second}).c_str(), r.lowpassMs, r.autoMs, r.ratio,
                        targetSize ? "1.2" : "-", r.pairs, r.peaks, r.lowpassBytes / 1e6,
                        r.autoBytes / 1e6, verdict);
        }
    }
    if (!descreenResults.empty()) {
        std::printf(
            "\nDescreening (a dot screen found and taken out) beside a default-band LowPass frame, "
            "one thread\n(medians; ratio: median of alternating pairs)\n");
        std::printf("%-10s %12s %12s %7s %7s %7s %12s\n", "size", "lowpass ms", "descreen ms",
                    "ratio", "target", "pairs", "descreen MB");
        for (const auto& [size, r] : descreenResults) {
            const bool targetSize = size.first >= 1920;
            const char* verdict = !targetSize ? "" : r.ratio <= kDescreenTarget ? "met" : "MISSED";
            std::printf("%-10s %12.3f %12.3f %7.3f %7s %7zu %12.2f %s\n",
                        SizeName({size.first, size.second}).c_str(), r.lowpassMs, r.descreenMs,
                        r.ratio, targetSize ? "1.5" : "-", r.pairs, r.descreenBytes / 1e6, verdict);
        }
    }
    if (!fftw2dResults.empty()) {
        std::printf(
            "\nThe instance's whole pair (every column transformed, one thread) beside FFTW's "
            "2-D r2c and c2r plans on a plain load\n");
        std::printf("%-10s %10s %10s %7s %7s\n", "size", "core ms", "fftw2d ms", "ratio", "pairs");
        for (const auto& [size, r] : fftw2dResults) {
            std::printf("%-10s %10.3f %10.3f %7.3f %7zu\n",
                        SizeName({size.first, size.second}).c_str(), r.coreMs, r.fftwMs, r.ratio,
                        r.pairs);
        }
    }
    if (!threadResults.empty()) {
        std::printf(
            "\nThe instance at several thread counts (ms a frame, medians; in brackets the "
            "median of the rounds' speed-ups over one thread)\n");
        std::printf("%-10s %-22s", "size", "mode");
        for (const int32_t threads : kThreadCounts)
            std::printf(" %17s", ("T=" + std::to_string(threads)).c_str());
        std::printf(" %7s\n", "rounds");
        for (const auto& [key, r] : threadResults) {
            const auto& [width, height, name] = key;
            std::printf("%-10s %-22s", SizeName({width, height}).c_str(), name.c_str());
            for (std::size_t k = 0; k < std::size(kThreadCounts); ++k) {
                // Each cell is 17 characters wide after its leading space, 8 for the time and 9
                // for the bracketed speed-up and its gap, matching the width of the T= headings.
                std::printf(" %8.2f (%5.2fx)", r.ms[k], r.speedup[k]);
            }
            std::printf(" %7zu\n", r.rounds);
        }
    }
}

}  // namespace bench
