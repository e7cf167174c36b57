// SPDX-License-Identifier: GPL-2.0-or-later
#include "tools/fftfilter/video_progress.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "tools/fftfilter/messages.h"

namespace fftfilter {

// Redraws one line in place: Update() skips a call less than 250 ms after the last drawing unless
// it is the final one, and the destructor ends a line that was drawn but not finished.
void ProgressLine::Update(long done, bool last) {
    const auto now = Clock::now();
    if (!shown_ || (!last && now - drawn_ < std::chrono::milliseconds(250))) {
        return;
    }
    drawn_ = now;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    const double rate = seconds > 0 ? done / seconds : 0;
    std::string line = "\rframe " + std::to_string(done);
    // An unknown total is stored as -1 and fails this test, as does a total that the count has
    // overtaken.
    if (total_ >= done) {
        line += " of " + std::to_string(static_cast<long>(total_));
    }
    char figures[64];
    std::snprintf(figures, sizeof figures, "  %.1f fps", rate);
    line += figures;
    if (total_ > done && rate > 0) {
        // With 120 of 300 done at 48.2 fps, 180 / 48.2 rounds to 4 seconds, shown as 0:04.
        const long left = std::lround((total_ - done) / rate);
        std::snprintf(figures, sizeof figures, "  %ld:%02ld left", left / 60, left % 60);
        line += figures;
    }
    line += "\033[K";  // clear what a longer line left behind
    if (last) {
        line += '\n';
        finished_ = true;
    }
    std::fputs(line.c_str(), Messages());
    std::fflush(Messages());
}

ProgressLine::~ProgressLine() {
    if (drawn_ != Clock::time_point{} && !finished_) {
        std::fputc('\n', Messages());
    }
}

}  // namespace fftfilter
