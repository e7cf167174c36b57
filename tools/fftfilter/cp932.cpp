// SPDX-License-Identifier: GPL-2.0-or-later
#include "tools/fftfilter/cp932.h"

#include <cerrno>
#include <cstring>

#include <iconv.h>

namespace fftfilter {

// Converts in rounds of at most 256 output bytes. Where iconv cannot open a converter, the text
// comes back byte for byte.
std::string Cp932ToUtf8(const char* text) {
    std::string result;
    iconv_t converter = iconv_open("UTF-8", "CP932");
    if (converter == reinterpret_cast<iconv_t>(-1)) {
        return text;
    }
    char* in = const_cast<char*>(text);
    std::size_t inLeft = std::strlen(text);
    while (inLeft > 0) {
        char buffer[256];
        char* out = buffer;
        std::size_t outLeft = sizeof buffer;
        // Even when it fails, iconv moves both pointers past what it converted, so that part is
        // appended before the error is looked at.
        const std::size_t converted = iconv(converter, &in, &inLeft, &out, &outLeft);
        result.append(buffer, static_cast<std::size_t>(out - buffer));
        // E2BIG just means a full buffer: the next round goes on, skipping nothing.
        if (converted == static_cast<std::size_t>(-1) && errno != E2BIG) {
            result += '?';  // skip one byte that is not CP932
            ++in;
            --inLeft;
        }
    }
    iconv_close(converter);
    return result;
}

}  // namespace fftfilter
