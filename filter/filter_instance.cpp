// SPDX-License-Identifier: GPL-2.0-or-later
#include "filter/filter_instance.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "filter/frame_pixels.h"
#include "filter/simd.h"
#include "filter/spectrum_row.h"
#include "filter/spectrum_view.h"
#include "filter/to_sample.h"
#include "filter/workers.h"

namespace filter {
namespace {

constexpr int32_t kBlockRows = HalfSpectrum::kBlockRows;
constexpr int32_t kBlockColumns = HalfSpectrum::kBlockColumns;

// The rows of a block of kBlockRows, cut to the frame.
struct Rows {
    int32_t first;
    int32_t end;
};
Rows BlockRows(int32_t block, int32_t height) {
    return Rows{block * kBlockRows, std::min(height, (block + 1) * kBlockRows)};
}

int16_t YcPixel::*PlaneSamples(Plane plane) {
    switch (plane) {
        case Plane::kChroma1:
            return &YcPixel::chroma1;
        case Plane::kChroma2:
            return &YcPixel::chroma2;
        case Plane::kLuma:
            break;
    }
    return &YcPixel::luma;
}

// Writes a row's samples of one colour plane alone.
struct ColourWriter {
    int16_t YcPixel::*samples;
    YcPixel* target;

    void operator()(int32_t column, int16_t sample) const { target[column].*samples = sample; }
};

// Writes a row's luma samples alone, for a sink that keeps the colour.
struct LumaSamples {
    int16_t* samples;

    void operator()(int32_t column, int16_t sample) const { samples[column] = sample; }
};

// WriteSampleRow<1> into LumaSamples, four samples to a store: each
// sample's arithmetic is the same, only the low words of four truncations
// go out at once instead of one by one.
void WriteLumaSamples(const double* values, int32_t width, LumaScale luma, int16_t* samples) {
    int32_t column = 0;
#if FFT_FILTER_SSE2
    if (luma.scale != 0.0) {
        const __m128d offset = _mm_set1_pd(luma.offset);
        const __m128d scale = _mm_set1_pd(luma.scale);
        const auto truncated = [&](int32_t from) {
            return _mm_cvttpd_epi32(
                _mm_div_pd(_mm_sub_pd(_mm_loadu_pd(values + from), offset), scale));
        };
        for (; column + 4 <= width; column += 4) {
            // Dwords t0 t1 t2 t3; their low words to the first four.
            __m128i four = _mm_unpacklo_epi64(truncated(column), truncated(column + 2));
            four = _mm_shufflehi_epi16(_mm_shufflelo_epi16(four, _MM_SHUFFLE(3, 1, 2, 0)),
                                       _MM_SHUFFLE(3, 1, 2, 0));
            four = _mm_shuffle_epi32(four, _MM_SHUFFLE(3, 1, 2, 0));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(samples + column), four);
        }
    }
#endif
    WriteSampleRow<1>(values + column, width - column, luma, LumaSamples{samples + column});
}

// The columns 0..width-1 that the spans leave out.
void Complement(const std::vector<Span>& spans, int32_t width, std::vector<Span>& gaps) {
    gaps.clear();
    int32_t next = 0;
    for (const Span& span : spans) {
        if (span.first > next) {
            gaps.push_back(Span{next, span.first});
        }
        next = span.end;
    }
    if (next < width) {
        gaps.push_back(Span{next, width});
    }
}

int32_t Covered(const std::vector<Span>& spans) {
    int32_t count = 0;
    for (const Span& span : spans) {
        count += span.end - span.first;
    }
    return count;
}

void AddCoverage(const std::vector<Span>& spans, uint8_t* coverage) {
    for (const Span& span : spans) {
        for (int32_t row = span.first; row < span.end; ++row) {
            ++coverage[row];
        }
    }
}

void Zero(fftw_complex& value) {
    value[0] = 0.0;
    value[1] = 0.0;
}

void Scale(fftw_complex& value, double weight) {
    if (weight == 0.0) {
        Zero(value);
    } else {
        value[0] *= weight;
        value[1] *= weight;
    }
}

}  // namespace

