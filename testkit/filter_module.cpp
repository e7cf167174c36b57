// SPDX-License-Identifier: GPL-2.0-or-later
#include "testkit/filter_module.h"

#include <stdexcept>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace testkit {

#if defined(_WIN32)
// Opens a filter library from a path, resolves its GetFilterTable export and keeps both until
// destruction, with one implementation for Windows and one for dlopen platforms. A constructor
// that returns leaves a usable entry point.
FilterModule::FilterModule(const std::string& path) {
    HMODULE library = LoadLibraryA(path.c_str());
    if (library == nullptr) {
        throw std::runtime_error(path + ": cannot load the module (error " +
                                 std::to_string(GetLastError()) + ")");
    }
    library_ = library;
    auto* symbol = GetProcAddress(library, "GetFilterTable");
    if (symbol == nullptr) {
        // The destructor does not run when a constructor throws, so the library is released here
        // by hand.
        FreeLibrary(library);
        throw std::runtime_error(path + ": the module exports no GetFilterTable");
    }
    entryPoint_ = reinterpret_cast<GetFilterTableFunction>(reinterpret_cast<void*>(symbol));
}

FilterModule::~FilterModule() { FreeLibrary(static_cast<HMODULE>(library_)); }
#else
FilterModule::FilterModule(const std::string& path) {
    // RTLD_NOW makes unresolved symbols fail here instead of at a later call; RTLD_LOCAL keeps the
    // module's symbols out of other libraries' lookups.
    library_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library_ == nullptr) {
        throw std::runtime_error(path + ": cannot load the module (" + dlerror() + ")");
    }
    void* symbol = dlsym(library_, "GetFilterTable");
    if (symbol == nullptr) {
        dlclose(library_);
        throw std::runtime_error(path + ": the module exports no GetFilterTable");
    }
    entryPoint_ = reinterpret_cast<GetFilterTableFunction>(symbol);
}

FilterModule::~FilterModule() { dlclose(library_); }
#endif

}  // namespace testkit
