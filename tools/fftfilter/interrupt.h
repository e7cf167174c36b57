// SPDX-License-Identifier: GPL-2.0-or-later
// Ctrl-C ends a run between two steps, never inside one, so that the
// temporary output can be removed on the way out.
#pragma once

namespace fftfilter {

// Replaces the default action of SIGINT and SIGTERM with a flag.
void CatchInterrupts();

// Throws ToolError(kInterrupted) once a signal has arrived.
void StopIfInterrupted();

}  // namespace fftfilter
