// SPDX-License-Identifier: GPL-2.0-or-later
// The plug-in loaded as a frei0r host loads it: dlopen, then the f0r_*
// entry points looked up by name, and nothing else.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "frei0r/frei0r_api.h"

namespace frei0r_tests {

struct Frei0rPlugin {
    decltype(&f0r_init) init;
    decltype(&f0r_deinit) deinit;
    decltype(&f0r_get_plugin_info) getPluginInfo;
    decltype(&f0r_get_param_info) getParamInfo;
    decltype(&f0r_construct) construct;
    decltype(&f0r_destruct) destruct;
    decltype(&f0r_set_param_value) setParamValue;
    decltype(&f0r_get_param_value) getParamValue;
    decltype(&f0r_update) update;
};

// FFT_FREI0R_PLUGIN in the environment, else the one just built.
std::string PluginPath();

// Loaded and initialised once per process; throws std::runtime_error when
// the file or an entry point is missing.
const Frei0rPlugin& Plugin();

// One instance, destructed with the object.
class Instance {
public:
    Instance(unsigned int width, unsigned int height);
    ~Instance();
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    void Set(int index, double value);
    double Get(int index);
    // A string parameter: the host's char* handed over by address.
    void SetText(int index, const char* text);
    std::string GetText(int index);
    // Filters in into a new frame of the instance's size.
    std::vector<uint32_t> Update(const std::vector<uint32_t>& in);

    f0r_instance_t handle() const { return handle_; }

private:
    unsigned int width_;
    unsigned int height_;
    f0r_instance_t handle_;
};

// RGBA8888 pixels: bytes r, g, b, a in memory.
uint32_t Rgba(int red, int green, int blue, int alpha);
int Channel(uint32_t pixel, int channel);  // 0 red, 1 green, 2 blue, 3 alpha

}  // namespace frei0r_tests