std::size_t FilterInstance::WorkBytes() const {
    std::size_t bytes = spectrum_.Bytes() + patterns_.Bytes();
    for (const Scratch& scratch : scratch_) {
        const std::size_t spans = scratch.spans.capacity() + scratch.otherSpans.capacity() +
                                  scratch.conjugateSpans.capacity();
        bytes += scratch.coverage.capacity() + spans * sizeof(Span) +
                 std::size_t(scratch.mirroredLength) * sizeof(fftw_complex) +
                 (scratch.readRow.capacity() + scratch.writeRow.capacity()) * sizeof(YcPixel) +
                 scratch.lumaRow.capacity() * sizeof(int16_t);
    }
    return bytes + staged_.capacity() * sizeof(YcPixel);
}

const std::vector<RemovedPeak>& FilterInstance::RemovedPeaks() const { return removed_; }

// Nothing to remove: the exact result is the luma itself.
void FilterInstance::CopyLuma(const HostRows& frame, bool keepColour, int32_t threads) {
    ParallelFor(BlockCount(frame.height, kBlockRows), threads, [&](int32_t block, int32_t slot) {
        Scratch& scratch = scratch_[slot];
        const Rows rows = BlockRows(block, frame.height);
        for (int32_t row = rows.first; row < rows.end; ++row) {
            const YcPixel* source = frame.source.Read(row, scratch.readRow.data());
            YcPixel* target = frame.sink.Target(row, scratch.writeRow.data()).data();
            for (int32_t column = 0; column < frame.width; ++column) {
                WritePixel(target, keepColour ? source : nullptr, column, source[column].luma);
            }
            frame.sink.Store(row, target);
        }
    });
}

void FilterInstance::Release() {
    spectrum_.Release();
    patterns_.Release();
    scratch_.clear();
    staged_ = {};
}

FrameStatus FilterInstance::Filter(const FrameView& frame, const AdapterSettings& settings) {
    const FrameThreads threads(frame.width, frame.height, use_ == ThreadUse::kWorkers);
    return Filter(frame, settings, threads.threads());
}

FrameStatus FilterInstance::Filter(const FrameView& frame, const AdapterSettings& settings,
                                   int32_t threads) {
    // What the module refuses, the instance refuses.
    if (const FrameStatus status = GeometryStatus(frame); status != FrameStatus::kFiltered) {
        return status;
    }
    HostPixelRows rows(frame);
    return FilterRows(HostRows{rows, rows, &frame, frame.width, frame.height}, settings, threads);
}

FrameStatus FilterInstance::Filter(const RowSource& source, RowSink& sink,
                                   const AdapterSettings& settings) {
    const FrameThreads threads(source.width(), source.height(), use_ == ThreadUse::kWorkers);
    return Filter(source, sink, settings, threads.threads());
}

FrameStatus FilterInstance::Filter(const RowSource& source, RowSink& sink,
                                   const AdapterSettings& settings, int32_t threads) {
    const int32_t width = source.width();
    const int32_t height = source.height();
    if (const FrameStatus status = GeometryStatus(width, height, width);
        status != FrameStatus::kFiltered) {
        return status;
    }
    const HostRows frame{source, sink, nullptr, width, height};
    const FilterMode mode = settings.mode;
    const bool needsPixels = mode.spectrum ? settings.view : settings.chroma && mode.keepColour;
    return needsPixels ? FilterStaged(frame, settings, threads)
                       : FilterRows(frame, settings, threads);
}

