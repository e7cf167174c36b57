// SPDX-License-Identifier: GPL-2.0-or-later
// A host session for valgrind's memcheck and for the sanitizers: frames
// whose size changes from one to the next in every mode, refused frames
// among them, a frame after ShutdownFilter, ShutdownFilter at the end, and
// then the module unloaded (its mapping kept to the end, with the FFTW in
// it). The checker reports invalid accesses and leaks;
// the program itself exits 1 when a call does not return what a host expects.
#include <dlfcn.h>

#include <cstdio>
#include <exception>
#include <vector>

#include "testkit/decoy_frame.h"
#include "testkit/filter_module.h"
#include "testkit/host_frame.h"
#include "testkit/module_frame.h"

namespace {

using testkit::Geometry;

// Sizes in an order where each differs from the one before, so every frame
// reallocates the work buffers; padding columns and degenerate shapes too.
constexpr Geometry kSizes[] = {{1, 1, 1},    {2, 3, 3},    {3, 2, 5}, {7, 5, 9}, {16, 16, 16},
                               {33, 17, 40}, {64, 48, 64}, {5, 1, 5}, {1, 9, 2}, {12, 10, 13}};

// Refused over a small buffer, or empty: the module must not touch it.
constexpr Geometry kNotProcessed[] = {
    {65536, 65536, 65536}, {16384, 8193, 16384}, {4, 4, 3}, {-1, 4, 4}, {0, 4, 4}};

int failures = 0;

void Expect(bool condition, const char* what, Geometry g) {
    if (condition) return;
    ++failures;
    std::fprintf(stderr, "host session: %s (%d x %d, pitch %d)\n", what, g.width, g.height,
                 g.pitch);
}

void RunFrame(FilterTable& table, Geometry g, int seed) {
    testkit::ModuleFrame frame(g.width, g.height, g.pitch);
    for (int32_t row = 0; row < g.height; ++row) {
        for (int32_t column = 0; column < g.pitch; ++column) {
            const int value = (row * 131 + column * 71 + seed * 17) % 4400 - 150;
            frame.source(row, column) =
                YcPixel{int16_t(value), int16_t(value / 3), int16_t(-value)};
        }
    }
    Expect(frame.Process(table) == 1, "frame not processed", g);
}

void RunNotProcessed(FilterTable& table, Geometry g) {
    testkit::DecoyFrame frame(g);
    const bool empty = g.width == 0 || g.height == 0;
    Expect(table.processFrame(&table, &frame.record) == (empty ? 1 : 0), "wrong result", g);
}

// Every combination of the four switches, with a band that covers part of
// each frame.
void RunEveryMode(FilterTable& table, testkit::HostSettings& settings) {
    int seed = 0;
    for (int mode = 0; mode < 16; ++mode) {
        for (int i = 0; i < SWITCH_COUNT; ++i) settings.switches[i] = (mode >> i) & 1;
        for (const Geometry& g : kSizes) {
            settings.ranges[RANGE_X] = g.width / 3;
            settings.ranges[RANGE_Y] = g.height / 2;
            settings.ranges[RANGE_WIDTH] = 1 + g.width / 4;
            settings.ranges[RANGE_HEIGTH] = 1 + g.height / 4;
            RunFrame(table, g, ++seed);
        }
        RunNotProcessed(table, kNotProcessed[mode % std::size(kNotProcessed)]);
    }
}

}  // namespace

int main() {
    // The module stays mapped after it is unloaded, with the FFTW linked
    // into it. FFTW's planner keeps its memory until fftw_cleanup, which the
    // module must never call; held so, that memory stays reachable, while a
    // buffer or plan the module failed to release is lost.
    if (dlopen(FFT_MODULE_PATH, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE) == nullptr) {
        std::fprintf(stderr, "host session: %s\n", dlerror());
        return 1;
    }
    try {
        testkit::FilterModule module(FFT_MODULE_PATH);
        FilterTable& table = *module.table();
        testkit::HostSettings settings = testkit::HostSettings::Defaults(table);
        settings.Attach(table);

        RunEveryMode(table, settings);
        Expect(table.shutdown() == 1, "ShutdownFilter failed", {});
        RunFrame(table, kSizes[3], 1);  // after a shutdown the buffers come anew
        Expect(table.shutdown() == 1, "ShutdownFilter failed", {});
    } catch (const std::exception& error) {
        std::fprintf(stderr, "host session: %s\n", error.what());
        return 1;
    }
    return failures == 0 ? 0 : 1;
}
