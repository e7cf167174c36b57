// SPDX-License-Identifier: GPL-2.0-or-later
#include "filter/band_set.h"

#include <algorithm>

namespace filter {
namespace {

// Sorts and joins overlapping or touching spans.
void Merge(std::vector<Span>& spans) {
    std::sort(spans.begin(), spans.end(),
              [](const Span& a, const Span& b) { return a.first < b.first; });
    // Compacts in place: kept counts the finished spans and never passes the span being read, so
    // the writes below destroy nothing unread.
    std::size_t kept = 0;
    for (const Span& span : spans) {
        // With <= touching spans join as well: {0,3} and {3,5} become {0,5}.
        if (kept > 0 && span.first <= spans[kept - 1].end) {
            // The larger end wins because a span may lie wholly inside the previous one, as {2,4}
            // does in {0,9}.
            spans[kept - 1].end = std::max(spans[kept - 1].end, span.end);
        } else {
            spans[kept++] = span;
        }
    }
    spans.resize(kept);
}

// The image of a non-empty span of 0..length-1: one span, or two when it
// holds index 0, whose image wraps around to 0.
void AppendMirror(Span span, int32_t length, std::vector<Span>& out) {
    // The order of the indices reverses, so the old end gives the new first: with length 8, {2,5}
    // holds 2, 3, 4 and becomes {4,7}, which holds 6, 5, 4.
    const int32_t first = length - span.end + 1;
    const int32_t end = length - span.first + 1;
    // Only a span starting at 0 gets past this, with end = length + 1. For length 8, {0,3} gives
    // {6,8} and {0,1}.
    if (end <= length) {
        out.push_back(Span{first, end});
        return;
    }
    if (first < length) {
        out.push_back(Span{first, length});
    }
    out.push_back(Span{0, 1});
}

}  // namespace

void MirrorSpans(std::span<const Span> spans, int32_t length, std::vector<Span>& mirrored) {
    mirrored.clear();
    for (const Span& span : spans) {
        // An empty {0,0} would otherwise come out as {0,1}.
        if (span.first < span.end) {
            AppendMirror(span, length, mirrored);
        }
    }
    Merge(mirrored);
}

std::vector<BandRect> MirroredBand(const BandRect& band, int32_t width, int32_t height) {
    std::vector<BandRect> mirrored;
    if (band.Empty()) {
        return mirrored;
    }
    const Span columns[] = {{band.left, band.right}};
    const Span rows[] = {{band.top, band.bottom}};
    std::vector<Span> mirroredColumns, mirroredRows;
    MirrorSpans(columns, width, mirroredColumns);
    MirrorSpans(rows, height, mirroredRows);
    // Negating both coordinates acts on each axis by itself, so the image is every pairing of a
    // column span with a row span, at most four rectangles.
    for (const Span& column : mirroredColumns) {
        for (const Span& row : mirroredRows) {
            mirrored.push_back(BandRect{column.first, row.first, column.end, row.end});
        }
    }
    return mirrored;
}

BandSet::BandSet(std::span<const BandRect> bands, bool mirror, int32_t width, int32_t height) {
    for (const BandRect& band : bands) {
        // Cutting comes before mirroring, since AppendMirror needs indices within the frame.
        const BandRect cut = ClampBand(band, width, height);
        if (cut.Empty()) {
            continue;
        }
        rects_.push_back(cut);
        if (mirror) {
            const std::vector<BandRect> mirrored = MirroredBand(cut, width, height);
            // A band and its image may overlap here; Collect merges them for each query.
            rects_.insert(rects_.end(), mirrored.begin(), mirrored.end());
        }
    }
}

template <typename Crosses, typename Along>
void BandSet::Collect(Crosses crosses, Along along, std::vector<Span>& spans) const {
    // Clearing keeps the capacity, and each rectangle adds at most one span, so a vector reserved
    // to MostSpans() does not reallocate.
    spans.clear();
    for (const BandRect& rect : rects_) {
        if (crosses(rect)) {
            spans.push_back(along(rect));
        }
    }
    Merge(spans);
}

void BandSet::RowSpans(int32_t row, std::vector<Span>& spans) const {
    Collect([row](const BandRect& rect) { return row >= rect.top && row < rect.bottom; },
            [](const BandRect& rect) {
                return Span{rect.left, rect.right};
            },
            spans);
}

void BandSet::ColumnSpans(int32_t column, std::vector<Span>& spans) const {
    Collect([column](const BandRect& rect) { return column >= rect.left && column < rect.right; },
            [](const BandRect& rect) {
                return Span{rect.top, rect.bottom};
            },
            spans);
}

}  // namespace filter