FrameStatus FilterInstance::FilterStaged(const HostRows& frame, const AdapterSettings& settings,
                                         int32_t threads) {
    const std::size_t pixels = std::size_t(frame.width) * std::size_t(frame.height);
    try {
        staged_.resize(2 * pixels);
    } catch (const std::bad_alloc&) {
        return FrameStatus::kRefused;
    }
    const FrameView staged{staged_.data(), staged_.data() + pixels, frame.width, frame.height,
                           frame.width};
    threads = use_ == ThreadUse::kWorkers ? std::max(1, threads) : 1;
    const int32_t blocks = BlockCount(frame.height, kBlockRows);
    ParallelFor(blocks, threads, [&](int32_t block, int32_t) {
        const Rows rows = BlockRows(block, frame.height);
        for (int32_t row = rows.first; row < rows.end; ++row) {
            YcPixel* into = staged_.data() + std::ptrdiff_t{row} * frame.width;
            const YcPixel* read = frame.source.Read(row, into);
            if (read != into) {
                std::memcpy(into, read, std::size_t(frame.width) * sizeof(YcPixel));
            }
        }
    });
    const FrameStatus status = Filter(staged, settings, threads);
    if (status == FrameStatus::kFiltered) {
        ParallelFor(blocks, threads, [&](int32_t block, int32_t) {
            const Rows rows = BlockRows(block, frame.height);
            for (int32_t row = rows.first; row < rows.end; ++row) {
                frame.sink.Store(row, staged.TargetRow(row));
            }
        });
    }
    return status;
}

FrameStatus FilterInstance::FilterRows(const HostRows& frame, const AdapterSettings& settings,
                                       int32_t threads) {
    threads = use_ == ThreadUse::kWorkers ? std::max(1, threads) : 1;
    const FilterMode mode = settings.mode;
    removed_.clear();
    try {
        const std::vector<BandRect> rects = BandRects(settings, frame.width, frame.height);
        const BandSet bands(rects, settings.mirror, frame.width, frame.height);
        const PlaneWork work(settings, mode, bands);
        PrepareScratch(bands, threads, frame.width, frame.height, frame.direct == nullptr);
        if (!mode.spectrum && !work.spectral && work.removesNothing) {
            CopyLuma(frame, mode.keepColour, threads);
            return FrameStatus::kFiltered;
        }
        if (!spectrum_.Prepare(frame.width, frame.height) ||
            (work.spectral && !patterns_.Prepare(frame.width, frame.height))) {
            Release();
            return FrameStatus::kRefused;
        }
        if (mode.spectrum) {
            const bool measured = settings.automatic || settings.descreen;
            LoadRows(frame, Plane::kLuma, 1.0, threads, measured);
            if (measured) {
                // The removed peaks show as removed.
                MeasurePatterns(threads);
                FindGains(frame, settings, BandSet(), 1.0);
                ApplyGains(threads);
            }
            if (settings.view) {
                PaintView(*frame.direct, settings, rects, threads, measured);
            } else {
                PaintSpectrum(frame, bands, mode, threads, measured);
            }
            return FrameStatus::kFiltered;
        }
        FilterPlane(frame, Plane::kLuma, settings, work, bands, threads);
        if (settings.chroma && mode.keepColour) {
            FilterPlane(frame, Plane::kChroma1, settings, work, bands, threads);
            FilterPlane(frame, Plane::kChroma2, settings, work, bands, threads);
        }
        return FrameStatus::kFiltered;
    } catch (const std::bad_alloc&) {
        Release();
        return FrameStatus::kRefused;
    }
}

void FilterInstance::ForwardColumns(int32_t threads, bool measure) {
    // The magnitudes are taken while the block's columns are in the cache.
    ParallelFor(spectrum_.ColumnBlocks(), threads, [&](int32_t block, int32_t) {
        spectrum_.ForwardColumns(block);
        if (measure) {
            patterns_.MeasureColumns(spectrum_, block);
        }
    });
}

void FilterInstance::MeasurePatterns(int32_t threads) {
    patterns_.StartMeasure();
    ForwardColumns(threads, true);
}

void FilterInstance::FindGains(const HostRows& frame, const AdapterSettings& settings,
                               const BandSet& bands, double scale) {
    if (!bands.Empty()) {
        patterns_.SoftenBands(spectrum_, bands);
    }
    if (settings.automatic || settings.descreen) {
        // Peaks below a millionth of a luma step count as nothing, so that
        // a synthetic frame's rounding noise is no pattern.
        const double floor = 1e-6 * double(frame.width) * double(frame.height) * scale;
        if (settings.descreen) {
            patterns_.Descreen(spectrum_, settings.descreenShape, settings.thresholdDb, floor,
                               settings.automatic);
        } else {
            patterns_.RemovePeaks(spectrum_, settings.thresholdDb, floor);
        }
        // Each plane filtered adds the peaks taken out of it.
        removed_.insert(removed_.end(), patterns_.Removed().begin(), patterns_.Removed().end());
    }
}

