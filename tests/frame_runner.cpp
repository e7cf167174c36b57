// SPDX-License-Identifier: GPL-2.0-or-later
// A host program for comparing builds: runs every frame case of a file
// through the module (FFT_MODULE, else the one built with it) and writes
// the results.
//   fft_frame_runner CASES RESULTS
#include <cstdio>
#include <exception>
#include <vector>

#include "frame_cases.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: fft_frame_runner CASES RESULTS\n");
        return 2;
    }
    try {
        std::vector<tests::frame_cases::FrameResult> results;
        for (const tests::frame_cases::FrameCase& frameCase :
             tests::frame_cases::ReadCases(argv[1]))
            results.push_back(tests::frame_cases::Run(frameCase));
        tests::frame_cases::WriteResults(argv[2], results);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "fft_frame_runner: %s\n", error.what());
        return 1;
    }
    return 0;
}
