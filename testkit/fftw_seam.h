// SPDX-License-Identifier: GPL-2.0-or-later
// A seam around FFTW for the tests' own process: the test program defines
// fftw_malloc, fftw_free and fftw_plan_dft_2d itself, so the calls of a
// module that takes FFTW from the process (fft_shared_fftw.so, on Debian's
// libfftw3) reach these first. They count and pass on to the real FFTW, or
// fail on request. The module's sources are not changed in any way for it;
// the product module, with its FFTW linked in hidden, never reaches it.
#pragma once

#include <cstddef>

namespace testkit::fftw_seam {

struct Counts {
    int allocations = 0;
    int releases = 0;  // of non-null buffers
    int plans = 0;
};

// Counts since the last Reset, which also clears every planned failure.
Counts& Current();
void Reset();

// The n-th fftw_malloc / fftw_plan_dft_2d from now on (1 = the next one)
// returns null.
void FailAllocation(int n);
void FailPlan(int n);

// Buffers handed out and not yet released.
std::size_t Outstanding();

}  // namespace testkit::fftw_seam
