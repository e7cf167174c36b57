// SPDX-License-Identifier: GPL-2.0-or-later
// The 8-bit BT.601 mapping over ranges of pixels.
//
// HostPixelFromRgb and RgbFromHostPixel compute in doubles and round to
// nearest at the end. Here each output sample is a sum of integers in
// units of 2^-19 (to the host) or 2^-18 (back) of a sample: table entries
// looked up by channel or chroma value, and 16320 * luma on the way back.
// Each entry is its part of the exact value in decimal arithmetic (0.299,
// 0.114, and 0.587, 1.772, 1.402 as they follow from them) rounded to the
// nearest unit, so a sum of three entries lies within 1.5 units of the
// exact value, of two within 1 unit. The double formulas lie within 10^-5
// units of it: their constants are the decimals to a few 2^-53, and they
// round a few operations on values below 2^17 luma steps (times 255 once)
// to 2^-53 of each. So a sum and the double result round to the same
// integer unless the exact value lies within 2 units of a half. Below,
// each direction shows where that can happen; there the sums are checked,
// and a sum within 2 units of a half sends its four pixels through the
// double formulas themselves (a block in 5,000 to 11,000). The results
// are therefore the double formulas' on every input, as the tests confirm
// for every RGB triple and for every luma against every chroma value the
// tables hold.
//
// The sums are integers, so they are the same on every CPU. Chroma outside
// the tables' -2048..2048 (the mapping to the host gives nothing else), and
// the last pixels of a range, go the double way too.
#include "colour/rgb8_mapping.h"

#include <array>
#include <cstring>
#include <stdexcept>

