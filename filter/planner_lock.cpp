// SPDX-License-Identifier: GPL-2.0-or-later
#include "filter/planner_lock.h"

namespace filter {

std::mutex& PlannerMutex() {
    static std::mutex mutex;
    return mutex;
}

}  // namespace filter
