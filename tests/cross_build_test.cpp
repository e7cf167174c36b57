// SPDX-License-Identifier: GPL-2.0-or-later
// The same frames through this build's module and through the 32-bit
// Windows DLL (run under wine by the win32 build's host program) give the
// same pixels, up to the truncation flips that the transforms' rounding
// allows: FFTW may pick other codelets there, and the C libraries'
// logarithms differ in their last bits. A luma may differ by one level
// only where the reference lets both values stand; colour samples and
// padding columns agree exactly.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "frame_cases.h"
#include "frame_fill.h"

namespace {

using tests::frame_cases::FrameCase;
using tests::frame_cases::FrameResult;

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) throw std::runtime_error(std::string(name) + " is not set");
    return value;
}

std::string ShellQuoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

struct Size {
    int32_t width, height;
};

// Every switch combination on power-of-two frames (SIMD codelets), mixed
// radices, prime sizes and a single row.
std::vector<FrameCase> MakeCases() {
    const Size sizes[] = {{64, 48}, {32, 32}, {40, 24}, {17, 13}, {30, 1}};
    std::mt19937 random(2024);
    std::vector<FrameCase> cases;
    for (const Size& size : sizes) {
        for (int combination = 0; combination < 16; ++combination) {
            FrameCase c;
            c.settings = testkit::WithSwitches(testkit::CaseSettings{6, 5, 4, 3}, combination);
            c.width = size.width;
            c.height = size.height;
            c.pitch = size.width + 3;
            testkit::HostFrame frame(c.width, c.height, c.pitch);
            tests::FillFrame(frame, tests::RandomLuma(c.width, c.height, random));
            c.source = frame.sourceBuffer();
            c.target = frame.targetBuffer();
            cases.push_back(std::move(c));
        }
    }
    return cases;
}

std::vector<FrameResult> RunThroughDll(const std::vector<FrameCase>& cases) {
    // Relative names: the wine process starts in this directory too.
    const std::string casesFile = "cross_build_cases.bin";
    const std::string resultsFile = "cross_build_results.bin";
    tests::frame_cases::WriteCases(casesFile, cases);
    std::remove(resultsFile.c_str());
    const std::string command = ShellQuoted(Environment("FFT_WINE")) + " " +
                                ShellQuoted(Environment("FFT_WIN32_RUNNER")) + " " + casesFile +
                                " " + resultsFile;
    if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
    return tests::frame_cases::ReadResults(resultsFile);
}

std::vector<int32_t> Luma(const FrameCase& c) {
    std::vector<int32_t> luma;
    for (int32_t r = 0; r < c.height; ++r)
        for (int32_t col = 0; col < c.width; ++col)
            luma.push_back(c.source[r * c.pitch + col].luma);
    return luma;
}

// Luma levels in which the two builds differ; fails on any other difference.
int CompareCase(const FrameCase& c, const FrameResult& native, const FrameResult& dll) {
    EXPECT_EQ(native.returned, 1);
    EXPECT_EQ(dll.returned, 1);
    if (native.target.size() != c.target.size() || dll.target.size() != c.target.size()) {
        ADD_FAILURE() << "result buffers of the wrong size";
        return 0;
    }
    // The slow reference is needed only where the builds differ.
    std::vector<tests::reference::ExpectedSample> expected;
    int flips = 0;
    for (int32_t r = 0; r < c.height; ++r) {
        for (int32_t col = 0; col < c.pitch; ++col) {
            const YcPixel& n = native.target[r * c.pitch + col];
            const YcPixel& d = dll.target[r * c.pitch + col];
            if (col >= c.width || n.luma == d.luma) {
                EXPECT_EQ(n, d) << "pixel (" << r << ", " << col << ")";
                continue;
            }
            if (flips++ == 0)
                expected = tests::reference::ExpectedLuma(Luma(c), c.width, c.height, c.settings);
            const tests::reference::ExpectedSample& want = expected[r * c.width + col];
            EXPECT_TRUE(std::abs(n.luma - d.luma) == 1 &&
                        tests::reference::SampleMatches(n.luma, want) &&
                        tests::reference::SampleMatches(d.luma, want))
                << "luma at (" << r << ", " << col << "): native " << n.luma << ", DLL " << d.luma
                << ", reference " << static_cast<double>(want.value) << " +- "
                << static_cast<double>(want.tolerance);
            EXPECT_EQ(n.chroma1, d.chroma1);
            EXPECT_EQ(n.chroma2, d.chroma2);
        }
    }
    return flips;
}

std::string Describe(const FrameCase& c) {
    return std::to_string(c.width) + "x" + std::to_string(c.height) + " " +
           testkit::Describe(c.settings);
}

TEST(CrossBuild, DllGivesTheNativePixelsUpToTruncationFlips) {
    const std::vector<FrameCase> cases = MakeCases();
    std::vector<FrameResult> native;
    for (const FrameCase& c : cases) native.push_back(tests::frame_cases::Run(c));
    const std::vector<FrameResult> dll = RunThroughDll(cases);
    ASSERT_EQ(dll.size(), cases.size());

    int flips = 0, pixels = 0;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(Describe(cases[i]));
        const int caseFlips = CompareCase(cases[i], native[i], dll[i]);
        if (caseFlips > 0) std::cout << Describe(cases[i]) << ": " << caseFlips << " flips\n";
        flips += caseFlips;
        pixels += cases[i].width * cases[i].height;
    }
    std::cout << cases.size() << " frames, " << pixels << " pixels, " << flips
              << " luma levels differ between the builds\n";
}

}  // namespace