#include "colour/sample_mapping.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace colour {
namespace {

constexpr int32_t kMaximum = 255;

// Byte offsets within a pixel; alpha's only where the layout has it.
struct Offsets {
    std::size_t red, green, blue, alpha;
};

constexpr Offsets OffsetsOf(Rgb8Layout layout) {
    switch (layout) {
        case Rgb8Layout::kRgba:
            return {0, 1, 2, 3};
        case Rgb8Layout::kBgr:
            return {2, 1, 0, 3};
        case Rgb8Layout::kBgra:
            return {2, 1, 0, 3};
    }
    return {0, 1, 2, 3};
}

constexpr bool HasAlpha(Rgb8Layout layout) { return layout != Rgb8Layout::kBgr; }

Rgb RgbOf(const uint8_t* pixel, const Offsets& offsets) {
    return Rgb{pixel[offsets.red], pixel[offsets.green], pixel[offsets.blue]};
}

// The double formulas for one pixel each way; the tails of a range and the
// rare pixels near a rounding boundary go through them.
void ExactForward(const uint8_t* pixel, const Offsets& offsets, YcPixel& out) {
    out = HostPixelFromRgb(RgbOf(pixel, offsets), kMaximum);
}

void ExactBack(const YcPixel& pixel, const Offsets& offsets, bool alpha, const uint8_t* alphaSource,
               uint8_t* out) {
    const Rgb colour = RgbFromHostPixel(pixel, kMaximum);
    if (alpha) {
        out[offsets.alpha] = alphaSource[offsets.alpha];
    }
    out[offsets.red] = static_cast<uint8_t>(colour.red);
    out[offsets.green] = static_cast<uint8_t>(colour.green);
    out[offsets.blue] = static_cast<uint8_t>(colour.blue);
}

#if defined(__SSE2__)

// numerator / denominator to the nearest integer (denominator > 0).
constexpr int32_t Nearest(int64_t numerator, int64_t denominator) {
    const int64_t twice = 2 * numerator + (numerator < 0 ? -denominator : denominator);
    return static_cast<int32_t>(twice / (2 * denominator));
}

// To the host, in units of 2^-19 of a host sample. The exact values are
// luma = (299 R + 587 G + 114 B) / 1000, chroma1 = (B - luma) / 1.772 =
// (886 B - 299 R - 587 G) / 1772 and chroma2 = (R - luma) / 1.402 =
// (701 R - 587 G - 114 B) / 1402, all times 4096 / 255: an integer M times
// 512 / 31875, 1024 / 112965 and 2048 / 178755. Such a value minus a half
// is an odd integer over 63750, 225930 and 357510, so it lies at least 8.2,
// 2.3 and 1.47 units from a rounding boundary. A sum of three entries lies
// within 1.5 units of it: luma and chroma1 always round as the exact value
// (and the double formulas) do, and only chroma2 is checked.
// Lanes: luma - 2048 (so that 4096 fits), chroma1, chroma2, and 0.
constexpr int kForwardBits = 19;
constexpr int64_t kForwardUnits = int64_t{1} << kForwardBits;
constexpr int32_t kForwardHalf = static_cast<int32_t>(kForwardUnits / 2);
constexpr int32_t kGuard = 2;
constexpr int32_t kLumaOffset = 2048;

struct alignas(16) ForwardEntry {
    int32_t lane[4];
};
using ForwardTable = std::array<ForwardEntry, 256>;

struct ForwardWeights {
    int64_t luma, chroma1, chroma2;  // per 1000, per 1772, per 1402
};

constexpr ForwardTable MakeForwardTable(ForwardWeights weights, bool first) {
    // v * weight / divisor * 4096 / 255, in units.
    auto units = [](int64_t value, int64_t weight, int64_t divisor) {
        return Nearest(value * weight * (kForwardUnits * 4096), divisor * kMaximum);
    };
    // The first table carries what every sum adds: half a sample, so that
    // the shift rounds; the guard on the checked lane; the luma offset.
    const int32_t lumaBias = first ? kForwardHalf - kLumaOffset * int32_t{kForwardUnits} : 0;
    const int32_t bias = first ? kForwardHalf : 0;
    const int32_t guarded = first ? kForwardHalf + kGuard : 0;
    ForwardTable table{};
    for (int64_t value = 0; value < 256; ++value) {
        table[value] = ForwardEntry{{units(value, weights.luma, 1000) + lumaBias,
                                     units(value, weights.chroma1, 1772) + bias,
                                     units(value, weights.chroma2, 1402) + guarded, 0}};
    }
    return table;
}

constexpr ForwardTable kFromRed = MakeForwardTable({299, -299, 701}, true);
constexpr ForwardTable kFromGreen = MakeForwardTable({587, -587, -587}, false);
constexpr ForwardTable kFromBlue = MakeForwardTable({114, 886, -114}, false);

__m128i ForwardSums(const uint8_t* pixel, const Offsets& offsets) {
    const auto* red = kFromRed[pixel[offsets.red]].lane;
    const auto* green = kFromGreen[pixel[offsets.green]].lane;
    const auto* blue = kFromBlue[pixel[offsets.blue]].lane;
    const __m128i sums = _mm_add_epi32(_mm_load_si128(reinterpret_cast<const __m128i*>(red)),
                                       _mm_load_si128(reinterpret_cast<const __m128i*>(green)));
    return _mm_add_epi32(sums, _mm_load_si128(reinterpret_cast<const __m128i*>(blue)));
}

// The sums of four pixels `step` bytes apart.
struct FourSums {
    __m128i sums[4];
};

// Inlined, like the per-block helper of the way back: as calls, the
// registers they return would go through memory in every block.
[[gnu::always_inline]] inline FourSums FourForwardSums(const uint8_t* pixel, const Offsets& offsets,
                                                       std::size_t step) {
    return {{ForwardSums(pixel, offsets), ForwardSums(pixel + step, offsets),
             ForwardSums(pixel + 2 * step, offsets), ForwardSums(pixel + 3 * step, offsets)}};
}

// Whether the chroma2 sums of four pixels all lie beyond the guard.
bool Chroma2Far(__m128i sums0, __m128i sums1, __m128i sums2, __m128i sums3) {
    const __m128i chroma2 =
        _mm_unpacklo_epi64(_mm_unpackhi_epi32(sums0, sums1), _mm_unpackhi_epi32(sums2, sums3));
    const __m128i fraction =
        _mm_and_si128(chroma2, _mm_set1_epi32(static_cast<int32_t>(kForwardUnits - 1)));
    return _mm_movemask_epi8(_mm_cmpgt_epi32(fraction, _mm_set1_epi32(2 * kGuard - 1))) == 0xFFFF;
}

// Two pixels' samples, (luma, chroma1, chroma2, unused) each, as words.
__m128i TwoHostPixels(__m128i sums0, __m128i sums1) {
    const __m128i words =
        _mm_packs_epi32(_mm_srai_epi32(sums0, kForwardBits), _mm_srai_epi32(sums1, kForwardBits));
    return _mm_add_epi16(words, _mm_setr_epi16(kLumaOffset, 0, 0, 0, kLumaOffset, 0, 0, 0));
}

// Four host pixels (24 bytes) from two registers of two pixels each. With
// `spill`, 8 bytes are stored for each, the last one's 2 unused bytes
// landing on the next pixel (which must exist and be written later).
void StoreFourHostPixels(__m128i first, __m128i second, YcPixel* out, bool spill) {
    auto* bytes = reinterpret_cast<unsigned char*>(out);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(bytes), first);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(bytes + 6), _mm_srli_si128(first, 8));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(bytes + 12), second);
    if (spill) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(bytes + 18), _mm_srli_si128(second, 8));
        return;
    }
    const int32_t lumaAndChroma1 = _mm_cvtsi128_si32(_mm_srli_si128(second, 8));
    const auto chroma2 = static_cast<uint16_t>(_mm_extract_epi16(second, 6));
    std::memcpy(bytes + 18, &lumaAndChroma1, sizeof lumaAndChroma1);
    std::memcpy(bytes + 22, &chroma2, sizeof chroma2);
}

template <Rgb8Layout layout>
void ForwardRange(const uint8_t* samples, YcPixel* out, std::size_t count) {
    constexpr Offsets offsets = OffsetsOf(layout);
    constexpr std::size_t step = BytesPerPixel(layout);
    std::size_t index = 0;
    for (; index + 4 <= count; index += 4) {
        const uint8_t* pixel = samples + index * step;
        const FourSums four = FourForwardSums(pixel, offsets, step);
        const auto& [sums0, sums1, sums2, sums3] = four.sums;
        if (Chroma2Far(sums0, sums1, sums2, sums3)) {
            StoreFourHostPixels(TwoHostPixels(sums0, sums1), TwoHostPixels(sums2, sums3),
                                out + index, index + 4 < count);
        } else {
            for (std::size_t k = 0; k < 4; ++k) {
                ExactForward(pixel + k * step, offsets, out[index + k]);
            }
        }
    }
    for (; index < count; ++index) {
        ExactForward(samples + index * step, offsets, out[index]);
    }
}

