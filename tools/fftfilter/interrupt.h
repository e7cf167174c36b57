// SPDX-License-Identifier: GPL-2.0-or-later
// Ctrl-C, a closed terminal or session, a full pipe, a timer or a resource
// limit end a run between two steps, never inside one, so that the
// temporary output can be removed on the way out.
#pragma once

namespace fftfilter {

// Replaces the default action of the signals that end a process (SIGINT,
// SIGTERM, SIGHUP, SIGPIPE, SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU,
// SIGXFSZ) with a note of the signal.
void CatchInterrupts();

// The signal that arrived first, or 0.
int InterruptingSignal();

// Throws ToolError with status 128 + the signal once one has arrived.
void StopIfInterrupted();

}  // namespace fftfilter
