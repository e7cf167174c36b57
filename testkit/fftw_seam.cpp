// SPDX-License-Identifier: GPL-2.0-or-later
#include "testkit/fftw_seam.h"

#include <dlfcn.h>

#include <cstdlib>
#include <set>

#include <fftw3.h>

namespace testkit::fftw_seam {
namespace {

// Stands in front of three FFTW functions, counting calls and failing a chosen one, and passes the
// rest to the real library through Real. The counters, the two countdowns and the set of live
// buffers are shared by all of them.
Counts counts;
int allocationsUntilFailure = 0;
int plansUntilFailure = 0;
std::set<void*> live;

template <typename Function>
Function Real(const char* name) {
    // The module links libfftw3; find its definition behind ours.
    static void* fftw = dlopen("libfftw3.so.3", RTLD_NOW | RTLD_NOLOAD);
    // Looking in the library's own handle avoids finding the definitions below, which would call
    // themselves without end.
    void* symbol = fftw != nullptr ? dlsym(fftw, name) : nullptr;
    if (symbol == nullptr) std::abort();
    return reinterpret_cast<Function>(symbol);
}

// Counts down to a single failure: after FailPlan(2) the first call leaves 1 and passes, the
// second reaches 0 and fails, and 0 then means nothing is planned.
bool Due(int& untilFailure) { return untilFailure > 0 && --untilFailure == 0; }

}  // namespace

Counts& Current() { return counts; }
// Leaves the live set alone, so Outstanding still includes buffers handed out before the reset.
void Reset() {
    counts = Counts{};
    allocationsUntilFailure = 0;
    plansUntilFailure = 0;
}
void FailAllocation(int n) { allocationsUntilFailure = n; }
void FailPlan(int n) { plansUntilFailure = n; }
std::size_t Outstanding() { return live.size(); }

}  // namespace testkit::fftw_seam

using namespace testkit::fftw_seam;

extern "C" void* fftw_malloc(std::size_t bytes) {
    ++counts.allocations;
    // A failed request is counted but never enters the live set.
    if (Due(allocationsUntilFailure)) return nullptr;
    void* buffer = Real<void* (*)(std::size_t)>("fftw_malloc")(bytes);
    live.insert(buffer);
    return buffer;
}

extern "C" void fftw_free(void* buffer) {
    if (buffer != nullptr) {
        ++counts.releases;
        live.erase(buffer);
    }
    Real<void (*)(void*)>("fftw_free")(buffer);
}

extern "C" fftw_plan fftw_plan_dft_2d(int n0, int n1, fftw_complex* in, fftw_complex* out, int sign,
                                      unsigned flags) {
    ++counts.plans;
    if (Due(plansUntilFailure)) return nullptr;
    using Planner = fftw_plan (*)(int, int, fftw_complex*, fftw_complex*, int, unsigned);
    return Real<Planner>("fftw_plan_dft_2d")(n0, n1, in, out, sign, flags);
}