void FilterInstance::ApplyGains(int32_t threads) {
    const float* gains = patterns_.Gains();
    const int32_t columns = spectrum_.columns();
    ParallelFor(BlockCount(spectrum_.height(), kBlockRows), threads, [&](int32_t block, int32_t) {
        const Rows rows = BlockRows(block, spectrum_.height());
        for (int32_t row = rows.first; row < rows.end; ++row) {
            fftw_complex* values = spectrum_.Row(row);
            const float* rowGains = gains + std::ptrdiff_t{row} * columns;
            for (int32_t column = 0; column < columns; ++column) {
                Scale(values[column], rowGains[column]);
            }
        }
    });
}

// Everything the passes on the worker threads use is allocated here, so
// that nothing there can throw.
void FilterInstance::PrepareScratch(const BandSet& bands, int32_t threads, int32_t width,
                                    int32_t height, bool rowScratch) {
    if (scratch_.size() < std::size_t(threads)) {
        scratch_.resize(threads);
    }
    for (int32_t slot = 0; slot < threads; ++slot) {
        Scratch& scratch = scratch_[slot];
        for (std::vector<Span>* spans :
             {&scratch.spans, &scratch.otherSpans, &scratch.conjugateSpans}) {
            spans->reserve(bands.MostSpans());
        }
        scratch.coverage.resize(std::size_t(height) * kBlockColumns);
        if (scratch.mirroredLength != width) {
            scratch.mirrored.reset(new fftw_complex[width]);
            scratch.mirroredLength = width;
        }
        const std::size_t rowPixels = rowScratch ? std::size_t(width) : 0;
        scratch.readRow.resize(rowPixels);
        scratch.writeRow.resize(rowPixels);
        scratch.lumaRow.resize(rowPixels);
    }
}

FilterInstance::PlaneWork::PlaneWork(const AdapterSettings& settings, FilterMode mode,
                                     const BandSet& bands)
    // Soft bands matter only where LowPass removes them.
    : soft(settings.soft && mode.band == BandUse::kRemove && !bands.Empty()),
      spectral(settings.automatic || settings.descreen || soft),
      removesNothing(mode.band == BandUse::kNone ||
                     (mode.band == BandUse::kRemove && bands.Empty())),
      mode(mode) {}

void FilterInstance::FilterPlane(const HostRows& frame, Plane plane,
                                 const AdapterSettings& settings, const PlaneWork& work,
                                 const BandSet& bands, int32_t threads) {
    const FilterMode mode = work.mode;
    // Where the sink can hold the colour between the passes, each row's
    // colour is mapped once, in the load pass.
    const bool keptColour = plane == Plane::kLuma && mode.keepColour && frame.sink.StoresColour() &&
                            frame.sink.KeepsColourOf(frame.source);
    // Loaded H times over: columns the mask leaves whole then need no
    // column transforms, and the transformed ones take 1 / H in their
    // weights (see FilterColumns).
    LoadRows(frame, plane, frame.height, threads, work.spectral, keptColour);
    if (!work.spectral) {
        FilterColumns(bands, mode.band, threads);
    } else {
        MeasurePatterns(threads);
        FindGains(frame, settings, work.soft ? bands : BandSet(), frame.height);
        if (!patterns_.AnyGain() && (work.soft || work.removesNothing)) {
            // Nothing to take out of this plane: the luma's pass copies
            // the pixels, and a colour plane stays as that pass left it.
            if (plane == Plane::kLuma) {
                CopyLuma(frame, mode.keepColour, threads);
            }
            return;
        }
        // Soft bands are in the gains; hard ones in the mask.
        FilterColumns(bands, work.soft ? BandUse::kNone : mode.band, threads, patterns_.Gains(),
                      true, patterns_.SilentFrom());
    }
    // The colour samples are signed around 0: HighPass keeps their band
    // as it is, without the luma's stretch to 0..4096.
    const bool stretch = plane == Plane::kLuma && mode.band == BandUse::kKeepOnly;
    InverseAndWrite(frame, plane, stretch, mode.keepColour, keptColour, threads);
}

