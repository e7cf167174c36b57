// SPDX-License-Identifier: GPL-2.0-or-later
// Times the FFT work of one video frame the way the filter does it: plan with
// FFTW_ESTIMATE, execute once and destroy, forward then backward, out of
// place on fftw_malloc buffers. Used to pick which FFTW build the products
// link: the SIMD codelet sets of the Windows build, and the native build
// among Debian's shared library and builds of our own (scripts/fftw-simd-bench).
//
//   fftw-simd-bench [WxH ...]     (default: 720x480 1920x1080)
//
// Per size it prints ms per frame and per forward transform alone (planned,
// executed and destroyed), the round-trip error (a broken codelet
// set shows here, not just in the timing), a hash of the forward result (to
// see whether two builds compute the same bits) and which codelet families
// the plans use.
#include <fftw3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Buffers {
    explicit Buffers(size_t n)
        : in(fftw_alloc_complex(n)), freq(fftw_alloc_complex(n)), back(fftw_alloc_complex(n)) {}
    ~Buffers() {
        fftw_free(in);
        fftw_free(freq);
        fftw_free(back);
    }
    fftw_complex *in, *freq, *back;
};

// Counts codelet names by SIMD suffix ("n1fv_16_avx" -> avx), so that the
// output shows whether FFTW's CPU detection picked the vector codelets.
std::string codelet_families(const fftw_plan p) {
    char* text = fftw_sprint_plan(p);
    std::map<std::string, int> count;
    static const char* const suffixes[] = {"_avx2_128", "_avx2", "_avx", "_sse2"};
    for (char* tok = std::strtok(text, " ()\"\n\t/"); tok;
         tok = std::strtok(nullptr, " ()\"\n\t/")) {
        const size_t len = std::strlen(tok);
        for (const char* s : suffixes) {
            const size_t sl = std::strlen(s);
            if (len > sl && std::strcmp(tok + len - sl, s) == 0) {
                ++count[s + 1];
                break;
            }
        }
    }
    std::free(text);
    std::string out;
    for (const auto& kv : count)
        out += (out.empty() ? "" : ",") + kv.first + ":" + std::to_string(kv.second);
    return out.empty() ? "scalar" : out;
}

struct FrameTimes {
    double frame_ms;
    double forward_ms;
};

FrameTimes frame_ms(int w, int h, Buffers& b, std::string* families) {
    const auto t0 = Clock::now();
    fftw_plan fwd = fftw_plan_dft_2d(h, w, b.in, b.freq, FFTW_FORWARD, FFTW_ESTIMATE);
    fftw_execute(fwd);
    fftw_destroy_plan(fwd);
    const auto t1 = Clock::now();
    if (families) {
        fwd = fftw_plan_dft_2d(h, w, b.in, b.freq, FFTW_FORWARD, FFTW_ESTIMATE);
        *families = codelet_families(fwd);
        fftw_destroy_plan(fwd);
    }
    fftw_plan bwd = fftw_plan_dft_2d(h, w, b.freq, b.back, FFTW_BACKWARD, FFTW_ESTIMATE);
    fftw_execute(bwd);
    if (families) *families += "/" + codelet_families(bwd);
    fftw_destroy_plan(bwd);
    using Ms = std::chrono::duration<double, std::milli>;
    return {Ms(Clock::now() - t0).count(), Ms(t1 - t0).count()};
}

void run(int w, int h) {
    const size_t n = size_t(w) * h;
    Buffers b(n);
    uint32_t seed = 12345;  // fixed, so hashes compare across builds
    for (size_t i = 0; i < n; ++i) {
        seed = seed * 1664525u + 1013904223u;
        b.in[i][0] = (seed >> 8) / double(1 << 24);
        b.in[i][1] = 0.0;
    }

    // Frames of a clip come one after another in one process, so the first
    // frame (cold planner, cold caches) is shown apart from the steady state.
    std::string families;
    const double first = frame_ms(w, h, b, &families).frame_ms;
    const int frames = std::max(9, int(60 * (720.0 * 480.0) / double(n)));
    std::vector<double> t, forward;
    for (int i = 0; i < frames; ++i) {
        const FrameTimes times = frame_ms(w, h, b, nullptr);
        t.push_back(times.frame_ms);
        forward.push_back(times.forward_ms);
    }
    std::sort(t.begin(), t.end());
    std::sort(forward.begin(), forward.end());

    double err = 0;
    for (size_t i = 0; i < n; ++i)
        err = std::max({err, std::fabs(b.back[i][0] / double(n) - b.in[i][0]),
                        std::fabs(b.back[i][1] / double(n) - b.in[i][1])});
    uint64_t hash = 1469598103934665603ull;  // FNV-1a over the spectrum's bits
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(b.freq);
    for (size_t i = 0; i < n * sizeof(fftw_complex); ++i)
        hash = (hash ^ bytes[i]) * 1099511628211ull;

    std::printf(
        "%dx%d first_ms=%.2f median_ms=%.2f min_ms=%.2f forward_ms=%.3f "
        "frames=%d err=%.1e hash=%016llx codelets=%s\n",
        w, h, first, t[t.size() / 2], t.front(), forward[forward.size() / 2], frames, err,
        (unsigned long long)hash, families.c_str());
    if (!(err < 1e-12)) {
        std::fprintf(stderr, "%dx%d: round trip is off by %g\n", w, h, err);
        std::exit(1);
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> sizes(argv + 1, argv + argc);
    if (sizes.empty()) sizes = {"720x480", "1920x1080"};
    for (const std::string& s : sizes) {
        int w = 0, h = 0;
        if (std::sscanf(s.c_str(), "%dx%d", &w, &h) != 2 || w <= 0 || h <= 0) {
            std::fprintf(stderr, "bad size '%s' (want WxH)\n", s.c_str());
            return 2;
        }
        run(w, h);
    }
    return 0;
}
