// SPDX-License-Identifier: GPL-2.0-or-later
// One filter instance of the adapters (the frei0r plug-in, fftfilter's
// workers), with buffers and plans of its own. It filters as the exported
// module does, but with real-to-complex transforms on the half spectrum:
// the input is real and only the real part of the inverse is used, so
// Re(IFFT(M F)) = IFFT(S F) with the symmetrised mask
// S(k) = (M(k) + M(-k)) / 2, which is 1, 1/2 or 0. In exact arithmetic the
// pictures are the module's; in floating point a sample may differ by one
// where the value before truncation lies a rounding error from an integer.
//
// Instances share nothing but FFTW's planner (under filter::PlannerMutex)
// and the process's worker threads. One instance filters one frame at a
// time; the output never depends on how many threads a frame uses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "filter/band_set.h"
#include "filter/core_settings.h"
#include "filter/filter_core.h"
#include "filter/frame_view.h"
#include "filter/half_spectrum.h"
#include "filter/removed_peak.h"

namespace filter {

enum class ThreadUse {
    kWorkers,     // a frame may use the process's worker threads
    kCallerOnly,  // every frame runs on the calling thread alone
};

class FilterInstance {
public:
    explicit FilterInstance(ThreadUse use = ThreadUse::kWorkers) : use_(use) {}
    FilterInstance(const FilterInstance&) = delete;
    FilterInstance& operator=(const FilterInstance&) = delete;

    // Filters the frame, or paints its spectrum, into frame.target; refuses
    // what the module refuses (and frames whose buffers or plans FFTW cannot
    // supply, after which the next frame starts afresh). The frame counts as
    // filtering for the thread shares while it runs.
    FrameStatus Filter(const FrameView& frame, const CoreSettings& settings);
    FrameStatus Filter(const FrameView& frame, const FilterSettings& settings) {
        return Filter(frame, FromModuleSettings(settings));
    }
    // The same with a thread count of the caller's (who holds a
    // FrameThreads for its whole frame, for instance).
    FrameStatus Filter(const FrameView& frame, const CoreSettings& settings, int32_t threads);

    ThreadUse threadUse() const { return use_; }

    // Gives the buffers and plans back; the next frame makes them afresh.
    void Release();

    // The bytes of the work buffers now held.
    std::size_t WorkBytes() const;

private:
    // What one thread needs besides the spectrum, for one pass.
    struct Scratch {
        std::vector<Span> spans;
        std::vector<Span> otherSpans;
        std::vector<Span> conjugateSpans;
        std::vector<uint8_t> coverage;             // per row of a column: 0, 1 or 2
        std::unique_ptr<fftw_complex[]> mirrored;  // a row's mirrored half
        int32_t mirroredLength = 0;
    };

    void PrepareScratch(const BandSet& bands, int32_t threads, int32_t width, int32_t height);
    void LoadRows(const FrameView& frame, double scale, int32_t threads);
    void PaintSpectrum(const FrameView& frame, const BandSet& bands, FilterMode mode,
                       int32_t threads);
    void PaintView(const FrameView& frame, const CoreSettings& settings, int32_t threads);
    void FilterColumns(const BandSet& bands, BandUse use, int32_t threads);
    void InverseAndWrite(const FrameView& frame, bool stretch, bool keepColour, int32_t threads);

    ThreadUse use_;
    HalfSpectrum spectrum_;
    std::vector<Scratch> scratch_;  // one per thread slot
    // The peaks the automatic mode took out of the last frame, which the
    // view rings; none while no mode reports them.
    std::vector<RemovedPeak> removedPeaks_;
};

}  // namespace filter