void FilterInstance::LoadRows(const HostRows& frame, Plane plane, double scale, int32_t threads,
                              bool noteEdges, bool keptColour) {
    int16_t YcPixel::*const samples = PlaneSamples(plane);
    ParallelFor(spectrum_.RowBlocks(), threads, [&](int32_t block, int32_t slot) {
        Scratch& scratch = scratch_[slot];
        const Rows rows = BlockRows(block, frame.height);
        for (int32_t row = rows.first; row < rows.end; ++row) {
            double* values = spectrum_.RealRow(row);
            if (keptColour) {
                frame.sink.LoadKeepingColour(row, scale, values);
            } else if (plane == Plane::kLuma) {
                frame.source.ReadLuma(row, scale, values, scratch.readRow.data());
            } else {
                const YcPixel* pixels = frame.source.Read(row, scratch.readRow.data());
                for (int32_t column = 0; column < frame.width; ++column) {
                    values[column] = pixels[column].*samples * scale;
                }
            }
            if (noteEdges) {
                patterns_.NoteRow(row, values);
            }
        }
        spectrum_.ForwardRows(block);
    });
}

// The symmetrised mask's weights, S / H, by how many of a coefficient and
// its conjugate lie in the bands (0, 1 or 2).
FilterInstance::MaskWeights::MaskWeights(BandUse use, int32_t height) : whole(1.0 / height) {
    const double half = 0.5 / height;
    const double removing[3] = {whole, half, 0.0};
    const double keeping[3] = {0.0, half, whole};
    const double untouched[3] = {whole, whole, whole};
    const double* chosen = use == BandUse::kRemove     ? removing
                           : use == BandUse::kKeepOnly ? keeping
                                                       : untouched;
    std::copy(chosen, chosen + 3, byCoverage);
}

// The symmetrised mask, column by column of the half spectrum: S(r, c) =
// (M(r, c) + M(-r, -c)) / 2 counts how many of the coefficient and its
// conjugate lie in the bands. Per column of the block: the weight of the
// whole column, or -1 where the coverage row by row (left in the scratch)
// decides. Returns whether a column has weights that vary down it.
bool FilterInstance::BlockWeights(const BandSet& bands, const MaskWeights& weights, int32_t block,
                                  Scratch& scratch, double (&uniform)[kBlockColumns]) const {
    const int32_t width = spectrum_.width();
    const int32_t height = spectrum_.height();
    const int32_t columns = spectrum_.columns();
    bool varies = false;
    for (int32_t k = 0; k < kBlockColumns; ++k) {
        const int32_t column = block * kBlockColumns + k;
        uniform[k] = weights.whole;
        if (column >= columns) {
            continue;  // padding: zero, and never read
        }
        bands.ColumnSpans(column, scratch.spans);
        bands.ColumnSpans((width - column) % width, scratch.otherSpans);
        MirrorSpans(scratch.otherSpans, height, scratch.conjugateSpans);
        const int32_t inside = Covered(scratch.spans);
        const int32_t conjugateInside = Covered(scratch.conjugateSpans);
        if (inside == 0 && conjugateInside == 0) {
            uniform[k] = weights.byCoverage[0];
        } else if (inside == height && conjugateInside == height) {
            uniform[k] = weights.byCoverage[2];
        } else {
            uniform[k] = -1.0;
            uint8_t* coverage = scratch.coverage.data() + std::size_t(k) * height;
            std::fill(coverage, coverage + height, uint8_t{0});
            AddCoverage(scratch.spans, coverage);
            AddCoverage(scratch.conjugateSpans, coverage);
            varies = true;
        }
    }
    return varies;
}