// The luma lane alone: it always rounds as the exact value does (above),
// whatever the chroma2 lane's check decides.
template <Rgb8Layout layout>
void LumaRange(const uint8_t* samples, double scale, double* out, std::size_t count) {
    constexpr Offsets offsets = OffsetsOf(layout);
    constexpr std::size_t step = BytesPerPixel(layout);
    for (std::size_t index = 0; index < count; ++index) {
        const uint8_t* pixel = samples + index * step;
        const int32_t sum = kFromRed[pixel[offsets.red]].lane[0] +
                            kFromGreen[pixel[offsets.green]].lane[0] +
                            kFromBlue[pixel[offsets.blue]].lane[0];
        out[index] = ((sum >> kForwardBits) + kLumaOffset) * scale;
    }
}

// Back, in units of 2^-18 of a picture sample: red = luma + 1.402 chroma2,
// blue = luma + 1.772 chroma1, green = (luma - 0.299 red - 0.114 blue) /
// 0.587 = luma - 0.299 * 1.402 / 0.587 chroma2 - 0.114 * 1.772 / 0.587
// chroma1, all times 255 / 4096. A luma step is 16320 units exactly; each
// chroma sample has an entry of its two parts, (green, blue) for chroma1
// and (red, green) for chroma2, so a sum lies within 1 unit of the exact
// value. Values exactly at a half occur here, and the double formulas may
// round them either way, so every lane is checked.
constexpr int kBackBits = 18;
constexpr int64_t kBackUnits = int64_t{1} << kBackBits;
constexpr int32_t kBackBias = static_cast<int32_t>(kBackUnits / 2) + kGuard;
constexpr int32_t kChromaLimit = 2048;
constexpr int32_t kUnitsPerLuma = static_cast<int32_t>(kBackUnits * kMaximum / 4096);
static_assert(int64_t{kUnitsPerLuma} * 4096 == kBackUnits * kMaximum);

struct alignas(8) BackEntry {
    int32_t lane[2];
};
using BackTable = std::array<BackEntry, 2 * kChromaLimit + 1>;

struct BackWeights {
    int64_t numerator, denominator;
};

constexpr BackTable MakeBackTable(BackWeights first, int32_t firstBias, BackWeights second,
                                  int32_t secondBias) {
    auto units = [](int64_t chroma, BackWeights weights) {
        return Nearest(chroma * weights.numerator * kUnitsPerLuma, weights.denominator);
    };
    BackTable table{};
    for (int64_t chroma = -kChromaLimit; chroma <= kChromaLimit; ++chroma) {
        table[chroma + kChromaLimit] =
            BackEntry{{units(chroma, first) + firstBias, units(chroma, second) + secondBias}};
    }
    return table;
}

// The bias (half a sample and the guard) goes in once per lane.
constexpr BackTable kFromChroma1 =
    MakeBackTable({-114 * 1772, 587 * 1000}, kBackBias, {1772, 1000}, kBackBias);
constexpr BackTable kFromChroma2 =
    MakeBackTable({1402, 1000}, kBackBias, {-299 * 1402, 587 * 1000}, 0);

// The entries of chroma 0, so that a chroma sample indexes them directly.
const BackEntry* const kChroma1Centre = kFromChroma1.data() + kChromaLimit;
const BackEntry* const kChroma2Centre = kFromChroma2.data() + kChromaLimit;

// Clears, in `far`, the lanes of sums (the first three) whose fraction
// lies within the guard of a rounding boundary.
void KeepFar(__m128i sums, __m128i& far) {
    constexpr auto kMask = static_cast<int32_t>(kBackUnits - 1);
    const __m128i fraction = _mm_and_si128(sums, _mm_setr_epi32(kMask, kMask, kMask, 0));
    const __m128i limit = _mm_setr_epi32(2 * kGuard - 1, 2 * kGuard - 1, 2 * kGuard - 1, -1);
    far = _mm_and_si128(far, _mm_cmpgt_epi32(fraction, limit));
}

bool AllFar(__m128i far) { return _mm_movemask_epi8(far) == 0xFFFF; }

__m128i Rounded(__m128i sums) { return _mm_srai_epi32(sums, kBackBits); }

// The 24 bytes of four host pixels as words: L0 a0 b0 L1 a1 b1 L2 a2 in
// the first register, b2 L3 a3 b3 in the second.
struct FourHostPixels {
    __m128i first, second;
};

FourHostPixels LoadFourHostPixels(const YcPixel* four) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(four);
    return {_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes)),
            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(bytes + 16))};
}

