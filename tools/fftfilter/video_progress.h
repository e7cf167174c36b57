// SPDX-License-Identifier: GPL-2.0-or-later
// "frame 120 of 300  48.2 fps  0:04 left", redrawn in place a few times a
// second on a terminal while a video is filtered.
#pragma once

#include <chrono>

namespace fftfilter {

class ProgressLine {
public:
    // A total below 1 is unknown (some containers do not say).
    ProgressLine(bool shown, double total) : shown_(shown), total_(total >= 1 ? total : -1) {}
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    // `done` frames written; the last update ends the line.
    void Update(long done, bool last);

    // Ends a line cut short, so that a message after it starts afresh.
    ~ProgressLine();

private:
    using Clock = std::chrono::steady_clock;
    bool shown_;
    double total_;
    Clock::time_point start_ = Clock::now();
    Clock::time_point drawn_{};
    bool finished_ = false;
};

}  // namespace fftfilter