// A column that S leaves whole (S = 1 all the way down) keeps the row
// transforms' values, which were loaded H times over, exactly as the
// column transforms' round trip would give them; a column S clears is
// zeroed; the others go through the column transforms with weights S / H.
void FilterInstance::FilterColumns(const BandSet& bands, BandUse use, int32_t threads,
                                   const float* gains, bool transformed, int32_t silentFrom) {
    const int32_t height = spectrum_.height();
    const int32_t columns = spectrum_.columns();
    const int32_t stride = spectrum_.stride();
    const MaskWeights weights(use, height);

    ParallelFor(spectrum_.ColumnBlocks(), threads, [&](int32_t block, int32_t slot) {
        Scratch& scratch = scratch_[slot];
        fftw_complex* first = spectrum_.Column(block * kBlockColumns);
        const auto zeroColumn = [&](int32_t k) {
            for (int32_t row = 0; row < height; ++row) {
                Zero(first[std::ptrdiff_t{row} * stride + k]);
            }
        };
        if (transformed && block * kBlockColumns >= silentFrom) {
            // Every gain of the block is 0: its inverse would be zeros.
            for (int32_t k = 0; k < kBlockColumns; ++k) {
                zeroColumn(k);
            }
            return;
        }
        double uniform[kBlockColumns];
        const bool varies = BlockWeights(bands, weights, block, scratch, uniform);
        if (!varies && !transformed) {
            for (int32_t k = 0; k < kBlockColumns; ++k) {
                if (uniform[k] == 0.0) {
                    zeroColumn(k);
                }
            }
            return;
        }
        if (!transformed) {
            spectrum_.ForwardColumns(block);
        }
        for (int32_t row = 0; row < height; ++row) {
            fftw_complex* values = first + std::ptrdiff_t{row} * stride;
            for (int32_t k = 0; k < kBlockColumns; ++k) {
                double weight =
                    uniform[k] >= 0.0
                        ? uniform[k]
                        : weights.byCoverage[scratch.coverage[std::size_t(k) * height + row]];
                const int32_t column = block * kBlockColumns + k;
                if (gains != nullptr && column < columns) {
                    weight *= gains[std::ptrdiff_t{row} * columns + column];
                }
                Scale(values[k], weight);
            }
        }
        spectrum_.InverseColumns(block);
    });
}

void FilterInstance::InverseAndWrite(const HostRows& frame, Plane plane, bool stretch,
                                     bool keepColour, bool keptColour, int32_t threads) {
    // N fits in int32: the pixel limit is far below 2^31.
    const double pixelCount = static_cast<int32_t>(frame.width * frame.height);
    // The colour planes write their samples alone into the host pixels
    // that the luma's pass wrote.
    const bool readColour = keepColour && frame.sink.StoresColour();
    auto write = [&](int32_t block, int32_t slot, LumaScale luma) {
        Scratch& scratch = scratch_[slot];
        const Rows rows = BlockRows(block, frame.height);
        for (int32_t row = rows.first; row < rows.end; ++row) {
            if (keptColour) {
                int16_t* samples = scratch.lumaRow.data();
                WriteLumaSamples(spectrum_.RealRow(row), frame.width, luma, samples);
                frame.sink.StoreWithKeptColour(row, samples);
            } else if (plane == Plane::kLuma) {
                const YcPixel* source =
                    readColour ? frame.source.Read(row, scratch.readRow.data()) : nullptr;
                YcPixel* target = frame.sink.Target(row, scratch.writeRow.data()).data();
                WriteSampleRow<1>(spectrum_.RealRow(row), frame.width, luma,
                                  LumaWriter{source, target});
                frame.sink.Store(row, target);
            } else {
                const ColourWriter writer{PlaneSamples(plane), frame.direct->TargetRow(row)};
                WriteSampleRow<1>(spectrum_.RealRow(row), frame.width, luma, writer);
            }
        }
    };
    const int32_t blocks = spectrum_.RowBlocks();
    if (!stretch) {
        ParallelFor(blocks, threads, [&](int32_t block, int32_t slot) {
            spectrum_.InverseRows(block);
            write(block, slot, LumaScale{0.0, pixelCount});
        });
        return;
    }
    std::vector<Extremes> extremes(blocks, StretchStart(pixelCount));
    ParallelFor(blocks, threads, [&](int32_t block, int32_t) {
        spectrum_.InverseRows(block);
        const Rows rows = BlockRows(block, frame.height);
        for (int32_t row = rows.first; row < rows.end; ++row) {
            extremes[block] =
                WidenExtremes<1>(spectrum_.RealRow(row), std::size_t(frame.width), extremes[block]);
        }
    });
    Extremes all = StretchStart(pixelCount);
    for (const Extremes& part : extremes) {
        all = MergeExtremes(all, part);
    }
    const LumaScale stretched = StretchScale(all);
    ParallelFor(blocks, threads,
                [&](int32_t block, int32_t slot) { write(block, slot, stretched); });
}

