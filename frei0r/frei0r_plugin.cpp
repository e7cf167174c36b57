// SPDX-License-Identifier: GPL-2.0-or-later
// The frei0r entry points. Nothing else leaves the shared object, and no
// exception crosses into the host.
#include <cstdio>
#include <new>

#include <fftw3.h>

#include "filter/adapter_messages.h"
#include "frei0r/frei0r_api.h"
#include "frei0r/parameters.h"
#include "frei0r/plugin_instance.h"

namespace {

using frei0r::PluginInstance;

PluginInstance* Instance(f0r_instance_t instance) { return static_cast<PluginInstance*>(instance); }

// Runs a call on an instance; nothing it throws (a failed lock) unwinds
// into the host, which then sees the call do nothing.
template <typename Call>
void OnInstance(f0r_instance_t instance, Call call) {
    if (instance == nullptr) {
        return;
    }
    try {
        call(*Instance(instance));
    } catch (...) {
    }
}

}  // namespace

extern "C" {

// Called once per filter instance by some hosts, and f0r_deinit may come
// while other instances live. Making FFTW's planner thread-safe is
// idempotent, so every call may do it; nothing shared is torn down, and
// FFTW is never cleaned up: the host, or another plug-in, may use it too.
int f0r_init(void) {
    fftw_make_planner_thread_safe();
    filter::SetMessages(stderr, "fft (frei0r)");
    return 1;
}

void f0r_deinit(void) {}

void f0r_get_plugin_info(f0r_plugin_info_t* info) {
    if (info == nullptr) {
        return;
    }
    info->name = "FFT";
    info->author = "The FFT filter's authors";
    info->plugin_type = F0R_PLUGIN_TYPE_FILTER;
    info->color_model = F0R_COLOR_MODEL_RGBA8888;
    info->frei0r_version = FREI0R_MAJOR_VERSION;
    info->major_version = FFT_PLUGIN_MAJOR_VERSION;
    info->minor_version = FFT_PLUGIN_MINOR_VERSION;
    info->num_params = frei0r::kParameterCount;
    info->explanation = "もっとFFTする！";
}

void f0r_get_param_info(f0r_param_info_t* info, int param_index) {
    if (info == nullptr || param_index < 0 || param_index >= frei0r::kParameterCount) {
        return;
    }
    const frei0r::ParameterInfo& parameter = frei0r::Parameter(param_index);
    info->name = parameter.name;
    info->type = parameter.type;
    info->explanation = parameter.explanation;
}

f0r_instance_t f0r_construct(unsigned int width, unsigned int height) {
    // The frame buffers come with the first frame; a size the filter
    // refuses still makes an instance, which passes frames through.
    return new (std::nothrow) PluginInstance(width, height);
}

void f0r_destruct(f0r_instance_t instance) { delete Instance(instance); }

void f0r_set_param_value(f0r_instance_t instance, f0r_param_t param, int param_index) {
    if (param == nullptr) {
        return;
    }
    // A string comes as a pointer to the host's char*, which is copied.
    if (param_index == frei0r::kBandsParameter) {
        const char* text = *static_cast<const f0r_param_string*>(param);
        OnInstance(instance, [&](PluginInstance& plugin) { plugin.SetBands(text); });
        return;
    }
    const double value = *static_cast<const double*>(param);
    OnInstance(instance, [&](PluginInstance& plugin) { plugin.SetParameter(param_index, value); });
}

void f0r_get_param_value(f0r_instance_t instance, f0r_param_t param, int param_index) {
    if (param == nullptr) {
        return;
    }
    if (param_index == frei0r::kBandsParameter) {
        OnInstance(instance, [&](PluginInstance& plugin) {
            *static_cast<f0r_param_string*>(param) = const_cast<char*>(plugin.BandsText());
        });
        return;
    }
    OnInstance(instance, [&](PluginInstance& plugin) {
        double value = 0.0;
        if (plugin.GetParameter(param_index, value)) {
            *static_cast<double*>(param) = value;
        }
    });
}

// The return address names the host's code that called, which tells
// FFmpeg's frei0r filter from MLT's and GStreamer's.
void f0r_update(f0r_instance_t instance, double /*time*/, const uint32_t* inframe,
                uint32_t* outframe) {
    const void* caller = __builtin_return_address(0);
    OnInstance(instance, [&](PluginInstance& plugin) { plugin.Update(inframe, outframe, caller); });
}

}  // extern "C"
