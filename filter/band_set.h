// SPDX-License-Identifier: GPL-2.0-or-later
// The union of the bands of the adapters' settings, cut to the frame and,
// with mirror on, joined by each band's image at the conjugate frequencies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "filter/band.h"

namespace filter {

// The indices first..end-1 of one axis.
struct Span {
    int32_t first;
    int32_t end;

    bool operator==(const Span&) const = default;
};

// The spans' image under i -> (-i) mod length, sorted and merged. The band
// is half-open, so [first, end) maps to [length - end + 1, length - first + 1)
// mod length: index 0 stays 0, and the span's end moves by one.
// `mirrored` must not be `spans`.
void MirrorSpans(std::span<const Span> spans, int32_t length, std::vector<Span>& mirrored);

// The image at the conjugate frequencies of a band already cut to a
// width x height frame: one rectangle, or more where the mirror of column 0
// or row 0 stays at 0. None for an empty band.
std::vector<BandRect> MirroredBand(const BandRect& band, int32_t width, int32_t height);

class BandSet {
public:
    BandSet() = default;
    BandSet(std::span<const BandRect> bands, bool mirror, int32_t width, int32_t height);

    bool Empty() const { return rects_.empty(); }
    // The rectangles of the union, cut to the frame, mirrors included.
    std::span<const BandRect> Rects() const { return rects_; }
    // At most this many spans come out of RowSpans, ColumnSpans and, for
    // their output, MirrorSpans: callers on worker threads reserve them.
    std::size_t MostSpans() const { return 2 * rects_.size() + 1; }

    // The columns of `row` inside the union, sorted and merged.
    void RowSpans(int32_t row, std::vector<Span>& spans) const;
    // The rows of `column` inside the union, sorted and merged.
    void ColumnSpans(int32_t column, std::vector<Span>& spans) const;

private:
    // The spans `along` gives of the rectangles that `crosses` picks, merged.
    template <typename Crosses, typename Along>
    void Collect(Crosses crosses, Along along, std::vector<Span>& spans) const;

    std::vector<BandRect> rects_;  // cut to the frame, none empty
};

}  // namespace filter
