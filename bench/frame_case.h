// One mode at one frame size, ready to be timed twice over: ProcessFrame
// through the module's table, as a host calls it, and the bare work with
// FFTW called directly on buffers of the benchmark's own.
#pragma once

#include <cstdint>
#include <vector>

#include <fftw3.h>

#include "bench/bench_cases.h"
#include "hostkit/host_frame.h"

namespace bench {

class FrameCase {
public:
    // Attaches setting values for `mode` to the table: the default band,
    // colour kept.
    FrameCase(FilterTable& table, const Mode& mode, FrameSize size);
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
    BareKind bare_;
    hostkit::HostSettings settings_;
    hostkit::HostFrame frame_;
    fftw_complex* spatial_;
    fftw_complex* spectrum_;
};

// Milliseconds by a steady clock.
double NowMilliseconds();

}  // namespace bench
