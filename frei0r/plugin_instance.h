// SPDX-License-Identifier: GPL-2.0-or-later
// One frei0r instance: its frame size, parameter values and filter core,
// which reads and writes the host's RGBA pixels itself.
#pragma once

#include <cstdint>
#include <mutex>

#include "filter/filter_instance.h"
#include "frei0r/parameters.h"

namespace frei0r {

class PluginInstance {
public:
    PluginInstance(unsigned int width, unsigned int height);

    bool SetParameter(int index, double value);
    bool GetParameter(int index, double& value) const;
    void SetBands(const char* text);
    // Valid until the band list is set again.
    const char* BandsText() const;

    // in and out are width x height RGBA pixels, rows without padding.
    // `caller` is the return address of the host's call (or null).
    void Update(const uint32_t* in, uint32_t* out, const void* caller);

private:
    bool Filter(const uint32_t* in, uint32_t* out);
    void PassThrough(const uint32_t* in, uint32_t* out, const char* reason);
    void WarnOfPaddedRows(const void* caller);

    const unsigned int width_;
    const unsigned int height_;
    // frei0r lets one thread at a time into an instance. A host that breaks
    // that rule gets its frames one after another, not a crash.
    mutable std::mutex mutex_;
    ParameterValues parameters_;
    filter::FilterInstance core_;
    bool reported_ = false;     // one message on stderr per instance at most
    bool hostChecked_ = false;  // and one about the host's padded rows
};

}  // namespace frei0r