// The module's display from the half spectrum: column c > W/2 of row r
// shows the magnitude of its conjugate, row (H - r) mod H, column W - c.
void FilterInstance::PaintSpectrum(const HostRows& frame, const BandSet& bands, FilterMode mode,
                                   int32_t threads, bool transformed) {
    const int32_t width = frame.width;
    const int32_t height = frame.height;
    const int32_t columns = spectrum_.columns();
    if (!transformed) {
        ForwardColumns(threads);
    }

    // The peak of the top-left quarter (ln is monotonic: ln of the largest).
    const int32_t quarterRows = height / 2;
    std::vector<double> largest(BlockCount(quarterRows, kBlockRows), 1.0);
    ParallelFor(int32_t(largest.size()), threads, [&](int32_t block, int32_t) {
        const Rows rows = BlockRows(block, quarterRows);
        for (int32_t row = rows.first; row < rows.end; ++row) {
            largest[block] = LargestPowerPlusOne(spectrum_.Row(row), width / 2, largest[block]);
        }
    });
    double top = 1.0;
    for (const double part : largest) {
        if (part > top) {
            top = part;
        }
    }
    const double peak = Log(top);

    const bool onlyBand = mode.band == BandUse::kKeepOnly;
    const bool blankBand = mode.band == BandUse::kRemove;
    ParallelFor(BlockCount(height, kBlockRows), threads, [&](int32_t block, int32_t slot) {
        Scratch& scratch = scratch_[slot];
        const Rows rows = BlockRows(block, height);
        for (int32_t row = rows.first; row < rows.end; ++row) {
            const std::span<YcPixel> target = frame.sink.Target(row, scratch.writeRow.data());
            YcPixel* pixels = target.data();
            const auto length = static_cast<int32_t>(target.size());
            // A zero peak makes every painted value 0/0 or x/0, which the
            // sample conversion turns into 0: the cleared row shows that.
            if (peak == 0.0) {
                ClearPixels(pixels, 0, length);
                frame.sink.Store(row, pixels);
                continue;
            }
            std::vector<Span>& painted = blankBand ? scratch.otherSpans : scratch.spans;
            if (onlyBand || blankBand) {
                bands.RowSpans(row, scratch.spans);
                if (blankBand) {
                    Complement(scratch.spans, width, painted);
                }
            } else {
                painted.assign(1, Span{0, width});
            }
            const fftw_complex* direct = spectrum_.Row(row);
            const fftw_complex* conjugate = spectrum_.Row((height - row) % height);
            PaintSpectrumSpans(pixels, length, painted, [&](int32_t first, int32_t end) {
                const int32_t split = std::clamp(columns, first, end);
                PaintSpectrumRow(direct, pixels, first, split, peak);
                for (int32_t column = split; column < end; ++column) {
                    std::memcpy(scratch.mirrored[column], conjugate[width - column],
                                sizeof(fftw_complex));
                }
                PaintSpectrumRow(scratch.mirrored.get(), pixels, split, end, peak);
            });
            frame.sink.Store(row, pixels);
        }
    });
}

// The readable view of the same spectrum (filter/spectrum_view.h).
void FilterInstance::PaintView(const FrameView& frame, const AdapterSettings& settings,
                               std::span<const BandRect> bands, int32_t threads, bool transformed) {
    if (!transformed) {
        ForwardColumns(threads);
    }
    const ViewMarks marks{bands, settings.mirror, settings.mode.band != BandUse::kNone, removed_};
    PaintSpectrumView(
        HalfSpectrumRows{spectrum_.Row(0), spectrum_.stride(), frame.width, frame.height}, frame,
        marks, threads);
}

}  // namespace filter
