// SPDX-License-Identifier: GPL-2.0-or-later
#include "frei0r_plugin_loader.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace frei0r_tests {
namespace {

// The pointer type is deduced from the field passed in, so the cast follows the declaration in
// frei0r_api.h. A missing symbol throws with its name.
template <typename Function>
void Resolve(void* library, const char* name, Function& function) {
    function = reinterpret_cast<Function>(dlsym(library, name));
    if (function == nullptr) {
        throw std::runtime_error(std::string("the plug-in has no ") + name);
    }
}

// Nothing closes the library, so the pointers in the returned struct stay valid until the process
// ends.
Frei0rPlugin Load(const std::string& path) {
    // RTLD_LOCAL, as hosts load plug-ins: nothing of it is seen by others.
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        throw std::runtime_error(path + ": " + dlerror());
    }
    Frei0rPlugin plugin{};
    Resolve(library, "f0r_init", plugin.init);
    Resolve(library, "f0r_deinit", plugin.deinit);
    Resolve(library, "f0r_get_plugin_info", plugin.getPluginInfo);
    Resolve(library, "f0r_get_param_info", plugin.getParamInfo);
    Resolve(library, "f0r_construct", plugin.construct);
    Resolve(library, "f0r_destruct", plugin.destruct);
    Resolve(library, "f0r_set_param_value", plugin.setParamValue);
    Resolve(library, "f0r_get_param_value", plugin.getParamValue);
    Resolve(library, "f0r_update", plugin.update);
    // Runs only once every entry point has been found; frei0r's f0r_init returns 1 on success.
    if (plugin.init() != 1) {
        throw std::runtime_error(path + ": f0r_init failed");
    }
    return plugin;
}

}  // namespace

std::string PluginPath() {
    const char* path = std::getenv("FFT_FREI0R_PLUGIN");
    return path != nullptr ? path : FFT_FREI0R_PLUGIN_PATH;
}

// The first call loads the plug-in, and other threads calling meanwhile wait for it. If Load
// throws, the next call tries again.
const Frei0rPlugin& Plugin() {
    static const Frei0rPlugin plugin = Load(PluginPath());
    return plugin;
}

Instance::Instance(unsigned int width, unsigned int height)
    : width_(width), height_(height), handle_(Plugin().construct(width, height)) {
    // A constructor that throws gets no destructor call, so f0r_destruct is not handed this null.
    if (handle_ == nullptr) {
        throw std::runtime_error("f0r_construct returned no instance");
    }
}

Instance::~Instance() { Plugin().destruct(handle_); }

void Instance::Set(int index, double value) { Plugin().setParamValue(handle_, &value, index); }

double Instance::Get(int index) {
    // Comes back unchanged if the plug-in writes nothing; it lies outside frei0r's 0 to 1 range.
    double value = -12345.0;
    Plugin().getParamValue(handle_, &value, index);
    return value;
}

void Instance::SetText(int index, const char* text) {
    f0r_param_string value = const_cast<char*>(text);
    Plugin().setParamValue(handle_, &value, index);
}

std::string Instance::GetText(int index) {
    f0r_param_string value = nullptr;
    Plugin().getParamValue(handle_, &value, index);
    return value == nullptr ? "(null)" : value;
}

std::vector<uint32_t> Instance::Update(const std::vector<uint32_t>& in) {
    // Widened before multiplying: as 32-bit values, 65536 x 65536 would wrap to 0.
    if (in.size() != std::size_t{width_} * height_) {
        throw std::invalid_argument("the frame is not of the instance's size");
    }
    // At least one pixel, so that even an empty frame has real addresses.
    std::vector<uint32_t> out(std::max<std::size_t>(in.size(), 1), 0xDEADBEEFu);
    // A copy, since an empty frame has to grow to one pixel, as out did.
    std::vector<uint32_t> input = in;
    input.resize(out.size());
    // Pixels the plug-in leaves unwritten keep the 0xDEADBEEF fill and so show up in the result.
    Plugin().update(handle_, 0.0, input.data(), out.data());
    // Drops the extra pixel of an empty frame.
    out.resize(in.size());
    return out;
}

// Copying bytes fixes their order in memory, not the number: on a little-endian machine Rgba(1, 2,
// 3, 4) is 0x04030201. Values wrap modulo 256.
uint32_t Rgba(int red, int green, int blue, int alpha) {
    const unsigned char bytes[4] = {
        static_cast<unsigned char>(red), static_cast<unsigned char>(green),
        static_cast<unsigned char>(blue), static_cast<unsigned char>(alpha)};
    uint32_t pixel = 0;
    std::memcpy(&pixel, bytes, sizeof pixel);
    return pixel;
}

// Reads back what Rgba stores, as 0 to 255; channel is not checked and must be 0 to 3.
int Channel(uint32_t pixel, int channel) {
    unsigned char bytes[4];
    std::memcpy(bytes, &pixel, sizeof bytes);
    return bytes[channel];
}

}  // namespace frei0r_tests
