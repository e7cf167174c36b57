// SPDX-License-Identifier: GPL-2.0-or-later
// Failures the tool reports: one line on stderr and an exit status that
// tells scripts what kind of thing went wrong.
#pragma once

#include <stdexcept>
#include <string>

namespace fftfilter {

enum class ExitStatus : int {
    kSuccess = 0,
    kFailure = 1,       // an encoder or the output fails midway
    kUsage = 2,         // the command line: unknown option, missing file name, bad value
    kBadInput = 3,      // missing, unreadable, neither a picture nor a video, broken
    kBadOutput = 4,     // unknown extension, folder missing or not writable
    kRefusedFrame = 5,  // a frame the filter refuses (declared or decoded)
    kInterrupted = 130  // SIGINT, as shells report a Ctrl-C; other signals 128 + theirs
};

// A run a signal ended.
constexpr bool IsInterruption(ExitStatus status) { return static_cast<int>(status) > 128; }

class ToolError : public std::runtime_error {
public:
    ToolError(ExitStatus status, const std::string& message)
        : std::runtime_error(message), status_(status) {}
    ExitStatus status() const { return status_; }

private:
    ExitStatus status_;
};

}  // namespace fftfilter
