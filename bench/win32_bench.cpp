// SPDX-License-Identifier: GPL-2.0-or-later
// The Windows benchmark host, run under wine: loads the DLL with
// LoadLibrary and GetProcAddress("GetFilterTable"), as the host application
// does, and times ProcessFrame beside the bare work done with the same
// static FFTW the DLL was linked with, then prints the ratios.
//
//   fft_win32_bench [module.dll] [--all-sizes] [--seconds S]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <span>
#include <stdexcept>
#include <string>

#include "bench/bench_cases.h"
#include "bench/frame_case.h"
#include "bench/paired_times.h"
#include "bench/report.h"
#include "testkit/filter_module.h"

namespace {

struct Options {
    std::string modulePath = "fft.dll";
    bool allSizes = false;
    double seconds = 1.5;  // per mode and size
};

Options ParseOptions(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--all-sizes") == 0) {
            options.allSizes = true;
        } else if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
            options.seconds = std::atof(argv[++i]);
        } else {
            options.modulePath = argv[i];
        }
    }
    return options;
}

// At least a few dozen pairs, and at least the given time.
bench::Timing TimeCase(FilterTable& table, const bench::Mode& mode, bench::FrameSize size,
                       double seconds) {
    constexpr std::size_t kLeastPairs = 24;
    bench::FrameCase frameCase(table, mode, size);
    if (!frameCase.RunModule()) throw std::runtime_error("the module refused the frame");
    frameCase.RunBare();
    bench::PairedTimes times;
    const double end = bench::NowMilliseconds() + seconds * 1000;
    while (times.Pairs() < kLeastPairs || bench::NowMilliseconds() < end) {
        if (!times.TimeOnePair(frameCase)) throw std::runtime_error("the module refused the frame");
    }
    return bench::Timing{times.ModuleMedian(), times.BareMedian(), times.Ratio(), times.Pairs()};
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const Options options = ParseOptions(argc, argv);
        testkit::FilterModule module(options.modulePath);
        FilterTable& table = *module.table();
        const std::span<const bench::FrameSize> sizes =
            options.allSizes ? std::span<const bench::FrameSize>(bench::kGrowthSizes)
                             : std::span<const bench::FrameSize>(bench::kTargetSizes);
        const std::string title = "ProcessFrame of " + options.modulePath + " beside the bare work";
        bench::PrintRatioHeader(title.c_str());
        for (const bench::FrameSize size : sizes) {
            for (const bench::Mode& mode : bench::kModes) {
                bench::PrintRatioRow(size, mode, TimeCase(table, mode, size, options.seconds));
                std::fflush(stdout);
            }
        }
        table.shutdown();
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "fft_win32_bench: %s\n", error.what());
        return 1;
    }
}
