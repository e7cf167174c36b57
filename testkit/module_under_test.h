// SPDX-License-Identifier: GPL-2.0-or-later
// The module under test, loaded once per process as a host loads it, and
// the setting values a host attaches to its table.
#pragma once

#include <string>

#include "testkit/case_settings.h"
#include "testkit/filter_module.h"
#include "testkit/host_frame.h"

namespace testkit {

// The module's file: FFT_MODULE in the environment, else the one this
// build tree made.
std::string ModulePath();
testkit::FilterModule& ModuleUnderTest();
FilterTable& Table();

// The setting values a host holds, attached to the module's table while
// they live: the table's defaults, or the case's settings.
class AttachedValues : public HostSettings {
public:
    AttachedValues();
    explicit AttachedValues(const CaseSettings& settings);
    AttachedValues(const AttachedValues&) = delete;
    AttachedValues& operator=(const AttachedValues&) = delete;
};

}  // namespace testkit
