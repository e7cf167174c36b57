// SPDX-License-Identifier: GPL-2.0-or-later
// The per-frame work: luma in, forward transform, then either the spectrum
// display or the band masks, the inverse transform and the luma out.
#include "filter/filter_core.h"

#include <cstddef>
#include <cstdint>
#include <span>

#include <fftw3.h>

#include "filter/simd.h"
#include "filter/spectrum_display.h"
#include "filter/to_sample.h"

namespace filter {
namespace {

// Positive width and height: is the frame small enough for the work buffers,
// and do its rows lie one after another without overlapping?
bool GeometryProcessable(int32_t width, int32_t height, int32_t pitch) {
    if (pitch < width) {
        return false;
    }
    const uint64_t frameBytes = uint64_t(height) * uint64_t(pitch) * sizeof(YcPixel);
    return FrameSizeAccepted(width, height) && frameBytes <= uint64_t{PTRDIFF_MAX};
}

// Luma to (luma, 0.0), one 16-byte store per element.
void LoadLuma(const FrameView& frame, std::span<fftw_complex> spatial) {
    fftw_complex* out = spatial.data();
    for (int32_t row = 0; row < frame.height; ++row) {
        const YcPixel* pixels = frame.SourceRow(row);
        for (int32_t column = 0; column < frame.width; ++column, ++out) {
#if FFT_FILTER_SSE2
            _mm_storeu_pd(*out, _mm_cvtsi32_sd(_mm_setzero_pd(), pixels[column].luma));
#else
            (*out)[0] = pixels[column].luma;
            (*out)[1] = 0.0;
#endif
        }
    }
}

// One plan per transform, made, run once and destroyed. FFTW_ESTIMATE does
// not touch the arrays while planning, so the input is already in place.
bool Transform(fftw_complex* in, fftw_complex* out, int32_t width, int32_t height, int sign) {
    fftw_plan plan = fftw_plan_dft_2d(height, width, in, out, sign, FFTW_ESTIMATE);
    if (plan == nullptr) {
        return false;
    }
    fftw_execute(plan);
    fftw_destroy_plan(plan);
    return true;
}

struct LumaScale {
    double offset;
    double scale;
};

// HighPass stretches the real parts to 0..4096. The range starts at N and 0,
// not at the extremes, so it always spans the luma values 0 to 1.
// _mm_min_pd(v, low) is exactly v < low ? v : low (and max likewise), the
// comparisons of the scalar loop, so lanes taking every other element give
// its extremes.
LumaScale StretchToFullScale(std::span<const fftw_complex> spatial, double pixelCount) {
    const fftw_complex* values = spatial.data();
    const std::size_t count = spatial.size();
    std::size_t index = 0;
    double lowest = pixelCount;
    double highest = 0.0;
#if FFT_FILTER_SSE2
    __m128d low = _mm_set1_pd(pixelCount);
    __m128d high = _mm_setzero_pd();
    for (; index + 2 <= count; index += 2) {
        const __m128d real =
            _mm_unpacklo_pd(_mm_loadu_pd(values[index]), _mm_loadu_pd(values[index + 1]));
        low = _mm_min_pd(real, low);
        high = _mm_max_pd(real, high);
    }
    lowest = _mm_cvtsd_f64(_mm_min_sd(_mm_unpackhi_pd(low, low), low));
    highest = _mm_cvtsd_f64(_mm_max_sd(_mm_unpackhi_pd(high, high), high));
#endif
    for (; index < count; ++index) {
        const double value = values[index][0];
        if (lowest > value) {
            lowest = value;
        }
        if (value > highest) {
            highest = value;
        }
    }
    return LumaScale{lowest, (highest - lowest) * 0.000244140625};
}

// One pixel of the output: the new luma and, if kept, the source's colour.
// The colour is read before the pixel is written, so that source and
// target may be one buffer.
inline void WritePixel(YcPixel* target, const YcPixel* source, int32_t column, int16_t luma) {
    target[column] = source != nullptr
                         ? YcPixel{luma, source[column].chroma1, source[column].chroma2}
                         : YcPixel{luma, 0, 0};
}

// One row of output pixels; source is null when the colour is cleared.
void WritePixelRow(const fftw_complex* in, const YcPixel* source, YcPixel* target, int32_t width,
                   LumaScale luma) {
    int32_t column = 0;
#if FFT_FILTER_SSE2
    const __m128d offset = _mm_set1_pd(luma.offset);
    const __m128d scale = _mm_set1_pd(luma.scale);
    for (; column + 2 <= width; column += 2) {
        const __m128d real =
            _mm_unpacklo_pd(_mm_loadu_pd(in[column]), _mm_loadu_pd(in[column + 1]));
        const SamplePair samples = ToSamplePair(_mm_div_pd(_mm_sub_pd(real, offset), scale));
        WritePixel(target, source, column, samples.first);
        WritePixel(target, source, column + 1, samples.second);
    }
#endif
    for (; column < width; ++column) {
        WritePixel(target, source, column, ToSample((in[column][0] - luma.offset) / luma.scale));
    }
}

void WriteFilteredPicture(std::span<const fftw_complex> spatial, const FrameView& frame,
                          LumaScale luma, bool keepColour) {
    // A zero scale divides 0 or a positive value by 0: every sample is 0.
    const bool flat = luma.scale == 0.0;
    for (int32_t row = 0; row < frame.height; ++row) {
        YcPixel* target = frame.TargetRow(row);
        const YcPixel* source = keepColour ? frame.SourceRow(row) : nullptr;
        if (flat) {
            for (int32_t column = 0; column < frame.width; ++column) {
                WritePixel(target, source, column, 0);
            }
        } else {
            WritePixelRow(spatial.data() + std::ptrdiff_t{row} * frame.width, source, target,
                          frame.width, luma);
        }
    }
}

// Returns false, having written no pixel, when a plan cannot be made.
bool TransformAndWrite(const WorkArea& area, const FrameView& frame,
                       const FilterSettings& settings) {
    const std::size_t count = std::size_t(frame.width) * std::size_t(frame.height);
    const std::span<fftw_complex> spatial(area.spatialBuffer, count);
    const std::span<fftw_complex> spectrum(area.spectrumBuffer, count);
    const FilterMode mode = settings.mode;

    LoadLuma(frame, spatial);
    if (!Transform(spatial.data(), spectrum.data(), frame.width, frame.height, FFTW_FORWARD)) {
        return false;
    }
    const BandRect band = ClampBand(settings.band, frame.width, frame.height);
    if (mode.spectrum) {
        PaintSpectrum(
            spectrum, frame, band,
            SpectrumOptions{mode.band == BandUse::kKeepOnly, mode.band == BandUse::kRemove});
        return true;
    }
    if (mode.band == BandUse::kKeepOnly) {
        KeepOnlyBand(spectrum, frame.width, frame.height, band);
    } else if (mode.band == BandUse::kRemove) {
        RemoveBand(spectrum, frame.width, band);
    }
    if (!Transform(spectrum.data(), spatial.data(), frame.width, frame.height, FFTW_BACKWARD)) {
        return false;
    }
    // N fits in int32: the pixel limit is far below 2^31.
    const double pixelCount = static_cast<int32_t>(count);
    const LumaScale luma = mode.band == BandUse::kKeepOnly ? StretchToFullScale(spatial, pixelCount)
                                                           : LumaScale{0.0, pixelCount};
    WriteFilteredPicture(spatial, frame, luma, mode.keepColour);
    return true;
}

}  // namespace

FilterSettings DecodeSettings(std::span<const int32_t, RANGE_COUNT> rangeValues,
                              std::span<const int32_t, SWITCH_COUNT> switchValues) {
    const auto on = [&](int index) { return switchValues[index] != 0; };
    const BandUse band = BandUseOf(on(SWITCH_LOWPASS), on(SWITCH_HIGHPASS));
    return FilterSettings{DeriveBand(rangeValues.data()),
                          FilterMode{on(SWITCH_SPECTRUM), band, on(SWITCH_COLOUR)}};
}

FrameStatus FilterFrame(WorkArea& area, const FrameView& frame, const FilterSettings& settings) {
    if (frame.width < 0 || frame.height < 0) {
        return FrameStatus::kRefused;
    }
    if (frame.width == 0 || frame.height == 0) {
        return FrameStatus::kEmpty;
    }
    if (!GeometryProcessable(frame.width, frame.height, frame.pitch)) {
        return FrameStatus::kRefused;
    }
    if (!EnsureBuffers(area, frame.width, frame.height)) {
        return FrameStatus::kRefused;
    }
    if (!TransformAndWrite(area, frame, settings)) {
        ReleaseBuffers(area);  // the next frame starts from scratch
        return FrameStatus::kRefused;
    }
    return FrameStatus::kFiltered;
}

}  // namespace filter
