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

// The real parts of the inverse, complex values 2 doubles apart, to luma.
void WriteFilteredPicture(std::span<const fftw_complex> spatial, const FrameView& frame,
                          LumaScale luma, bool keepColour) {
    for (int32_t row = 0; row < frame.height; ++row) {
        const LumaWriter writer{keepColour ? frame.SourceRow(row) : nullptr, frame.TargetRow(row)};
        WriteSampleRow<2>(spatial[std::ptrdiff_t{row} * frame.width], frame.width, luma, writer);
    }
}

// Returns false, having written no pixel, when a plan cannot be made.
bool TransformAndWrite(const WorkArea& area, const FrameView& frame,
                       const ModuleSettings& settings) {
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
    const LumaScale luma =
        mode.band == BandUse::kKeepOnly
            ? StretchScale(WidenExtremes<2>(spatial[0], count, StretchStart(pixelCount)))
            : LumaScale{0.0, pixelCount};
    WriteFilteredPicture(spatial, frame, luma, mode.keepColour);
    return true;
}

}  // namespace

ModuleSettings DecodeSettings(std::span<const int32_t, RANGE_COUNT> rangeValues,
                              std::span<const int32_t, SWITCH_COUNT> switchValues) {
    const auto on = [&](int index) { return switchValues[index] != 0; };
    const BandUse band = BandUseOf(on(SWITCH_LOWPASS), on(SWITCH_HIGHPASS));
    return ModuleSettings{DeriveBand(rangeValues.data()),
                          FilterMode{on(SWITCH_SPECTRUM), band, on(SWITCH_COLOUR)}};
}

FrameStatus FilterFrame(WorkArea& area, const FrameView& frame, const ModuleSettings& settings) {
    if (const FrameStatus status = GeometryStatus(frame); status != FrameStatus::kFiltered) {
        return status;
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
