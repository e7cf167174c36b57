// The native benchmarks: ProcessFrame through the module's table beside the
// bare work in the same process, for every mode and frame size, then the
// ratios against the targets and the module's allocations per frame.
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <tuple>

#include <benchmark/benchmark.h>

#include "bench/bench_cases.h"
#include "bench/frame_case.h"
#include "bench/heap_seam.h"
#include "bench/paired_times.h"
#include "bench/report.h"
#include "hostkit/filter_module.h"
#include "tests/fftw_seam.h"

namespace bench {
namespace {

FilterTable& Table() {
    const char* path = std::getenv("FFT_MODULE");
    static hostkit::FilterModule module(path != nullptr ? path : FFT_MODULE_PATH);
    return *module.table();
}

struct Allocations {
    double buffersPerFrame;     // fftw_malloc calls by the module
    double heapPerFrame;        // malloc and kin during ProcessFrame
    double bareHeapPerFrame;    // the same during the bare work: FFTW's planner
};

using Key = std::tuple<int32_t, int32_t, std::string>;
std::map<Key, Timing> timings;
std::map<std::string, Allocations> allocations;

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

// After the first frame of a size, how many allocations a frame costs.
void CountAllocations(benchmark::State& state, const Mode& mode, FrameSize size) {
    FrameCase frameCase(Table(), mode, size);
    Table().shutdown();
    if (!frameCase.RunModule()) {
        state.SkipWithError("the module refused the frame");
        return;
    }
    const int buffersBefore = fftw_seam::Current().allocations;
    uint64_t moduleHeap = 0;
    uint64_t bareHeap = 0;
    for (auto _ : state) {
        const uint64_t start = heap_seam::Allocations();
        frameCase.RunModule();
        const uint64_t middle = heap_seam::Allocations();
        frameCase.RunBare();
        moduleHeap += middle - start;
        bareHeap += heap_seam::Allocations() - middle;
    }
    const double frames = static_cast<double>(state.iterations());
    const Allocations counted{(fftw_seam::Current().allocations - buffersBefore) / frames,
                              static_cast<double>(moduleHeap) / frames,
                              static_cast<double>(bareHeap) / frames};
    state.counters["fftw_malloc_per_frame"] = counted.buffersPerFrame;
    state.counters["heap_per_frame"] = counted.heapPerFrame;
    state.counters["bare_heap_per_frame"] = counted.bareHeapPerFrame;
    allocations[std::string(mode.name) + " " + SizeName(size)] = counted;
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
    for (const Mode& mode : kModes) {
        benchmark::RegisterBenchmark(("Allocations/720x480/" + std::string(mode.name)).c_str(),
                                     CountAllocations, mode, FrameSize{720, 480})
            ->Iterations(20)
            ->Unit(benchmark::kMillisecond);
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

void PrintAllocations() {
    std::printf("\nAllocations per frame after the first frame of a size\n");
    std::printf("%-26s %12s %14s %18s\n", "mode", "fftw_malloc", "heap (module)",
                "heap (bare work)");
    for (const auto& [name, counted] : allocations) {
        std::printf("%-26s %12.2f %14.2f %18.2f\n", name.c_str(), counted.buffersPerFrame,
                    counted.heapPerFrame, counted.bareHeapPerFrame);
    }
    std::printf("(heap calls during the bare work are FFTW's planner's own; the module adds "
                "none when the two columns agree)\n");
}

}  // namespace
}  // namespace bench

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    bench::RegisterAll();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    bench::PrintRatios();
    bench::PrintAllocations();
    return 0;
}
