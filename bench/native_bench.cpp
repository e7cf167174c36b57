// SPDX-License-Identifier: GPL-2.0-or-later
// The native benchmarks: ProcessFrame through the module's table beside the
// bare work in the same process, for every mode and frame size, then the
// ratios against the targets and the module's allocations per frame. Side
// by side with them, the module as it was before it had an FFTW of its own:
// the same sources on Debian's shared libfftw3, and that library's bare
// transform pair.
#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <tuple>

#include <benchmark/benchmark.h>

#include "bench/bench_cases.h"
#include "bench/core_bench.h"
#include "bench/frame_case.h"
#include "bench/heap_seam.h"
#include "bench/paired_times.h"
#include "bench/report.h"
#include "testkit/filter_module.h"
#include "testkit/module_under_test.h"

namespace bench {
namespace {

using testkit::Table;

// The module built on Debian's shared libfftw3 (as it was before).
FilterTable& SharedFftwTable() {
    static testkit::FilterModule module(FFT_SHARED_FFTW_MODULE_PATH);
    return *module.table();
}

// Debian's shared libfftw3, loaded on its own: this program exports no FFTW
// symbol (its own FFTW is linked in hidden), so the two stay apart.
const FftwFunctions& SharedFftw() {
    static const FftwFunctions functions = [] {
        void* library = dlopen("libfftw3.so.3", RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) {
            std::fprintf(stderr, "%s\n", dlerror());
            std::exit(1);
        }
        auto find = [library](const char* name) {
            void* symbol = dlsym(library, name);
            if (symbol == nullptr) std::exit(1);
            return symbol;
        };
        return FftwFunctions{
            reinterpret_cast<void* (*)(std::size_t)>(find("fftw_malloc")),
            reinterpret_cast<void (*)(void*)>(find("fftw_free")),
            reinterpret_cast<fftw_plan (*)(int, int, fftw_complex*, fftw_complex*, int, unsigned)>(
                find("fftw_plan_dft_2d")),
            reinterpret_cast<void (*)(fftw_plan)>(find("fftw_execute")),
            reinterpret_cast<void (*)(fftw_plan)>(find("fftw_destroy_plan"))};
    }();
    return functions;
}

struct Allocations {
    double heapPerFrame;      // malloc and kin during ProcessFrame
    double bareHeapPerFrame;  // the same during the bare work: FFTW's planner
};

// The module's LowPass frame beside the module on the shared library and
// beside that library's bare work.
struct Comparison {
    double moduleMs, sharedModuleMs, sharedBareMs;
    double toSharedBare, toSharedModule;  // medians of the per-round ratios
    std::size_t rounds;
};

using Key = std::tuple<int32_t, int32_t, std::string>;
std::map<Key, Timing> timings;
std::map<std::string, Allocations> allocations;
std::map<Key, Comparison> comparisons;

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n == 0 ? 0.0 : n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

Key KeyOf(FrameSize size, const Mode& mode) { return {size.width, size.height, mode.name}; }

void TimeFrames(benchmark::State& state, const Mode& mode, FrameSize size) {
    FrameCase frameCase(Table(), mode, size);
    // The first frame of a size allocates the work buffers.
    if (!frameCase.RunModule()) {
        state.SkipWithError("the module refused the frame");
        return;
    }
    frameCase.RunBare();
    PairedTimes times;
    for (auto _ : state) {
        if (!times.TimeOnePair(frameCase)) {
            state.SkipWithError("the module refused the frame");
            return;
        }
        state.SetIterationTime(times.LastModuleMilliseconds() / 1000);
    }
    const Timing timing{times.ModuleMedian(), times.BareMedian(), times.Ratio(), times.Pairs()};
    state.counters["module_ms"] = timing.moduleMs;
    state.counters["bare_ms"] = timing.bareMs;
    state.counters["ratio"] = timing.ratio;
    state.counters["target"] = mode.target;
    timings[KeyOf(size, mode)] = timing;  // the last run is the measured one
}

// After the first frame of a size, how many heap allocations (malloc and
// kin, fftw_malloc's included) a frame costs, beside the bare work with the
// same FFTW: the product module with the FFTW linked into it and into this
// program alike, and the module on the shared library beside that library.
void CountAllocations(benchmark::State& state, const Mode& mode, FrameSize size, bool shared) {
    FilterTable& table = shared ? SharedFftwTable() : Table();
    FrameCase frameCase(table, mode, size, shared ? SharedFftw() : LinkedFftw());
    table.shutdown();
    if (!frameCase.RunModule()) {
        state.SkipWithError("the module refused the frame");
        return;
    }
    frameCase.RunBare();
    uint64_t moduleHeap = 0;
    uint64_t bareHeap = 0;
    for (auto _ : state) {
        const uint64_t start = bench::heap_seam::Allocations();
        frameCase.RunModule();
        const uint64_t middle = bench::heap_seam::Allocations();
        frameCase.RunBare();
        moduleHeap += middle - start;
        bareHeap += bench::heap_seam::Allocations() - middle;
    }
    const double frames = static_cast<double>(state.iterations());
    const Allocations counted{static_cast<double>(moduleHeap) / frames,
                              static_cast<double>(bareHeap) / frames};
    state.counters["heap_per_frame"] = counted.heapPerFrame;
    state.counters["bare_heap_per_frame"] = counted.bareHeapPerFrame;
    allocations[std::string(shared ? "shared FFTW " : "own FFTW ") + mode.name + " " +
                SizeName(size)] = counted;
}

// Rounds of three frames whose order rotates: this module, the module on
// the shared library, and that library's bare work.
void CompareWithSharedFftw(benchmark::State& state, const Mode& mode, FrameSize size) {
    FrameCase own(Table(), mode, size);
    FrameCase shared(SharedFftwTable(), mode, size, SharedFftw());
    if (!own.RunModule() || !shared.RunModule()) {
        state.SkipWithError("the module refused the frame");
        return;
    }
    shared.RunBare();
    std::vector<std::array<double, 3>> rounds;
    for (auto _ : state) {
        std::array<double, 3> ms{};
        for (int k = 0; k < 3; ++k) {
            const int which = (k + static_cast<int>(rounds.size())) % 3;
            const double start = NowMilliseconds();
            if (which == 0) own.RunModule();
            if (which == 1) shared.RunModule();
            if (which == 2) shared.RunBare();
            ms[which] = NowMilliseconds() - start;
        }
        rounds.push_back(ms);
        state.SetIterationTime(ms[0] / 1000);
    }
    std::vector<double> column[3], toBare, toModule;
    for (const auto& ms : rounds) {
        for (int k = 0; k < 3; ++k) column[k].push_back(ms[k]);
        toBare.push_back(ms[0] / ms[2]);
        toModule.push_back(ms[0] / ms[1]);
    }
    const Comparison result{Median(column[0]), Median(column[1]), Median(column[2]),
                            Median(toBare),    Median(toModule),  rounds.size()};
    state.counters["to_shared_bare"] = result.toSharedBare;
    state.counters["to_shared_module"] = result.toSharedModule;
    comparisons[KeyOf(size, mode)] = result;
}

void RegisterAll() {
    for (const FrameSize size : kGrowthSizes) {
        for (const Mode& mode : kModes) {
            benchmark::RegisterBenchmark(("Frame/" + SizeName(size) + "/" + mode.name).c_str(),
                                         TimeFrames, mode, size)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond)
                ->MinTime(1.0);
        }
    }
    for (const FrameSize size : kComparisonSizes) {
        const Mode& lowPass = kModes[1];
        benchmark::RegisterBenchmark(("SharedFftw/" + SizeName(size) + "/" + lowPass.name).c_str(),
                                     CompareWithSharedFftw, lowPass, size)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->MinTime(2.0);
    }
    for (const bool shared : {false, true}) {
        for (const Mode& mode : kModes) {
            benchmark::RegisterBenchmark((std::string("Allocations/720x480/") +
                                          (shared ? "shared_fftw/" : "own_fftw/") + mode.name)
                                             .c_str(),
                                         CountAllocations, mode, FrameSize{720, 480}, shared)
                ->Iterations(20)
                ->Unit(benchmark::kMillisecond);
        }
    }
}

void PrintRatios() {
    PrintRatioHeader("ProcessFrame beside the bare work");
    for (const FrameSize size : kGrowthSizes) {
        for (const Mode& mode : kModes) {
            const auto found = timings.find(KeyOf(size, mode));
            if (found != timings.end()) PrintRatioRow(size, mode, found->second);
        }
    }
}

void PrintComparisons() {
    if (comparisons.empty()) return;
    std::printf(
        "\nThe LowPass frame beside the module on Debian's shared libfftw3 and that "
        "library's bare work\n(medians; ratios: medians of rounds of the three in "
        "rotating order)\n");
    std::printf("%-10s %10s %12s %12s %10s %7s %10s %7s %7s\n", "size", "module ms",
                "shared-mod ms", "shared-bare ms", "/bare", "limit", "/shared-mod", "limit",
                "rounds");
    for (const auto& [key, c] : comparisons) {
        const FrameSize size{std::get<0>(key), std::get<1>(key)};
        const double bareLimit = ComparisonLimitToSharedBare(size);
        const double moduleLimit = ComparisonLimitToSharedModule(size);
        auto limit = [](double value) {
            return value > 0 ? std::to_string(value).substr(0, 4) : "-";
        };
        const bool met = (bareLimit <= 0 || c.toSharedBare <= bareLimit) &&
                         (moduleLimit <= 0 || c.toSharedModule <= moduleLimit);
        std::printf("%-10s %10.3f %12.3f %12.3f %10.3f %7s %10.3f %7s %7zu %s\n",
                    SizeName(size).c_str(), c.moduleMs, c.sharedModuleMs, c.sharedBareMs,
                    c.toSharedBare, limit(bareLimit).c_str(), c.toSharedModule,
                    limit(moduleLimit).c_str(), c.rounds, met ? "met" : "MISSED");
    }
}

void PrintAllocations() {
    std::printf("\nHeap allocations per frame after the first frame of a size\n");
    std::printf("%-38s %14s %18s\n", "module, mode", "heap (module)", "heap (bare work)");
    for (const auto& [name, counted] : allocations) {
        std::printf("%-38s %14.2f %18.2f\n", name.c_str(), counted.heapPerFrame,
                    counted.bareHeapPerFrame);
    }
    std::printf(
        "(fftw_malloc's included; heap calls during the bare work are FFTW's planner's "
        "own, so the module adds none when the two columns agree)\n");
}

}  // namespace
}  // namespace bench

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    bench::RegisterAll();
    bench::RegisterCoreBenchmarks();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    bench::PrintRatios();
    bench::PrintComparisons();
    bench::PrintAllocations();
    bench::PrintCoreTables();
    return 0;
}
