// SPDX-License-Identifier: GPL-2.0-or-later
// Loads the filter module the way a host does: open the library, look up
// GetFilterTable, and from then on use only the table it returns.
#pragma once

#include <string>

#include "host/filter_api.h"

namespace testkit {

class FilterModule {
public:
    // Throws std::runtime_error naming the file and the reason on failure.
    explicit FilterModule(const std::string& path);
    ~FilterModule();
    FilterModule(const FilterModule&) = delete;
    FilterModule& operator=(const FilterModule&) = delete;

    GetFilterTableFunction entryPoint() const { return entryPoint_; }
    FilterTable* table() const { return entryPoint_(); }

private:
    void* library_ = nullptr;
    GetFilterTableFunction entryPoint_ = nullptr;
};

}  // namespace testkit
