// SPDX-License-Identifier: GPL-2.0-or-later
#include "frei0r/host_caller.h"

#include <dlfcn.h>

#include <cstring>

namespace frei0r {

bool CalledFromLibavfilter(const void* returnAddress) {
    Dl_info object{};
    if (returnAddress == nullptr || dladdr(returnAddress, &object) == 0 ||
        object.dli_fname == nullptr) {
        return false;
    }
    // The path may hold directories; only the part after the last slash is compared.
    const char* slash = std::strrchr(object.dli_fname, '/');
    const char* name = slash == nullptr ? object.dli_fname : slash + 1;
    // A prefix match, so a version suffix after .so is accepted, while libmltfrei0r.so is not.
    return std::strncmp(name, "libavfilter.so", std::strlen("libavfilter.so")) == 0;
}

}  // namespace frei0r