// Whether the chroma samples lie in the tables: offset by 2048, none is
// above 4096 as unsigned (the luma words pass whatever they hold).
bool ChromaInTables(const FourHostPixels& words) {
    constexpr int16_t kOffset = kChromaLimit;
    constexpr int16_t kSpan = 2 * kChromaLimit;
    const __m128i first = _mm_subs_epu16(
        _mm_add_epi16(words.first,
                      _mm_setr_epi16(0, kOffset, kOffset, 0, kOffset, kOffset, 0, kOffset)),
        _mm_setr_epi16(-1, kSpan, kSpan, -1, kSpan, kSpan, -1, kSpan));
    const __m128i second = _mm_subs_epu16(
        _mm_add_epi16(words.second, _mm_setr_epi16(kOffset, 0, kOffset, kOffset, 0, 0, 0, 0)),
        _mm_setr_epi16(kSpan, -1, kSpan, kSpan, -1, -1, -1, -1));
    const __m128i outside = _mm_or_si128(first, second);
    return _mm_movemask_epi8(_mm_cmpeq_epi16(outside, _mm_setzero_si128())) == 0xFFFF;
}

// 16320 * luma of the four pixels, by pmaddwd of the word pairs that hold
// them: (L0 a0), (b0 L1) and (L2 a2) in the first register's dwords 0, 1
// and 3, (b2 L3) in the second's dword 0.
FourHostPixels FromLuma(const FourHostPixels& words) {
    return {_mm_madd_epi16(words.first, _mm_setr_epi16(kUnitsPerLuma, 0, 0, kUnitsPerLuma, 0, 0,
                                                       kUnitsPerLuma, 0)),
            _mm_madd_epi16(words.second, _mm_setr_epi16(0, kUnitsPerLuma, 0, 0, 0, 0, 0, 0))};
}

// (red, green, blue, unused) sums of one pixel, in the layout's byte order.
template <Rgb8Layout layout>
__m128i BackSums(int16_t chroma1, int16_t chroma2, __m128i fromLuma) {
    // (0, green, blue, 0) and (red, green, 0, 0).
    const __m128i fromChroma1 = _mm_slli_si128(
        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kChroma1Centre[chroma1].lane)), 4);
    const __m128i fromChroma2 =
        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kChroma2Centre[chroma2].lane));
    const __m128i sums = _mm_add_epi32(_mm_add_epi32(fromLuma, fromChroma1), fromChroma2);
    if constexpr (OffsetsOf(layout).red != 0) {
        return _mm_shuffle_epi32(sums, _MM_SHUFFLE(3, 0, 1, 2));
    }
    return sums;
}

// Four pixels' samples (four bytes each, the fourth unused) into the
// layout, with alpha from the source.
template <Rgb8Layout layout>
void StoreFourPictureSamples(__m128i samples, const uint8_t* alphaSource, uint8_t* out) {
    if constexpr (layout == Rgb8Layout::kBgr) {
        alignas(16) uint8_t bytes[16];
        _mm_store_si128(reinterpret_cast<__m128i*>(bytes), samples);
        for (std::size_t k = 0; k < 4; ++k) {
            std::memcpy(out + 3 * k, bytes + 4 * k, 3);
        }
    } else {
        const __m128i alphaMask = _mm_set1_epi32(static_cast<int32_t>(0xFF000000u));
        const __m128i alpha = _mm_and_si128(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(alphaSource)), alphaMask);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                         _mm_or_si128(_mm_andnot_si128(alphaMask, samples), alpha));
    }
}

// Four pixels' bytes from their (chroma1, chroma2) in `colour` and
// 16320 * luma in the lanes of `units`, when every sum lies beyond the
// guard; false, with nothing written, when one does not.
template <Rgb8Layout layout>
[[gnu::always_inline]] inline bool BackFourFar(const int16_t (&colour)[8], __m128i units,
                                               const uint8_t* alphaSource, uint8_t* out) {
    const __m128i sums0 = BackSums<layout>(colour[0], colour[1], _mm_shuffle_epi32(units, 0x00));
    const __m128i sums1 = BackSums<layout>(colour[2], colour[3], _mm_shuffle_epi32(units, 0x55));
    const __m128i sums2 = BackSums<layout>(colour[4], colour[5], _mm_shuffle_epi32(units, 0xAA));
    const __m128i sums3 = BackSums<layout>(colour[6], colour[7], _mm_shuffle_epi32(units, 0xFF));
    __m128i far = _mm_set1_epi32(-1);
    KeepFar(sums0, far);
    KeepFar(sums1, far);
    KeepFar(sums2, far);
    KeepFar(sums3, far);
    if (!AllFar(far)) {
        return false;
    }
    // packs keeps the rounded samples (well within int16); packus clamps
    // them to 0..255, which is the clamp of the double formulas, since
    // they round before clamping.
    const __m128i first = _mm_packs_epi32(Rounded(sums0), Rounded(sums1));
    const __m128i second = _mm_packs_epi32(Rounded(sums2), Rounded(sums3));
    StoreFourPictureSamples<layout>(_mm_packus_epi16(first, second), alphaSource, out);
    return true;
}

