// SPDX-License-Identifier: GPL-2.0-or-later
// FFTW's planner is one per process and not reentrant: everything in the
// process that makes or destroys plans (every filter instance of the
// adapters, on whatever thread) does it under this one lock. Executing a
// plan needs no lock.
#pragma once

#include <mutex>

namespace filter {

std::mutex& PlannerMutex();

}  // namespace filter
