// SPDX-License-Identifier: GPL-2.0-or-later
// The steps on the host's pixels that the exported module's core and the
// adapters' core share: which frames they take, how a real output becomes
// a sample, HighPass's stretch, and how a row of the painted spectrum is
// laid out. Both cores go through these, so that their pixels follow one
// rule; the operations, and their order, decide the bits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "filter/frame_view.h"
#include "filter/simd.h"
#include "filter/to_sample.h"
#include "host/filter_api.h"

namespace filter {

// Frames of 2^27 pixels or more are refused: their buffers of 16 bytes per
// pixel would not have a byte count below 2^31.
inline constexpr uint64_t kPixelLimit = uint64_t{1} << 27;

// Whether a frame of this many columns and rows is below the pixel limit
// (any negative size is not).
constexpr bool FrameSizeAccepted(int64_t width, int64_t height) {
    return width >= 0 && height >= 0 && uint64_t(width) * uint64_t(height) < kPixelLimit;
}

enum class FrameStatus {
    kFiltered,  // the target holds the result
    kEmpty,     // width or height 0: nothing to write
    kRefused,   // nothing was written
};

// The verdict on a frame before any work: refused for negative sizes, a
// pitch below the width, the pixel limit or rows past the end of the
// address space; empty for a width or height of 0; else kFiltered, to go on.
constexpr FrameStatus GeometryStatus(int32_t width, int32_t height, int32_t pitch) {
    if (width < 0 || height < 0) {
        return FrameStatus::kRefused;
    }
    if (width == 0 || height == 0) {
        return FrameStatus::kEmpty;
    }
    const uint64_t bytes = uint64_t(height) * uint64_t(pitch) * sizeof(YcPixel);
    const bool fits =
        pitch >= width && FrameSizeAccepted(width, height) && bytes <= uint64_t{PTRDIFF_MAX};
    return fits ? FrameStatus::kFiltered : FrameStatus::kRefused;
}

inline FrameStatus GeometryStatus(const FrameView& frame) {
    return GeometryStatus(frame.width, frame.height, frame.pitch);
}

// One output pixel: the new luma and, if kept, the source's colour. The
// colour is read before the pixel is written, so that source and target
// may be one buffer; source is null when the colour is cleared.
inline void WritePixel(YcPixel* target, const YcPixel* source, int32_t column, int16_t luma) {
    target[column] = source != nullptr
                         ? YcPixel{luma, source[column].chroma1, source[column].chroma2}
                         : YcPixel{luma, 0, 0};
}

// Clears pixels first..end-1 of a row (nothing when end <= first).
inline void ClearPixels(YcPixel* pixels, int32_t first, int32_t end) {
    if (first < end) {
        std::memset(pixels + first, 0, static_cast<std::size_t>(end - first) * sizeof(YcPixel));
    }
}

// A real output v becomes the sample (v - offset) / scale, truncated: the
// filtered picture's is (0, N), HighPass's stretch below.
struct LumaScale {
    double offset;
    double scale;
};

// HighPass stretches the real parts to 0..4096: offset the lowest, and the
// range over 4096 as the scale (a multiplication by 2^-12, exact).
inline constexpr double kStretchStep = 0.000244140625;

#if FFT_FILTER_SSE2
// Two values `stride` doubles apart.
template <std::size_t stride>
__m128d LoadPair(const double* first) {
    if constexpr (stride == 1) {
        return _mm_loadu_pd(first);
    } else {
        return _mm_unpacklo_pd(_mm_load_sd(first), _mm_load_sd(first + stride));
    }
}
#endif

struct Extremes {
    double lowest;
    double highest;
};

// The stretch's range starts at N and 0, not at the extremes, so that it
// always spans the luma values 0 to 1.
constexpr Extremes StretchStart(double pixelCount) { return Extremes{pixelCount, 0.0}; }

// The stretch's comparisons, `lowest > v` and `v > highest`, over `count`
// values `stride` doubles apart (1 for a row of reals, 2 for the real parts
// of complex values). _mm_min_pd(v, low) and _mm_max_pd(v, high) are
// exactly those comparisons, so lanes taking every other value give the
// same extremes.
template <std::size_t stride>
Extremes WidenExtremes(const double* values, std::size_t count, Extremes extremes) {
    std::size_t index = 0;
#if FFT_FILTER_SSE2
    __m128d low = _mm_set1_pd(extremes.lowest);
    __m128d high = _mm_set1_pd(extremes.highest);
    for (; index + 2 <= count; index += 2) {
        const double* pair = values + index * stride;
        const __m128d value = LoadPair<stride>(pair);
        low = _mm_min_pd(value, low);
        high = _mm_max_pd(value, high);
    }
    extremes.lowest = _mm_cvtsd_f64(_mm_min_sd(_mm_unpackhi_pd(low, low), low));
    extremes.highest = _mm_cvtsd_f64(_mm_max_sd(_mm_unpackhi_pd(high, high), high));
#endif
    for (; index < count; ++index) {
        const double value = values[index * stride];
        if (extremes.lowest > value) {
            extremes.lowest = value;
        }
        if (value > extremes.highest) {
            extremes.highest = value;
        }
    }
    return extremes;
}

// The extremes of two parts, with the same comparisons.
constexpr Extremes MergeExtremes(Extremes all, Extremes part) {
    if (all.lowest > part.lowest) {
        all.lowest = part.lowest;
    }
    if (part.highest > all.highest) {
        all.highest = part.highest;
    }
    return all;
}

constexpr LumaScale StretchScale(Extremes extremes) {
    return LumaScale{extremes.lowest, (extremes.highest - extremes.lowest) * kStretchStep};
}

// A row of `width` real outputs, `stride` doubles apart, to samples handed
// to write(column, sample); a zero scale divides 0 or a positive value by
// 0, so every sample is 0.
template <std::size_t stride, typename Writer>
void WriteSampleRow(const double* values, int32_t width, LumaScale luma, const Writer& write) {
    int32_t column = 0;
    if (luma.scale == 0.0) {
        for (; column < width; ++column) {
            write(column, int16_t{0});
        }
        return;
    }
#if FFT_FILTER_SSE2
    const __m128d offset = _mm_set1_pd(luma.offset);
    const __m128d scale = _mm_set1_pd(luma.scale);
    for (; column + 2 <= width; column += 2) {
        const double* pair = values + std::size_t(column) * stride;
        const __m128d real = LoadPair<stride>(pair);
        const SamplePair samples = ToSamplePair(_mm_div_pd(_mm_sub_pd(real, offset), scale));
        write(column, samples.first);
        write(column + 1, samples.second);
    }
#endif
    for (; column < width; ++column) {
        write(column, ToSample((values[std::size_t(column) * stride] - luma.offset) / luma.scale));
    }
}

// Writes a row's luma with the source's colour beside it, or none.
struct LumaWriter {
    const YcPixel* source;  // null: the colour is cleared
    YcPixel* target;

    void operator()(int32_t column, int16_t sample) const {
        WritePixel(target, source, column, sample);
    }
};

// One row of the painted spectrum: the columns of the spans (in order, not
// overlapping, within the row) are painted by paint(first, end), and every
// other pixel of the row, up to `length` (the pitch, padding included), is
// cleared.
template <typename Spans, typename Paint>
void PaintSpectrumSpans(YcPixel* pixels, int32_t length, const Spans& spans, const Paint& paint) {
    int32_t cleared = 0;
    for (const auto& span : spans) {
        ClearPixels(pixels, cleared, span.first);
        paint(span.first, span.end);
        cleared = span.end;
    }
    ClearPixels(pixels, cleared, length);
}

}  // namespace filter
