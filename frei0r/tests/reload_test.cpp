// SPDX-License-Identifier: GPL-2.0-or-later
// The plug-in unloaded after f0r_deinit while its worker threads wait for
// work, as FFmpeg unloads it, then loaded and run again: it stays mapped
// (it is linked with -z nodelete), so the threads' code is still there, and
// it filters as before. Exits 1 on any difference.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "frei0r/frei0r_api.h"

namespace {

constexpr unsigned int kWidth = 64, kHeight = 48;

template <typename Function>
Function Find(void* library, const char* name) {
    void* symbol = dlsym(library, name);
    if (symbol == nullptr) {
        std::fprintf(stderr, "no %s: %s\n", name, dlerror());
        std::exit(1);
    }
    return reinterpret_cast<Function>(symbol);
}

// dlopen, one LowPass frame, and everything undone again down to dlclose.
std::vector<uint32_t> LoadFilterUnload(const char* path) {
    void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        std::fprintf(stderr, "%s\n", dlerror());
        std::exit(1);
    }
    Find<decltype(&f0r_init)>(library, "f0r_init")();
    const auto construct = Find<decltype(&f0r_construct)>(library, "f0r_construct");
    const auto set = Find<decltype(&f0r_set_param_value)>(library, "f0r_set_param_value");
    const auto update = Find<decltype(&f0r_update)>(library, "f0r_update");
    const auto destruct = Find<decltype(&f0r_destruct)>(library, "f0r_destruct");
    f0r_instance_t instance = construct(kWidth, kHeight);
    double on = 1.0;
    set(instance, &on, 5);  // LowPass
    std::vector<uint32_t> in(kWidth * kHeight), out(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) in[i] = uint32_t(i * 2654435761u) | 0xFF000000u;
    update(instance, 0.0, in.data(), out.data());
    destruct(instance);
    Find<decltype(&f0r_deinit)>(library, "f0r_deinit")();
    dlclose(library);
    return out;
}

}  // namespace

int main() {
    // Worker threads on a frame this small too.
    setenv("FFT_FILTER_THREADS", "4", 1);
    const std::vector<uint32_t> first = LoadFilterUnload(FFT_FREI0R_PLUGIN_PATH);
    void* still = dlopen(FFT_FREI0R_PLUGIN_PATH, RTLD_NOW | RTLD_NOLOAD);
    if (still == nullptr) {
        std::fprintf(stderr, "the plug-in was unmapped under its worker threads\n");
        return 1;
    }
    dlclose(still);
    const std::vector<uint32_t> second = LoadFilterUnload(FFT_FREI0R_PLUGIN_PATH);
    if (second != first) {
        std::fprintf(stderr, "loaded again, the plug-in filters differently\n");
        return 1;
    }
    std::printf("loaded, unloaded and loaded again: stays mapped, same frames\n");
    return 0;
}
