// SPDX-License-Identifier: GPL-2.0-or-later
// One mode at one frame size, ready to be timed twice over: ProcessFrame
// through the module's table, as a host calls it, and the bare work with
// FFTW called directly on buffers of the benchmark's own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include <fftw3.h>

#include "bench/bench_cases.h"
#include "testkit/host_frame.h"
#include "testkit/module_frame.h"

namespace bench {

// The FFTW functions the bare work calls: those the program links, or those
// of another FFTW build loaded at run time.
struct FftwFunctions {
    void* (*malloc)(std::size_t bytes);
    void (*free)(void* buffer);
    fftw_plan (*planDft2d)(int n0, int n1, fftw_complex* in, fftw_complex* out, int sign,
                           unsigned flags);
    void (*execute)(fftw_plan plan);
    void (*destroyPlan)(fftw_plan plan);
};

inline FftwFunctions LinkedFftw() {
    return {fftw_malloc, fftw_free, fftw_plan_dft_2d, fftw_execute, fftw_destroy_plan};
}

class FrameCase {
public:
    // Attaches setting values for `mode` to the table: the default band,
    // colour kept. The bare work uses `fftw`.
    FrameCase(FilterTable& table, const Mode& mode, FrameSize size,
              const FftwFunctions& fftw = LinkedFftw());
    ~FrameCase();
    FrameCase(const FrameCase&) = delete;
    FrameCase& operator=(const FrameCase&) = delete;

    // One frame through the module; false when the module refused it.
    bool RunModule();
    // The luma load into an fftw_malloc buffer, then the mode's transforms,
    // each planned with FFTW_ESTIMATE, executed once and destroyed.
    void RunBare();

private:
    void LoadLuma();
    void Transform(fftw_complex* in, fftw_complex* out, int sign);

    FilterTable& table_;
    FftwFunctions fftw_;
    BareKind bare_;
    testkit::HostSettings settings_;
    testkit::ModuleFrame frame_;
    fftw_complex* spatial_;
    fftw_complex* spectrum_;
};

// Milliseconds by a steady clock.
double NowMilliseconds();

// A picture with structure at every scale and luma across 0..4096, so that
// neither pass sees only zeros.
void FillPicture(testkit::HostFrame& frame);

}  // namespace bench
