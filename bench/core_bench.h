// SPDX-License-Identifier: GPL-2.0-or-later
// The adapters' filter instance (real transforms on the half spectrum,
// threads inside a frame) beside the exact path they used before (the
// module's complex pair on a work area of their own), in the same process.
#pragma once

namespace bench {

void RegisterCoreBenchmarks();
void PrintCoreTables();

}  // namespace bench
