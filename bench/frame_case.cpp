// SPDX-License-Identifier: GPL-2.0-or-later
#include "bench/frame_case.h"

#include <chrono>
#include <cstddef>
#include <new>

namespace bench {

// The fixed noise seed gives every run the same picture, so timings compare. Luma peaks at 2047 +
// 1024 + 255 = 3326, well inside int16_t.
void FillPicture(testkit::HostFrame& frame) {
    uint32_t noise = 12345;
    for (int32_t row = 0; row < frame.height(); ++row) {
        for (int32_t column = 0; column < frame.width(); ++column) {
            noise = noise * 1664525u + 1013904223u;
            // A diagonal sawtooth: row 10, column 700 gives 70 + 2100 = 2170, which wraps to 122.
            const int32_t ramp = (row * 7 + column * 3) % 2048;
            // A checkerboard of 32-pixel squares: row 0, column 32 gives 1024, while row 32,
            // column 32 gives (1 + 1) % 2 = 0.
            const int32_t square = ((row / 32 + column / 32) % 2) * 1024;
            frame.source(row, column) =
                YcPixel{static_cast<int16_t>(ramp + square + (noise >> 24)),
                        static_cast<int16_t>(column - 2048), static_cast<int16_t>(row - 2048)};
        }
    }
}

namespace {

// Uses FFTW's own allocator, whose alignment suits its SIMD codelets; `count` is in complex
// values, not bytes.
fftw_complex* AllocateComplex(const FftwFunctions& fftw, std::size_t count) {
    auto* buffer = static_cast<fftw_complex*>(fftw.malloc(count * sizeof(fftw_complex)));
    if (buffer == nullptr) throw std::bad_alloc();
    return buffer;
}

}  // namespace

// Keeps a reference to the table, which must outlive the case.
FrameCase::FrameCase(FilterTable& table, const Mode& mode, FrameSize size,
                     const FftwFunctions& fftw)
    : table_(table),
      fftw_(fftw),
      bare_(mode.bare),
      settings_(testkit::HostSettings::Defaults(table)),
      frame_(size.width, size.height, size.width),
      spatial_(AllocateComplex(fftw, std::size_t(size.width) * std::size_t(size.height))),
      spectrum_(AllocateComplex(fftw, std::size_t(size.width) * std::size_t(size.height))) {
    settings_.switches[SWITCH_SPECTRUM] = mode.spectrum;
    settings_.switches[SWITCH_LOWPASS] = mode.lowPass;
    settings_.switches[SWITCH_HIGHPASS] = mode.highPass;
    FillPicture(frame_);
}

FrameCase::~FrameCase() {
    // Two FFTW builds can be in one process, so the buffers go back through the same function set
    // that allocated them.
    fftw_.free(spatial_);
    fftw_.free(spectrum_);
}

bool FrameCase::RunModule() {
    settings_.Attach(table_);  // several cases may share one table
    return frame_.Process(table_) == 1;
}

void FrameCase::RunBare() {
    // Reloading each time matters: FFTW's backward transform is unscaled and overwrites spatial_
    // with values width * height times too large.
    LoadLuma();
    Transform(spatial_, spectrum_, FFTW_FORWARD);
    if (bare_ == BareKind::LoadAndBothTransforms) {
        Transform(spectrum_, spatial_, FFTW_BACKWARD);
    }
}

// The plain loop anyone would write first.
void FrameCase::LoadLuma() {
    fftw_complex* out = spatial_;
    for (int32_t row = 0; row < frame_.height(); ++row) {
        for (int32_t column = 0; column < frame_.width(); ++column, ++out) {
            (*out)[0] = frame_.source(row, column).luma;
            (*out)[1] = 0.0;
        }
    }
}

void FrameCase::Transform(fftw_complex* in, fftw_complex* out, int sign) {
    // Height comes first because FFTW's last dimension varies fastest, matching LoadLuma's row
    // order. FFTW_ESTIMATE leaves the arrays untouched while planning, so the input can be loaded
    // beforehand.
    fftw_plan plan = fftw_.planDft2d(frame_.height(), frame_.width(), in, out, sign, FFTW_ESTIMATE);
    if (plan == nullptr) throw std::bad_alloc();
    fftw_.execute(plan);
    fftw_.destroyPlan(plan);
}

double NowMilliseconds() {
    using Clock = std::chrono::steady_clock;
    // The clock's epoch is arbitrary, so only differences between two calls mean anything.
    return std::chrono::duration<double, std::milli>(Clock::now().time_since_epoch()).count();
}

}  // namespace bench
