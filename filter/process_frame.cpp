// The per-frame work: luma in, forward transform, then either the spectrum
// display or the band masks, the inverse transform and the luma out.
#include "filter/process_frame.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>

#include <fftw3.h>

#include "filter/band.h"
#include "filter/frame_view.h"
#include "filter/simd.h"
#include "filter/spectrum_display.h"
#include "filter/to_sample.h"
#include "filter/work_area.h"

namespace fft_filter {
namespace {

// The one work area, shared by every call; the host never overlaps calls.
WorkArea workArea;

// Frames of 2^27 pixels or more are refused: their buffers of 16 bytes per
// pixel would not have a byte count below 2^31.
constexpr uint64_t kPixelLimit = uint64_t{1} << 27;

bool SwitchOn(const FilterTable& table, int index) { return table.switchValues[index] != 0; }

bool HostRecordsUsable(const FilterTable* table, const FrameInfo* frame) {
    return table != nullptr && frame != nullptr && table->rangeValues != nullptr &&
           table->switchValues != nullptr && frame->sourcePixels != nullptr &&
           frame->targetPixels != nullptr;
}

// Positive width and height: is the frame small enough for the work buffers,
// and do its rows lie one after another without overlapping?
bool GeometryProcessable(int32_t width, int32_t height, int32_t pitch) {
    if (pitch < width) {
        return false;
    }
    const uint64_t pixels = uint64_t(width) * uint64_t(height);
    const uint64_t frameBytes = uint64_t(height) * uint64_t(pitch) * sizeof(YcPixel);
    return pixels < kPixelLimit && frameBytes <= uint64_t{PTRDIFF_MAX};
}

void ExchangePixels(FrameInfo& frame) { std::swap(frame.sourcePixels, frame.targetPixels); }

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
//
// minpd(v, low) is v < low ? v : low and maxpd(v, high) is v > high ? v :
// high, the comparisons below to the bit (a NaN, which the transform of
// finite values never gives, would leave both as they are, as here). The
// two lanes take every other element; folding them together gives the same
// extremes as one pass in order, up to the sign of a zero extreme, which no
// sample can show.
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

// One pixel of the output: the new luma and, if kept, the source's colour,
// written whole (cheaper than copying the colour first and then the luma
// over it). The colour is read before the pixel is written, so a host that
// passes one buffer as source and target gets the same pixels.
inline void WritePixel(YcPixel* target, const YcPixel* source, int32_t column, int16_t luma) {
    target[column] = source != nullptr
                         ? YcPixel{luma, source[column].chroma1, source[column].chroma2}
                         : YcPixel{luma, 0, 0};
}

// One row of output pixels; source is null when the colour is cleared.
void WritePixelRow(const fftw_complex* in, const YcPixel* source, YcPixel* target,
                   int32_t width, LumaScale luma) {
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
bool FilterFrame(const FilterTable& table, const FrameView& frame, BandRect band) {
    const std::size_t count = std::size_t(frame.width) * std::size_t(frame.height);
    const std::span<fftw_complex> spatial(workArea.spatialBuffer, count);
    const std::span<fftw_complex> spectrum(workArea.spectrumBuffer, count);

    LoadLuma(frame, spatial);
    if (!Transform(spatial.data(), spectrum.data(), frame.width, frame.height, FFTW_FORWARD)) {
        return false;
    }
    band = ClampBand(band, frame.width, frame.height);
    if (SwitchOn(table, SWITCH_SPECTRUM)) {
        const bool onlyBand = SwitchOn(table, SWITCH_HIGHPASS);
        PaintSpectrum(spectrum, frame, band,
                      SpectrumView{onlyBand, !onlyBand && SwitchOn(table, SWITCH_LOWPASS)});
        return true;
    }
    if (SwitchOn(table, SWITCH_HIGHPASS)) {
        KeepOnlyBand(spectrum, frame.width, frame.height, band);
    } else if (SwitchOn(table, SWITCH_LOWPASS)) {
        RemoveBand(spectrum, frame.width, band);
    }
    if (!Transform(spectrum.data(), spatial.data(), frame.width, frame.height, FFTW_BACKWARD)) {
        return false;
    }
    // N fits in int32: the pixel limit is far below 2^31.
    const double pixelCount = static_cast<int32_t>(count);
    const LumaScale luma = SwitchOn(table, SWITCH_HIGHPASS)
                               ? StretchToFullScale(spatial, pixelCount)
                               : LumaScale{0.0, pixelCount};
    WriteFilteredPicture(spatial, frame, luma, SwitchOn(table, SWITCH_COLOUR));
    return true;
}

}  // namespace
}  // namespace fft_filter

using namespace fft_filter;

extern "C" int32_t FILTER_CALL ProcessFrame(FilterTable* table, FrameInfo* frame) {
    if (!HostRecordsUsable(table, frame)) {
        return 0;
    }
    const FrameView view{frame->sourcePixels, frame->targetPixels, frame->frameWidth,
                         frame->frameHeight, frame->rowPitch};
    if (view.width < 0 || view.height < 0) {
        return 0;
    }
    if (view.width == 0 || view.height == 0) {
        ExchangePixels(*frame);  // an empty frame is done as soon as it starts
        return 1;
    }
    if (!GeometryProcessable(view.width, view.height, view.pitch)) {
        return 0;
    }
    const BandRect band = DeriveBand(table->rangeValues);  // the range values are read once
    if (!EnsureBuffers(workArea, view.width, view.height)) {
        return 0;
    }
    if (!FilterFrame(*table, view, band)) {
        ReleaseBuffers(workArea);  // the next frame starts from scratch
        return 0;
    }
    ExchangePixels(*frame);
    return 1;
}

extern "C" int32_t FILTER_CALL ShutdownFilter(void) {
    ReleaseBuffers(workArea);
    return 1;
}
