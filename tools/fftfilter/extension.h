// SPDX-License-Identifier: GPL-2.0-or-later
// File extensions decide formats, whatever their case.
#pragma once

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>

namespace fftfilter {

// ".png" for "out/Picture.PNG"; empty without an extension.
inline std::string LowerExtension(const std::string& path) {
    std::string extension = std::filesystem::path(path).extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

}  // namespace fftfilter
