// SPDX-License-Identifier: GPL-2.0-or-later
#include "filter/cycle_band.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace filter {
namespace {

// Converts frequency bands between three forms: text, signed cycles around a centre, and
// rectangles of spectrum bins. Parsing splits the text into words and reads each one strictly, so
// a single bad word refuses the whole list. The bin conversions work on each axis alone and then
// pair every column run with every row run. Both directions rest on one layout: bins 0 to size / 2
// hold the frequencies from 0 up, and the bins above them hold the negative ones, offset by size.
bool IsSeparator(char character) {
    return character == '/' || character == ' ' || character == '\t' || character == '\n' ||
           character == '\r';
}

// A fixed-notation number at `at` (no exponent, no sign but '-'), then
// `next` unless `next` is 0.
bool ReadNumber(std::string_view text, std::size_t& at, char next, double& value) {
    const char* first = text.data() + at;
    const char* last = text.data() + text.size();
    const auto [end, error] = std::from_chars(first, last, value, std::chars_format::fixed);
    // from_chars takes "inf" and "nan" even in fixed notation, so the finite test is needed
    // besides the error code.
    if (error != std::errc() || end == first || !std::isfinite(value) ||
        std::fabs(value) > kMostCycles) {
        return false;
    }
    // Parsing stops at the first character that cannot belong to the number: in "0x40" it reads 0
    // and leaves `at` on the 'x'.
    at = std::size_t(end - text.data());
    if (next == 0) {
        return true;
    }
    if (at >= text.size() || text[at] != next) {
        return false;
    }
    ++at;
    return true;
}

std::optional<CycleBand> ReadBand(std::string_view word) {
    CycleBand band{};
    std::size_t at = 0;
    // The calls share `at` and must run in this order, which || guarantees. The last test refuses
    // trailing characters, such as the exponent in "2x1e3". Negative half-sizes are accepted here
    // and cover no bins later.
    if (!ReadNumber(word, at, 'x', band.x) || !ReadNumber(word, at, '+', band.y) ||
        !ReadNumber(word, at, 'x', band.halfWidth) || !ReadNumber(word, at, 0, band.halfHeight) ||
        at != word.size()) {
        return std::nullopt;
    }
    return band;
}

// Fixed notation is required: ReadNumber stops at an exponent, so a number written with one would
// not read back.
void AppendNumber(double value, std::string& text) {
    char digits[64];
    // -0 reads back as 0 and looks odd.
    const auto result = std::to_chars(digits, digits + sizeof digits, value == 0 ? 0.0 : value,
                                      std::chars_format::fixed);
    text.append(digits, result.ptr);
}

struct AxisSpan {
    int32_t first;
    int32_t end;
};

// The bins of `size` holding the frequencies within `half` of `centre`:
// none, one run, or two where the run holds frequency 0 and negative ones.
int AxisSpans(double centre, double half, int32_t size, AxisSpan spans[2]) {
    // Written as a negation so that a NaN half-size is refused too.
    if (!(half >= 0.0)) {
        return 0;
    }
    // Size 8 has the frequencies -3 to 4, size 7 has -3 to 3.
    const double lowest = -double((size - 1) / 2);
    const double highest = double(size / 2);
    const double low = std::max(std::ceil(centre - half), lowest);
    const double high = std::min(std::floor(centre + half), highest);
    // Empty when the band lies past the ends or falls between two bins: centre 2.5 with half 0.2
    // gives low 3 and high 2.
    if (low > high) {
        return 0;
    }
    // Both lie within +-size now, so the conversions are exact.
    const auto first = static_cast<int32_t>(low);
    const auto last = static_cast<int32_t>(high);
    if (first >= 0) {
        spans[0] = {first, last + 1};
        return 1;
    }
    // All negative: -3 to -1 of size 8 become bins 5 to 7, the span {5, 8}.
    if (last < 0) {
        spans[0] = {size + first, size + last + 1};
        return 1;
    }
    // The run crosses 0, so it wraps: -2 to 1 of size 8 become {0, 2} and {6, 8}.
    spans[0] = {0, last + 1};
    spans[1] = {size + first, size};
    return 2;
}

struct Interval {
    double centre;
    double half;
};

// The signed frequencies of bins first..end-1 of `size`, as centre and
// half-size: the bins up to size / 2, and those above it, which stand
// for negative frequencies.
int AxisIntervals(int32_t first, int32_t end, int32_t size, Interval intervals[2]) {
    int count = 0;
    const int32_t split = size / 2 + 1;
    auto add = [&](int32_t from, int32_t to, int32_t shift) {
        // A side of the split that the run does not reach adds nothing.
        if (from < to) {
            const double low = double(from - shift);
            const double high = double(to - 1 - shift);
            intervals[count++] = {(low + high) / 2.0, (high - low) / 2.0};
        }
    };
    // Bins 3 to 6 of size 8 split at 5: 3 and 4 give centre 3.5, half 0.5; 5 and 6 are -3 and -2,
    // giving centre -2.5, half 0.5.
    add(first, std::min(end, split), 0);
    add(std::max(first, split), end, size);
    return count;
}

}  // namespace