template <Rgb8Layout layout>
void BackRange(const YcPixel* pixels, const uint8_t* alphaSource, uint8_t* out, std::size_t count) {
    constexpr Offsets offsets = OffsetsOf(layout);
    constexpr std::size_t step = BytesPerPixel(layout);
    constexpr bool alpha = HasAlpha(layout);
    std::size_t index = 0;
    for (; index + 4 <= count; index += 4) {
        const YcPixel* four = pixels + index;
        const std::size_t offset = index * step;
        const FourHostPixels words = LoadFourHostPixels(four);
        if (ChromaInTables(words)) {
            const FourHostPixels luma = FromLuma(words);
            // Dwords 0, 1 and 3 of the first, dword 0 of the second.
            const __m128i units = _mm_unpacklo_epi64(
                luma.first, _mm_unpacklo_epi32(_mm_srli_si128(luma.first, 12), luma.second));
            const int16_t colour[8] = {four[0].chroma1, four[0].chroma2, four[1].chroma1,
                                       four[1].chroma2, four[2].chroma1, four[2].chroma2,
                                       four[3].chroma1, four[3].chroma2};
            if (BackFourFar<layout>(colour, units, alphaSource + offset, out + offset)) {
                continue;
            }
        }
        for (std::size_t k = 0; k < 4; ++k) {
            ExactBack(four[k], offsets, alpha, alphaSource + offset + k * step,
                      out + offset + k * step);
        }
    }
    for (; index < count; ++index) {
        ExactBack(pixels[index], offsets, alpha, alphaSource + index * step, out + index * step);
    }
}

// A pixel's kept colour samples: chroma1 then chroma2, 4 bytes in memory.
void StoreChroma(const YcPixel& pixel, uint8_t* chroma) {
    const int16_t samples[2] = {pixel.chroma1, pixel.chroma2};
    std::memcpy(chroma, samples, sizeof samples);
}

// The luma lanes of ForwardRange's sums, times `scale`, and the colour
// lanes kept: the samples are those ForwardRange stores, block for block.
template <Rgb8Layout layout>
void LumaAndChromaRange(const uint8_t* samples, double scale, double* luma, uint8_t* chroma,
                        std::size_t count) {
    constexpr Offsets offsets = OffsetsOf(layout);
    constexpr std::size_t step = BytesPerPixel(layout);
    const __m128d factor = _mm_set1_pd(scale);
    std::size_t index = 0;
    for (; index + 4 <= count; index += 4) {
        const uint8_t* pixel = samples + index * step;
        const FourSums four = FourForwardSums(pixel, offsets, step);
        const auto& [sums0, sums1, sums2, sums3] = four.sums;
        if (Chroma2Far(sums0, sums1, sums2, sums3)) {
            // (luma - 2048, chroma1, chroma2, 0) of each pixel, regrouped
            // by sample: four lumas, four chroma1, four chroma2.
            const __m128i low01 = _mm_unpacklo_epi32(_mm_srai_epi32(sums0, kForwardBits),
                                                     _mm_srai_epi32(sums1, kForwardBits));
            const __m128i high01 = _mm_unpackhi_epi32(_mm_srai_epi32(sums0, kForwardBits),
                                                      _mm_srai_epi32(sums1, kForwardBits));
            const __m128i low23 = _mm_unpacklo_epi32(_mm_srai_epi32(sums2, kForwardBits),
                                                     _mm_srai_epi32(sums3, kForwardBits));
            const __m128i high23 = _mm_unpackhi_epi32(_mm_srai_epi32(sums2, kForwardBits),
                                                      _mm_srai_epi32(sums3, kForwardBits));
            const __m128i lumas =
                _mm_add_epi32(_mm_unpacklo_epi64(low01, low23), _mm_set1_epi32(kLumaOffset));
            const __m128i chroma1 = _mm_unpackhi_epi64(low01, low23);
            const __m128i chroma2 = _mm_unpacklo_epi64(high01, high23);
            // Integers to doubles exactly, then the one product the
            // scalar ((sum >> 19) + 2048) * scale makes.
            _mm_storeu_pd(luma + index, _mm_mul_pd(_mm_cvtepi32_pd(lumas), factor));
            _mm_storeu_pd(luma + index + 2,
                          _mm_mul_pd(_mm_cvtepi32_pd(_mm_srli_si128(lumas, 8)), factor));
            // The samples lie within -2048..2048: packs keeps them.
            const __m128i pairs = _mm_packs_epi32(_mm_unpacklo_epi32(chroma1, chroma2),
                                                  _mm_unpackhi_epi32(chroma1, chroma2));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(chroma + 4 * index), pairs);
            continue;
        }
        for (std::size_t k = 0; k < 4; ++k) {
            YcPixel host;
            ExactForward(pixel + k * step, offsets, host);
            luma[index + k] = host.luma * scale;
            StoreChroma(host, chroma + 4 * (index + k));
        }
    }
    for (; index < count; ++index) {
        YcPixel host;
        ExactForward(samples + index * step, offsets, host);
        luma[index] = host.luma * scale;
        StoreChroma(host, chroma + 4 * index);
    }
}

