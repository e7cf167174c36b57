// SPDX-License-Identifier: GPL-2.0-or-later
#include "testkit/module_under_test.h"

#include <cstdlib>

#if !defined(_WIN32)
#include <dlfcn.h>
#endif

namespace testkit {

std::string ModulePath() {
    const char* path = std::getenv("FFT_MODULE");
    return path != nullptr ? path : FFT_MODULE_PATH;
}

#if !defined(_WIN32)
// The module's FFTW keeps its planner for the life of the process, as it
// does in a host; the module stays mapped to the end so that the leak
// checkers see that memory as reachable. What the module itself fails to
// release is still lost.
void KeepLoadedToTheEnd(const std::string& path) {
    if (dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE) == nullptr) std::abort();
}
#endif

testkit::FilterModule& ModuleUnderTest() {
    static testkit::FilterModule module([] {
        const std::string path = ModulePath();
#if !defined(_WIN32)
        KeepLoadedToTheEnd(path);
#endif
        return path;
    }());
    return module;
}

FilterTable& Table() { return *ModuleUnderTest().table(); }

AttachedValues::AttachedValues() : HostSettings(Defaults(Table())) { Attach(Table()); }

AttachedValues::AttachedValues(const CaseSettings& settings)
    : HostSettings(ToHostSettings(settings)) {
    Attach(Table());
}

}  // namespace testkit
