// SPDX-License-Identifier: GPL-2.0-or-later
#include "tools/fftfilter/interrupt.h"

#include <csignal>
#include <cstring>
#include <string>

#include "tools/fftfilter/tool_error.h"

namespace fftfilter {
namespace {

// Keeps the first ending signal in one flag: the handler sets it, and ordinary code polls it
// between steps, where it can become an exception. The handler writes nothing else, because very
// little may be done inside one.
volatile std::sig_atomic_t interrupting = 0;

extern "C" void NoteInterrupt(int signal) {
    if (interrupting == 0) {
        interrupting = signal;
    }
}

constexpr int kEndingSignals[] = {SIGINT,  SIGTERM, SIGHUP,  SIGPIPE, SIGQUIT,
                                  SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU, SIGXFSZ};

}  // namespace

void CatchInterrupts() {
    // The zeroed flags leave out SA_RESTART, so a blocking call can fail with EINTR.
    struct sigaction action {};
    action.sa_handler = NoteInterrupt;
    sigemptyset(&action.sa_mask);
    for (const int signal : kEndingSignals) {
        sigaction(signal, &action, nullptr);
    }
}

int InterruptingSignal() { return interrupting; }

void StopIfInterrupted() {
    const int signal = interrupting;
    if (signal != 0) {
        const char* name = sigabbrev_np(signal);
        // SIGINT, number 2, gives exit status 130.
        throw ToolError(static_cast<ExitStatus>(128 + signal), std::string("interrupted (SIG") +
                                                                   (name != nullptr ? name : "?") +
                                                                   "); no output written");
    }
}

}  // namespace fftfilter
