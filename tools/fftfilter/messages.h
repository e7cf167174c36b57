// SPDX-License-Identifier: GPL-2.0-or-later
// Where the tool's own words go. The libraries under OpenCV (libpng,
// libtiff) and FFmpeg's print their own complaints on stderr; the tool's
// one-line error already says what went wrong, so they are sent to
// /dev/null and the tool writes to a copy of the real stderr.
#pragma once

#include <cstdio>

namespace fftfilter {

// Call once, first thing.
void SilenceLibraries();

// Gives stderr back its real target, for a program about to exec.
void RestoreStderr();

// The real stderr (stderr itself until SilenceLibraries).
std::FILE* Messages();
bool MessagesGoToTerminal();

}  // namespace fftfilter