// The way back for kept colour samples, without tables: each sample's sum
// in the same units of 2^-18 and with the same bias as BackFourFar's, but
// worked out by pmaddwd, four pixels a channel in each register. A weight
// K (units per chroma step) is H + F / 2^15 with H and F integers, H the
// nearest to K and F the nearest to (K - H) 2^15; a sum is 16320 luma +
// bias + the chroma times H + floor(the chroma times F / 2^15). F's
// rounding is within 2^-16 a step, so with both chroma samples in
// -2048..2048 the two parts of F miss by at most 2 * 2048 / 2^16 = 0.0625
// units, and the floor takes off up to 1 more: a sum lies within
// (-1.0625, 0.0625] units of the exact value plus bias. With the bias of
// half a sample and 2 units, a sum lies 0.94 to 2.07 units above the
// exact value plus half a sample: below no integer that this value
// reaches, and where it passes one the value does not reach, or the value
// lies at a half, its fraction is below 4 units. So a sum whose fraction
// is at least 4 units rounds as the exact value does, the same guard as
// the tables'. The sums stay within int32: 16320 times an int16 luma, and
// the chroma's parts below 2^26.
struct SplitWeight {
    int16_t whole, fraction;  // H and F
};

constexpr int kFractionBits = 15;

constexpr SplitWeight SplitOf(BackWeights weights) {
    const int64_t numerator = weights.numerator * kUnitsPerLuma;
    const int32_t whole = Nearest(numerator, weights.denominator);
    const int32_t fraction = Nearest(
        (numerator - int64_t{whole} * weights.denominator) << kFractionBits, weights.denominator);
    return {static_cast<int16_t>(whole), static_cast<int16_t>(fraction)};
}

// The weights of chroma1 and chroma2 in red, green and blue, as
// MakeBackTable's tables hold them.
constexpr SplitWeight kRedFromChroma2 = SplitOf({1402, 1000});
constexpr SplitWeight kGreenFromChroma1 = SplitOf({-114 * 1772, 587 * 1000});
constexpr SplitWeight kGreenFromChroma2 = SplitOf({-299 * 1402, 587 * 1000});
constexpr SplitWeight kBlueFromChroma1 = SplitOf({1772, 1000});
static_assert(kRedFromChroma2.whole == 22881 && kBlueFromChroma1.whole == 28919);

// One channel's sums of four pixels: `pairs` holds (chroma1, chroma2) of
// each in its dwords, `fromLuma` 16320 luma + bias.
[[gnu::always_inline]] inline __m128i ChannelSums(__m128i pairs, __m128i fromLuma,
                                                  SplitWeight fromChroma1,
                                                  SplitWeight fromChroma2) {
    const __m128i whole = _mm_madd_epi16(
        pairs, _mm_set1_epi32(static_cast<int32_t>(uint32_t(uint16_t(fromChroma1.whole)) |
                                                   (uint32_t(uint16_t(fromChroma2.whole)) << 16))));
    const __m128i fraction = _mm_madd_epi16(
        pairs,
        _mm_set1_epi32(static_cast<int32_t>(uint32_t(uint16_t(fromChroma1.fraction)) |
                                            (uint32_t(uint16_t(fromChroma2.fraction)) << 16))));
    return _mm_add_epi32(_mm_add_epi32(fromLuma, whole), _mm_srai_epi32(fraction, kFractionBits));
}

// Whether every lane's fraction lies beyond the guard (as KeepFar).
__m128i FarLanes(__m128i sums) {
    constexpr auto kMask = static_cast<int32_t>(kBackUnits - 1);
    return _mm_cmpgt_epi32(_mm_and_si128(sums, _mm_set1_epi32(kMask)),
                           _mm_set1_epi32(2 * kGuard - 1));
}

// Four pixels' bytes from their luma and kept (chroma1, chroma2) pairs,
// when every sum lies beyond the guard; false, with nothing written, when
// one does not.
template <Rgb8Layout layout>
[[gnu::always_inline]] inline bool BackFourFixed(const int16_t* luma, __m128i pairs,
                                                 const uint8_t* alphaSource, uint8_t* out) {
    constexpr SplitWeight kNone{0, 0};
    const __m128i lumas = _mm_unpacklo_epi16(
        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(luma)), _mm_setzero_si128());
    // The word beside each luma is 0, so its sign does not matter.
    const __m128i fromLuma = _mm_add_epi32(_mm_madd_epi16(lumas, _mm_set1_epi32(kUnitsPerLuma)),
                                           _mm_set1_epi32(kBackBias));
    const __m128i red = ChannelSums(pairs, fromLuma, kNone, kRedFromChroma2);
    const __m128i green = ChannelSums(pairs, fromLuma, kGreenFromChroma1, kGreenFromChroma2);
    const __m128i blue = ChannelSums(pairs, fromLuma, kBlueFromChroma1, kNone);
    const __m128i far =
        _mm_and_si128(_mm_and_si128(FarLanes(red), FarLanes(green)), FarLanes(blue));
    if (_mm_movemask_epi8(far) != 0xFFFF) {
        return false;
    }
    // The first and third bytes of each pixel in the layout's order.
    constexpr bool redFirst = OffsetsOf(layout).red == 0;
    const __m128i first = _mm_srai_epi32(redFirst ? red : blue, kBackBits);
    const __m128i third = _mm_srai_epi32(redFirst ? blue : red, kBackBits);
    // packs keeps the rounded samples, packus clamps them to 0..255 (the
    // double formulas' clamp, after their rounding): bytes f0..f3 g0..g3
    // t0..t3 t0..t3, then regrouped pixel by pixel, the fourth byte 0.
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(first, _mm_srai_epi32(green, kBackBits)),
                                           _mm_packs_epi32(third, third));
    const __m128i firstAndGreen = _mm_unpacklo_epi8(bytes, _mm_srli_si128(bytes, 4));
    const __m128i thirdAndZero = _mm_unpacklo_epi8(_mm_srli_si128(bytes, 8), _mm_setzero_si128());
    StoreFourPictureSamples<layout>(_mm_unpacklo_epi16(firstAndGreen, thirdAndZero), alphaSource,
                                    out);
    return true;
}

