// SPDX-License-Identifier: GPL-2.0-or-later
// Counts the heap allocations made in this process (malloc and its kin,
// operator new included), by defining them in the benchmark program, where
// they take precedence for the module it loads and for libfftw3 alike.
#pragma once

#include <cstdint>

namespace bench::heap_seam {

uint64_t Allocations();

}  // namespace bench::heap_seam
