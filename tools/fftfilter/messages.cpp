// SPDX-License-Identifier: GPL-2.0-or-later
#include "tools/fftfilter/messages.h"

#include <fcntl.h>
#include <unistd.h>

namespace fftfilter {
namespace {

// Holds the stream on the copy of stderr, while descriptor 2 itself goes to /dev/null. It stays
// null if the copy cannot be made, and Messages() then gives stderr.
std::FILE* messages = nullptr;

}  // namespace

void SilenceLibraries() {
    const int copy = dup(STDERR_FILENO);
    const int null = open("/dev/null", O_WRONLY);
    if (copy < 0 || null < 0) {
        return;  // keep the libraries' words rather than lose the tool's
    }
    // The copy closes on exec; RestoreStderr puts its target back on descriptor 2, which stays
    // open.
    fcntl(copy, F_SETFD, FD_CLOEXEC);
    messages = fdopen(copy, "w");
    if (messages == nullptr) {
        return;
    }
    std::setvbuf(messages, nullptr, _IOLBF, 0);
    dup2(null, STDERR_FILENO);
    close(null);
}

void RestoreStderr() {
    if (messages != nullptr) {
        std::fflush(messages);
        dup2(fileno(messages), STDERR_FILENO);
    }
}

std::FILE* Messages() { return messages != nullptr ? messages : stderr; }

bool MessagesGoToTerminal() { return isatty(fileno(Messages())) != 0; }

}  // namespace fftfilter