std::optional<std::vector<CycleBand>> ParseCycleBands(std::string_view text) {
    std::vector<CycleBand> bands;
    std::size_t at = 0;
    while (at < text.size()) {
        if (IsSeparator(text[at])) {
            ++at;
            continue;
        }
        std::size_t end = at;
        while (end < text.size() && !IsSeparator(text[end])) {
            ++end;
        }
        const std::optional<CycleBand> band = ReadBand(text.substr(at, end - at));
        if (!band) {
            return std::nullopt;
        }
        bands.push_back(*band);
        // `end` is on a separator or at the end of the text, and runs of separators are skipped,
        // so no empty word reaches ReadBand.
        at = end;
    }
    return bands;
}

std::string CycleBandsText(std::span<const CycleBand> bands) {
    std::string text;
    for (const CycleBand& band : bands) {
        if (!text.empty()) {
            text += '/';
        }
        AppendNumber(band.x, text);
        text += 'x';
        AppendNumber(band.y, text);
        text += '+';
        AppendNumber(band.halfWidth, text);
        text += 'x';
        AppendNumber(band.halfHeight, text);
    }
    return text;
}

void AppendCycleBandRects(const CycleBand& band, int32_t width, int32_t height,
                          std::vector<BandRect>& out) {
    AxisSpan columns[2], rows[2];
    const int columnCount = AxisSpans(band.x, band.halfWidth, width, columns);
    const int rowCount = AxisSpans(band.y, band.halfHeight, height, rows);
    // Up to four rectangles, when the band wraps on both axes; none when either axis has no span.
    for (int c = 0; c < columnCount; ++c) {
        for (int r = 0; r < rowCount; ++r) {
            out.push_back(BandRect{columns[c].first, rows[r].first, columns[c].end, rows[r].end});
        }
    }
}

// Going back through AppendCycleBandRects gives the same bins, but a band that wrapped around 0
// returns as several bands, one or more for each of its rectangles.
std::vector<CycleBand> CycleBandsOfRect(BandRect rect, int32_t width, int32_t height) {
    std::vector<CycleBand> bands;
    rect = ClampBand(rect, width, height);
    if (rect.Empty()) {
        return bands;
    }
    Interval columns[2], rows[2];
    const int columnCount = AxisIntervals(rect.left, rect.right, width, columns);
    const int rowCount = AxisIntervals(rect.top, rect.bottom, height, rows);
    for (int c = 0; c < columnCount; ++c) {
        for (int r = 0; r < rowCount; ++r) {
            bands.push_back(
                CycleBand{columns[c].centre, rows[r].centre, columns[c].half, rows[r].half});
        }
    }
    return bands;
}

}  // namespace filter