// The kept colour was written a whole frame of rows earlier, and is no
// longer in the nearest caches: asking for it (and the alpha beside it)
// 2 KiB ahead lets the loads overlap the arithmetic. The address is only a
// hint, never read, so it may lie past the row.
void PrefetchAhead(const uint8_t* bytes) {
    constexpr std::uintptr_t kAhead = 2048;
    _mm_prefetch(reinterpret_cast<const char*>(reinterpret_cast<std::uintptr_t>(bytes) + kAhead),
                 _MM_HINT_T0);
}

// BackRange on pixels given as a luma row and kept colour samples. Each
// block's colour samples are read before its pixels are written, so
// `chroma` may be `out` itself in the 4-byte layouts.
template <Rgb8Layout layout>
void BackFromLumaAndChroma(const int16_t* luma, const uint8_t* chroma, const uint8_t* alphaSource,
                           uint8_t* out, std::size_t count) {
    constexpr Offsets offsets = OffsetsOf(layout);
    constexpr std::size_t step = BytesPerPixel(layout);
    constexpr bool alpha = HasAlpha(layout);
    constexpr int16_t kOffset = kChromaLimit;
    constexpr int16_t kSpan = 2 * kChromaLimit;
    std::size_t index = 0;
    for (; index + 4 <= count; index += 4) {
        const std::size_t offset = index * step;
        PrefetchAhead(chroma + 4 * index);
        PrefetchAhead(alphaSource + offset);
        const __m128i pairs = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chroma + 4 * index));
        // Offset by 2048, none above 4096 as unsigned: all in -2048..2048.
        const __m128i outside =
            _mm_subs_epu16(_mm_add_epi16(pairs, _mm_set1_epi16(kOffset)), _mm_set1_epi16(kSpan));
        const bool inRange =
            _mm_movemask_epi8(_mm_cmpeq_epi16(outside, _mm_setzero_si128())) == 0xFFFF;
        if (inRange &&
            BackFourFixed<layout>(luma + index, pairs, alphaSource + offset, out + offset)) {
            continue;
        }
        // Nothing of the block is written yet: its colour is still there.
        int16_t colour[8];
        std::memcpy(colour, chroma + 4 * index, sizeof colour);
        for (std::size_t k = 0; k < 4; ++k) {
            ExactBack(YcPixel{luma[index + k], colour[2 * k], colour[2 * k + 1]}, offsets, alpha,
                      alphaSource + offset + k * step, out + offset + k * step);
        }
    }
    for (; index < count; ++index) {
        int16_t colour[2];
        std::memcpy(colour, chroma + 4 * index, sizeof colour);
        ExactBack(YcPixel{luma[index], colour[0], colour[1]}, offsets, alpha,
                  alphaSource + index * step, out + index * step);
    }
}

#else  // no SSE2: the double formulas, pixel by pixel

template <Rgb8Layout layout>
void ForwardRange(const uint8_t* samples, YcPixel* out, std::size_t count) {
    constexpr std::size_t step = BytesPerPixel(layout);
    for (std::size_t index = 0; index < count; ++index) {
        ExactForward(samples + index * step, OffsetsOf(layout), out[index]);
    }
}

template <Rgb8Layout layout>
void BackRange(const YcPixel* pixels, const uint8_t* alphaSource, uint8_t* out, std::size_t count) {
    constexpr std::size_t step = BytesPerPixel(layout);
    for (std::size_t index = 0; index < count; ++index) {
        ExactBack(pixels[index], OffsetsOf(layout), HasAlpha(layout), alphaSource + index * step,
                  out + index * step);
    }
}

template <Rgb8Layout layout>
void LumaRange(const uint8_t* samples, double scale, double* out, std::size_t count) {
    constexpr std::size_t step = BytesPerPixel(layout);
    for (std::size_t index = 0; index < count; ++index) {
        YcPixel pixel;
        ExactForward(samples + index * step, OffsetsOf(layout), pixel);
        out[index] = pixel.luma * scale;
    }
}

template <Rgb8Layout layout>
void LumaAndChromaRange(const uint8_t* samples, double scale, double* luma, uint8_t* chroma,
                        std::size_t count) {
    constexpr std::size_t step = BytesPerPixel(layout);
    for (std::size_t index = 0; index < count; ++index) {
        YcPixel pixel;
        ExactForward(samples + index * step, OffsetsOf(layout), pixel);
        luma[index] = pixel.luma * scale;
        const int16_t colour[2] = {pixel.chroma1, pixel.chroma2};
        std::memcpy(chroma + 4 * index, colour, sizeof colour);
    }
}

template <Rgb8Layout layout>
void BackFromLumaAndChroma(const int16_t* luma, const uint8_t* chroma, const uint8_t* alphaSource,
                           uint8_t* out, std::size_t count) {
    constexpr std::size_t step = BytesPerPixel(layout);
    for (std::size_t index = 0; index < count; ++index) {
        int16_t colour[2];
        std::memcpy(colour, chroma + 4 * index, sizeof colour);
        ExactBack(YcPixel{luma[index], colour[0], colour[1]}, OffsetsOf(layout), HasAlpha(layout),
                  alphaSource + index * step, out + index * step);
    }
}

