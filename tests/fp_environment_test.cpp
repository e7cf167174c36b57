// SPDX-License-Identifier: GPL-2.0-or-later
// The calling thread's floating-point control words belong to the host: the
// module neither changes them nor depends on the x87 precision the host has
// set (Direct3D, for one, sets 24-bit precision).
#if defined(__i386__) || defined(__x86_64__)

#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>
#include <xmmintrin.h>

#include "frame_fill.h"
#include "testkit/module_frame.h"

namespace {

using testkit::Table;

uint16_t X87ControlWord() {
    uint16_t word;
    asm volatile("fnstcw %0" : "=m"(word));
    return word;
}

void SetX87ControlWord(uint16_t word) { asm volatile("fldcw %0" : : "m"(word)); }

// Bits 8 and 9: 24-bit, 53-bit or 64-bit significands.
enum X87Precision : uint16_t { kPrecision24 = 0x000, kPrecision53 = 0x200, kPrecision64 = 0x300 };

uint16_t WithPrecision(uint16_t word, X87Precision precision) {
    return static_cast<uint16_t>((word & ~0x300u) | precision);
}

// MXCSR without its six sticky exception flags, which arithmetic sets.
uint32_t MxcsrControl() { return _mm_getcsr() & ~0x3Fu; }

constexpr int32_t kWidth = 64, kHeight = 48;

std::vector<int16_t> Process(const std::vector<int32_t>& luma,
                             const testkit::CaseSettings& settings, uint16_t controlWord) {
    testkit::ModuleFrame frame(kWidth, kHeight, kWidth);
    tests::FillFrame(frame, luma);
    testkit::AttachedValues values(settings);
    const uint16_t saved = X87ControlWord();
    SetX87ControlWord(controlWord);
    const int32_t result = frame.Process(Table());
    const uint16_t after = X87ControlWord();
    SetX87ControlWord(saved);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(after, controlWord) << "the module changed the x87 control word";
    std::vector<int16_t> out;
    for (const YcPixel& pixel : frame.targetBuffer()) out.push_back(pixel.luma);
    return out;
}

class FloatingPointEnvironment : public testing::TestWithParam<int> {
protected:
    testkit::CaseSettings Settings() const {
        return testkit::WithSwitches(testkit::CaseSettings{11, 7, 6, 5}, GetParam() | 8);
    }
    std::vector<int32_t> Luma() const {
        std::mt19937 random(static_cast<unsigned>(GetParam() + 40));
        return tests::RandomLuma(kWidth, kHeight, random);
    }
};

TEST_P(FloatingPointEnvironment, ControlWordsAreLeftAsTheCallerSetThem) {
    const uint32_t mxcsr = MxcsrControl();
    Process(Luma(), Settings(), WithPrecision(X87ControlWord(), kPrecision24));
    Process(Luma(), Settings(), WithPrecision(X87ControlWord(), kPrecision53));
    EXPECT_EQ(MxcsrControl(), mxcsr);
}

// Precision control rounds x87 additions, multiplications and divisions,
// so any x87 arithmetic on the way to a pixel shows here (a build with
// -mfpmath=387 fails). FFTW's twiddles come from the C library's x87
// sine and cosine, whose instructions precision control leaves alone. The
// C library's x87 logarithm subtracts 1 at the host's precision for
// arguments below about 1.29 (coefficients below 0.54 in magnitude), which
// turns a spectrum pixel only by rare chance; a logarithm of the module's
// own in SSE2 removes that last dependence.
TEST_P(FloatingPointEnvironment, ResultDoesNotDependOnX87Precision) {
    const uint16_t word = X87ControlWord();
    const std::vector<int16_t> full =
        Process(Luma(), Settings(), WithPrecision(word, kPrecision64));
    for (X87Precision precision : {kPrecision53, kPrecision24}) {
        const std::vector<int16_t> out =
            Process(Luma(), Settings(), WithPrecision(word, precision));
        int differing = 0;
        for (std::size_t i = 0; i < out.size(); ++i) differing += out[i] != full[i];
        EXPECT_EQ(differing, 0) << "pixels that change with x87 precision bits " << precision;
    }
}

// Switch combinations: spectrum (1), LowPass (2), HighPass (4).
INSTANTIATE_TEST_SUITE_P(EveryMode, FloatingPointEnvironment, testing::Range(0, 8));

// Loading and unloading run the DLL's start-up code (C runtime included)
// in the calling thread. Each test runs in a process of its own, so this
// load is the first.
TEST(FloatingPointEnvironmentOfTheHost, LoadingTheModuleLeavesControlWordsAlone) {
    const uint16_t saved = X87ControlWord();
    const uint32_t mxcsr = MxcsrControl();
    const uint16_t odd = WithPrecision(saved, kPrecision24);
    SetX87ControlWord(odd);
    {
        testkit::FilterModule module(testkit::ModulePath());
        EXPECT_EQ(X87ControlWord(), odd);
    }
    EXPECT_EQ(X87ControlWord(), odd);
    SetX87ControlWord(saved);
    EXPECT_EQ(MxcsrControl(), mxcsr);
}

}  // namespace

#endif
