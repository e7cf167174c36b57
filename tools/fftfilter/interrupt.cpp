// SPDX-License-Identifier: GPL-2.0-or-later
#include "tools/fftfilter/interrupt.h"

#include <csignal>

#include "tools/fftfilter/tool_error.h"

namespace fftfilter {
namespace {

// Turns SIGINT and SIGTERM into a flag that StopIfInterrupted polls. Nothing clears the flag, so
// after the first signal each later poll throws.
volatile std::sig_atomic_t interrupted = 0;

// Only sets the flag, because a signal handler may not allocate or throw.
extern "C" void NoteInterrupt(int) { interrupted = 1; }

}  // namespace

void CatchInterrupts() {
    struct sigaction action {};
    action.sa_handler = NoteInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

void StopIfInterrupted() {
    if (interrupted != 0) {
        throw ToolError(ExitStatus::kInterrupted, "interrupted; no output written");
    }
}

}  // namespace fftfilter