#endif

}  // namespace

void LumaFromRgb8(std::span<const uint8_t> samples, Rgb8Layout layout, double scale,
                  std::span<double> out) {
    if (samples.size() != out.size() * BytesPerPixel(layout)) {
        throw std::invalid_argument("LumaFromRgb8: the sample count is not the pixels'");
    }
    switch (layout) {
        case Rgb8Layout::kRgba:
            return LumaRange<Rgb8Layout::kRgba>(samples.data(), scale, out.data(), out.size());
        case Rgb8Layout::kBgr:
            return LumaRange<Rgb8Layout::kBgr>(samples.data(), scale, out.data(), out.size());
        case Rgb8Layout::kBgra:
            return LumaRange<Rgb8Layout::kBgra>(samples.data(), scale, out.data(), out.size());
    }
}

void HostPixelsFromRgb8(std::span<const uint8_t> samples, Rgb8Layout layout,
                        std::span<YcPixel> out) {
    if (samples.size() != out.size() * BytesPerPixel(layout)) {
        throw std::invalid_argument("HostPixelsFromRgb8: the sample count is not the pixels'");
    }
    switch (layout) {
        case Rgb8Layout::kRgba:
            return ForwardRange<Rgb8Layout::kRgba>(samples.data(), out.data(), out.size());
        case Rgb8Layout::kBgr:
            return ForwardRange<Rgb8Layout::kBgr>(samples.data(), out.data(), out.size());
        case Rgb8Layout::kBgra:
            return ForwardRange<Rgb8Layout::kBgra>(samples.data(), out.data(), out.size());
    }
}

void Rgb8FromHostPixels(std::span<const YcPixel> pixels, Rgb8Layout layout,
                        std::span<const uint8_t> alphaSource, std::span<uint8_t> out) {
    const std::size_t bytes = pixels.size() * BytesPerPixel(layout);
    if (out.size() != bytes || (HasAlpha(layout) && alphaSource.size() != bytes)) {
        throw std::invalid_argument("Rgb8FromHostPixels: the byte counts are not the pixels'");
    }
    switch (layout) {
        case Rgb8Layout::kRgba:
            return BackRange<Rgb8Layout::kRgba>(pixels.data(), alphaSource.data(), out.data(),
                                                pixels.size());
        case Rgb8Layout::kBgr:
            return BackRange<Rgb8Layout::kBgr>(pixels.data(), alphaSource.data(), out.data(),
                                               pixels.size());
        case Rgb8Layout::kBgra:
            return BackRange<Rgb8Layout::kBgra>(pixels.data(), alphaSource.data(), out.data(),
                                                pixels.size());
    }
}

void LumaAndChromaFromRgb8(std::span<const uint8_t> samples, Rgb8Layout layout, double scale,
                           std::span<double> luma, std::span<uint8_t> chroma) {
    if (samples.size() != luma.size() * BytesPerPixel(layout) ||
        chroma.size() != luma.size() * kChromaBytes) {
        throw std::invalid_argument("LumaAndChromaFromRgb8: the sizes are not the pixels'");
    }
    switch (layout) {
        case Rgb8Layout::kRgba:
            return LumaAndChromaRange<Rgb8Layout::kRgba>(samples.data(), scale, luma.data(),
                                                         chroma.data(), luma.size());
        case Rgb8Layout::kBgr:
            return LumaAndChromaRange<Rgb8Layout::kBgr>(samples.data(), scale, luma.data(),
                                                        chroma.data(), luma.size());
        case Rgb8Layout::kBgra:
            return LumaAndChromaRange<Rgb8Layout::kBgra>(samples.data(), scale, luma.data(),
                                                         chroma.data(), luma.size());
    }
}

void Rgb8FromLumaAndChroma(std::span<const int16_t> luma, std::span<const uint8_t> chroma,
                           Rgb8Layout layout, std::span<const uint8_t> alphaSource,
                           std::span<uint8_t> out) {
    const std::size_t bytes = luma.size() * BytesPerPixel(layout);
    if (chroma.size() != luma.size() * kChromaBytes || out.size() != bytes ||
        (HasAlpha(layout) && alphaSource.size() != bytes)) {
        throw std::invalid_argument("Rgb8FromLumaAndChroma: the byte counts are not the pixels'");
    }
    switch (layout) {
        case Rgb8Layout::kRgba:
            return BackFromLumaAndChroma<Rgb8Layout::kRgba>(
                luma.data(), chroma.data(), alphaSource.data(), out.data(), luma.size());
        case Rgb8Layout::kBgr:
            return BackFromLumaAndChroma<Rgb8Layout::kBgr>(
                luma.data(), chroma.data(), alphaSource.data(), out.data(), luma.size());
        case Rgb8Layout::kBgra:
            return BackFromLumaAndChroma<Rgb8Layout::kBgra>(
                luma.data(), chroma.data(), alphaSource.data(), out.data(), luma.size());
    }
}

}  // namespace colour
