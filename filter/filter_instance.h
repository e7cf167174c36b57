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
// With the automatic mode or soft bands on (see AdapterSettings) the instance
// goes beyond the module: every column is transformed, the magnitudes are
// taken on the way, and PatternRemoval's gains scale the spectrum before
// the inverse transforms. With both off the path and its bits are as above.
//
// Instances share nothing but FFTW's planner (under filter::PlannerMutex)
// and the process's worker threads. One instance filters one frame at a
// time; the output never depends on how many threads a frame uses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "filter/adapter_settings.h"
#include "filter/band_set.h"
#include "filter/filter_core.h"
#include "filter/frame_rows.h"
#include "filter/frame_view.h"
#include "filter/half_spectrum.h"
#include "filter/pattern_removal.h"
#include "filter/removed_peak.h"

namespace filter {

// The samples of the host's pixels that one pass filters.
enum class Plane { kLuma, kChroma1, kChroma2 };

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
    FrameStatus Filter(const FrameView& frame, const AdapterSettings& settings);
    // The same with a thread count of the caller's (who holds a
    // FrameThreads for its whole frame, for instance).
    FrameStatus Filter(const FrameView& frame, const AdapterSettings& settings, int32_t threads);

    // A frame in the host's own format: read from `source` and written to
    // `sink` (of the source's size), row by row. The passes that need host
    // pixels to write into (the colour planes', the spectrum view's) get a
    // frame of them, filled from the source and stored into the sink.
    FrameStatus Filter(const RowSource& source, RowSink& sink, const AdapterSettings& settings);
    FrameStatus Filter(const RowSource& source, RowSink& sink, const AdapterSettings& settings,
                       int32_t threads);

    ThreadUse threadUse() const { return use_; }

    // Gives the buffers and plans back; the next frame makes them afresh.
    void Release();

    // The bytes of the work buffers now held.
    std::size_t WorkBytes() const;

    // The peaks the automatic mode took out of the last frame, each followed
    // by its conjugate; none when it is off.
    const std::vector<RemovedPeak>& RemovedPeaks() const;

private:
    // The frame a pass works on: its rows both ways, and its host pixels
    // themselves where it has them (null otherwise).
    struct HostRows {
        const RowSource& source;
        RowSink& sink;
        const FrameView* direct;
        int32_t width;
        int32_t height;
    };

    FrameStatus FilterRows(const HostRows& frame, const AdapterSettings& settings, int32_t threads);
    // Through host pixels of the instance's own, for the passes that need them.
    FrameStatus FilterStaged(const HostRows& frame, const AdapterSettings& settings,
                             int32_t threads);
    void CopyLuma(const HostRows& frame, bool keepColour, int32_t threads);

    // What one thread needs besides the spectrum, for one pass.
    struct Scratch {
        std::vector<Span> spans;
        std::vector<Span> otherSpans;
        std::vector<Span> conjugateSpans;
        std::vector<uint8_t> coverage;             // per row of a column: 0, 1 or 2
        std::unique_ptr<fftw_complex[]> mirrored;  // a row's mirrored half
        int32_t mirroredLength = 0;
        std::vector<YcPixel> readRow;   // a source row in host pixels
        std::vector<YcPixel> writeRow;  // a target row in host pixels
        std::vector<int16_t> lumaRow;   // a row's new luma, for a sink keeping colour
    };

    // With `rowScratch`, each thread gets rows of host pixels for a frame
    // in the host's own format.
    void PrepareScratch(const BandSet& bands, int32_t threads, int32_t width, int32_t height,
                        bool rowScratch);
    // What a frame's settings ask of every plane it filters.
    struct PlaneWork {
        PlaneWork(const AdapterSettings& settings, FilterMode mode, const BandSet& bands);
        bool soft;            // LowPass's bands brought down softly
        bool spectral;        // gains from the measured spectrum: auto or soft
        bool removesNothing;  // the mask alone would leave the plane whole
        FilterMode mode;
    };
    // One plane of the source through the bands (and the automatic mode's
    // and soft bands' gains) into the same plane of the target; the luma's
    // pass writes whole pixels, with the colour kept or cleared, the colour
    // planes' only their own samples, never stretched.
    void FilterPlane(const HostRows& frame, Plane plane, const AdapterSettings& settings,
                     const PlaneWork& work, const BandSet& bands, int32_t threads);
    // The plane, `scale` times over, through the row transforms; with
    // `noteEdges` the automatic mode and soft bands take the edges' jumps;
    // with `keptColour` the sink keeps the luma's colour for the output
    // pass (RowSink::KeepsColourOf).
    void LoadRows(const HostRows& frame, Plane plane, double scale, int32_t threads,
                  bool noteEdges = false, bool keptColour = false);
    void PaintSpectrum(const HostRows& frame, const BandSet& bands, FilterMode mode,
                       int32_t threads, bool transformed = false);
    // The symmetrised mask's weights for one use of the bands.
    struct MaskWeights {
        MaskWeights(BandUse use, int32_t height);
        double byCoverage[3];  // by how many of a coefficient and its conjugate lie in
        double whole;          // 1 / H
    };
    // The weights of one block of columns of the half spectrum through the
    // bands; true when some column needs its coverage row by row.
    bool BlockWeights(const BandSet& bands, const MaskWeights& weights, int32_t block,
                      Scratch& scratch, double (&uniform)[HalfSpectrum::kBlockColumns]) const;
    // The bands' weights (and `gains`, or null, on top of the mask) on the
    // half spectrum through the column transforms; from column `silentFrom`
    // on the gains are all 0; with `transformed`, every column already is.
    void FilterColumns(const BandSet& bands, BandUse use, int32_t threads,
                       const float* gains = nullptr, bool transformed = false,
                       int32_t silentFrom = INT32_MAX);
    // The column transforms of a plane loaded with its edges noted, with
    // the magnitudes the automatic mode and soft bands work from.
    void MeasurePatterns(int32_t threads);
    // The automatic mode's and soft bands' gains from the measured
    // spectrum. They depend on the spectrum alone, so any plane loaded
    // into it can go through.
    void FindGains(const HostRows& frame, const AdapterSettings& settings, const BandSet& bands,
                   double scale);
    void ForwardColumns(int32_t threads, bool measure = false);
    // The readable view of the spectrum; with `transformed`, every column
    // already is.
    void PaintView(const FrameView& frame, const AdapterSettings& settings,
                   std::span<const BandRect> bands, int32_t threads, bool transformed = false);
    void ApplyGains(int32_t threads);
    void InverseAndWrite(const HostRows& frame, Plane plane, bool stretch, bool keepColour,
                         bool keptColour, int32_t threads);

    ThreadUse use_;
    std::vector<YcPixel> staged_;  // source then target pixels, for FilterStaged
    HalfSpectrum spectrum_;
    PatternRemoval patterns_;
    std::vector<RemovedPeak> removed_;
    std::vector<Scratch> scratch_;  // one per thread slot
    // The peaks the automatic mode took out of the last frame, which the
    // view rings; none while no mode reports them.
};

}  // namespace filter
