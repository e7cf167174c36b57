// SPDX-License-Identifier: GPL-2.0-or-later
// A host that has Debian's shared libfftw3 loaded (as MLT's plus module
// does) and the module, which links its own FFTW statically: neither calls
// into the other's FFTW. The test program's FFTW seam defines fftw_malloc,
// fftw_free and fftw_plan_dft_2d for the whole process, so any call that
// reaches the process's FFTW by symbol is counted; the module's must not be.
#include <dlfcn.h>

#include <complex>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <fftw3.h>
#include <gtest/gtest.h>

#include "frame_fill.h"
#include "testkit/fftw_seam.h"
#include "testkit/module_frame.h"

namespace {

constexpr const char* kSharedFftw = "libfftw3.so.3";

// Where a function's code lies: the file name of the object that holds it.
std::string ObjectHolding(void* function) {
    Dl_info info{};
    if (function == nullptr || dladdr(function, &info) == 0 || info.dli_fname == nullptr) return "";
    return info.dli_fname;
}

void* SharedFftwFunction(const char* name) {
    void* library = dlopen(kSharedFftw, RTLD_NOW | RTLD_NOLOAD);
    return library != nullptr ? dlsym(library, name) : nullptr;
}

// The host's own transform with the shared library: an 8 x 4 spectrum of a
// shifted impulse, whose every coefficient has magnitude 1 and a known phase.
void ExpectHostTransformRight() {
    using Execute = void (*)(fftw_plan);
    auto execute = reinterpret_cast<Execute>(SharedFftwFunction("fftw_execute"));
    auto destroy = reinterpret_cast<Execute>(SharedFftwFunction("fftw_destroy_plan"));
    ASSERT_NE(execute, nullptr);
    ASSERT_NE(destroy, nullptr);
    constexpr int kRows = 8, kColumns = 4;
    auto* in = static_cast<fftw_complex*>(fftw_malloc(sizeof(fftw_complex) * kRows * kColumns));
    auto* out = static_cast<fftw_complex*>(fftw_malloc(sizeof(fftw_complex) * kRows * kColumns));
    std::memset(in, 0, sizeof(fftw_complex) * kRows * kColumns);
    in[1 * kColumns + 1][0] = 1.0;  // impulse at row 1, column 1
    fftw_plan plan = fftw_plan_dft_2d(kRows, kColumns, in, out, FFTW_FORWARD, FFTW_ESTIMATE);
    ASSERT_NE(plan, nullptr);
    execute(plan);
    destroy(plan);
    const double pi = std::acos(-1.0);
    for (int r = 0; r < kRows; ++r) {
        for (int c = 0; c < kColumns; ++c) {
            const std::complex<double> want =
                std::polar(1.0, -2 * pi * (double(r) / kRows + double(c) / kColumns));
            EXPECT_NEAR(out[r * kColumns + c][0], want.real(), 1e-12) << r << ", " << c;
            EXPECT_NEAR(out[r * kColumns + c][1], want.imag(), 1e-12) << r << ", " << c;
        }
    }
    fftw_free(in);
    fftw_free(out);
}

// Every switch combination on a frame with mixed radices, against the
// reference; returns the number of luma samples that miss it.
int MismatchesAgainstReference(FilterTable& table) {
    constexpr int32_t kWidth = 12, kHeight = 10;
    std::mt19937 random(77);
    int mismatches = 0;
    for (int combination = 0; combination < 16; ++combination) {
        const testkit::CaseSettings settings =
            testkit::WithSwitches(testkit::CaseSettings{5, 4, 3, 2}, combination);
        const std::vector<int32_t> luma = tests::RandomLuma(kWidth, kHeight, random);
        const std::vector<tests::reference::ExpectedSample> expected =
            tests::reference::ExpectedLuma(luma, kWidth, kHeight, settings);
        testkit::ModuleFrame frame(kWidth, kHeight, kWidth + 3);
        tests::FillFrame(frame, luma);
        testkit::HostSettings values = testkit::HostSettings::Defaults(table);
        values.ranges[RANGE_X] = settings.x;
        values.ranges[RANGE_Y] = settings.y;
        values.ranges[RANGE_WIDTH] = settings.width;
        values.ranges[RANGE_HEIGTH] = settings.heigth;
        values.switches[SWITCH_SPECTRUM] = settings.spectrum;
        values.switches[SWITCH_LOWPASS] = settings.lowPass;
        values.switches[SWITCH_HIGHPASS] = settings.highPass;
        values.switches[SWITCH_COLOUR] = settings.colour;
        values.Attach(table);
        if (frame.Process(table) != 1) return -1;
        for (int32_t r = 0; r < kHeight; ++r) {
            for (int32_t c = 0; c < kWidth; ++c) {
                if (!tests::reference::SampleMatches(frame.target(r, c).luma,
                                                     expected[r * kWidth + c]))
                    ++mismatches;
            }
        }
    }
    return mismatches;
}

TEST(SharedFftwInTheHost, ModuleRunsItsOwnFftw) {
    // Loaded globally before the module, as by a host that links it.
    ASSERT_NE(dlopen(kSharedFftw, RTLD_NOW | RTLD_GLOBAL), nullptr) << dlerror();
    ASSERT_NE(dlopen(testkit::ModulePath().c_str(), RTLD_NOW | RTLD_GLOBAL), nullptr) << dlerror();
    testkit::fftw_seam::Reset();
    EXPECT_EQ(MismatchesAgainstReference(testkit::Table()), 0);
    EXPECT_EQ(testkit::Table().shutdown(), 1);
    // 16 frames, 24 transforms and 2 work buffers, none through the process's FFTW.
    EXPECT_EQ(testkit::fftw_seam::Current().plans, 0);
    EXPECT_EQ(testkit::fftw_seam::Current().allocations, 0);
    EXPECT_EQ(testkit::fftw_seam::Current().releases, 0);

    // The host's own FFTW calls still reach the shared library.
    ExpectHostTransformRight();
    EXPECT_EQ(testkit::fftw_seam::Current().plans, 1);
    EXPECT_EQ(testkit::fftw_seam::Current().allocations, 2);
    EXPECT_NE(ObjectHolding(dlsym(RTLD_DEFAULT, "fftw_execute")).find("libfftw3.so"),
              std::string::npos);
}

// The same sources built on the shared library do go through it: the seam
// sees their calls, so the count above would show a module that did.
TEST(SharedFftwInTheHost, SeamSeesAModuleBuiltOnTheSharedLibrary) {
    testkit::FilterModule module(FFT_SHARED_FFTW_MODULE_PATH);
    testkit::fftw_seam::Reset();
    EXPECT_EQ(MismatchesAgainstReference(*module.table()), 0);
    EXPECT_EQ(module.table()->shutdown(), 1);
    EXPECT_EQ(testkit::fftw_seam::Current().plans, 8 * 2 + 8 * 1);
    EXPECT_EQ(testkit::fftw_seam::Current().allocations, 2);
    EXPECT_EQ(testkit::fftw_seam::Current().releases, 2);
}

// The other direction: the module loaded globally first offers no FFTW
// symbol, so a libfftw3 loaded after it binds to itself alone.
TEST(SharedFftwLoadedAfterTheModule, KeepsItsOwnSymbols) {
    if (dlopen(kSharedFftw, RTLD_NOW | RTLD_NOLOAD) != nullptr)
        GTEST_SKIP() << "libfftw3 is loaded already; run this test in a process of its own";
    ASSERT_NE(dlopen(testkit::ModulePath().c_str(), RTLD_NOW | RTLD_GLOBAL), nullptr) << dlerror();
    EXPECT_EQ(MismatchesAgainstReference(testkit::Table()), 0);
    for (const char* name : {"fftw_execute", "fftw_destroy_plan", "fftw_plan_dft", "fftw_cleanup",
                             "fftw_make_planner_thread_safe", "fftw_the_planner"}) {
        EXPECT_EQ(dlsym(RTLD_DEFAULT, name), nullptr) << name << " is offered to the process";
    }

    ASSERT_NE(dlopen(kSharedFftw, RTLD_NOW | RTLD_GLOBAL), nullptr) << dlerror();
    testkit::fftw_seam::Reset();
    ExpectHostTransformRight();
    EXPECT_EQ(testkit::fftw_seam::Current().plans, 1);
    for (const char* name : {"fftw_execute", "fftw_destroy_plan", "fftw_plan_dft"}) {
        EXPECT_NE(ObjectHolding(dlsym(RTLD_DEFAULT, name)).find("libfftw3.so"), std::string::npos)
            << name;
    }
    // And the module still computes with its own.
    testkit::fftw_seam::Reset();
    EXPECT_EQ(MismatchesAgainstReference(testkit::Table()), 0);
    EXPECT_EQ(testkit::Table().shutdown(), 1);
    EXPECT_EQ(testkit::fftw_seam::Current().plans, 0);
}

}  // namespace
