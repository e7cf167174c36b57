// SPDX-License-Identifier: GPL-2.0-or-later
// The module's texts are code page 932 bytes; terminals want UTF-8.
#pragma once

#include <string>

namespace fftfilter {

// Converts with iconv; bytes that do not convert come out as '?'.
std::string Cp932ToUtf8(const char* text);

}  // namespace fftfilter
