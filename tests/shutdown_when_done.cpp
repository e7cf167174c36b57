// SPDX-License-Identifier: GPL-2.0-or-later
// Ends the test program as a host ends its session with the filter.
#include <gtest/gtest.h>

#include "frame_fill.h"

namespace {

// A host calls ShutdownFilter when it is done with the filter: unloading
// alone releases nothing, and the leak checkers would rightly say so.
class ShutdownWhenDone : public testing::Environment {
public:
    void TearDown() override { testkit::Table().shutdown(); }
};

[[maybe_unused]] testing::Environment* const shutdownWhenDone =
    testing::AddGlobalTestEnvironment(new ShutdownWhenDone);

}  // namespace
