// SPDX-License-Identifier: GPL-2.0-or-later
#include "filter/pattern_removal.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <mutex>
#include <numbers>
#include <optional>

#include "filter/peak_rules.h"
#include "filter/peak_shape.h"
#include "filter/planner_lock.h"
#include "filter/simd.h"
#include "filter/workers.h"

namespace filter {
namespace {

// The prefilter's tiles of the half spectrum. Only bins standing above
// this share of the threshold over the least tile mean around them get
// the ring's median: the mean of a tile is near the median of a smooth
// background, and the share leaves room for one that falls steeply.
constexpr int32_t kTile = 8;
constexpr double kPrefilterShare = 0.5;

int64_t Wrap(int64_t index, int64_t size) {
    const int64_t rest = index % size;
    return rest < 0 ? rest + size : rest;
}

double WrapFraction(double value, int32_t size) {
    const double rest = std::fmod(value, double(size));
    return rest < 0 ? rest + size : rest;
}

// What a coefficient of this magnitude keeps where the picture's own
// stand at `background`: the picture's expected share of it, (b / m)^2.
// A coefficient the pattern dominates goes nearly to nothing, one near the
// background keeps nearly all; plain b / m would leave every coefficient
// at the background in the pattern's phase, which adds up over a leaking
// pattern's region to a tenth of it.
double PictureShare(double magnitude, double background) {
    if (magnitude <= background) {
        return 1.0;
    }
    const double ratio = background / magnitude;
    return ratio * ratio;
}

// How far the leakage of a pattern between bins is followed, in bins, and
// how far above the background it must stand there to be taken.
constexpr int64_t kLeakReach = 64;
constexpr double kLeakAboveBackground = 0.5;
// A local maximum within this factor of the leakage a stronger peak puts
// on its bin is that leakage, bumped up by the picture.
constexpr double kLeakBump = 4.0;
constexpr int64_t kAxisNear = 12;
constexpr int64_t kAxisFar = 32;

// The magnitude of a sinusoid's leakage m bins from its peak's bin, the
// frequency lying `offset` bins from that bin, over the peak's own:
// |sinc(m - offset)| / |sinc(offset)|.
double LeakShare(int64_t m, double offset) {
    if (offset == 0) {
        return m == 0 ? 1.0 : 0.0;
    }
    const auto sinc = [](double u) {
        return u == 0 ? 1.0 : std::sin(std::numbers::pi * u) / (std::numbers::pi * u);
    };
    return std::abs(sinc(double(m) - offset)) / std::abs(sinc(offset));
}

// 0 at the threshold, 1 from kFullRemovalDb above, smooth in between.
double Share(double strengthDb, double thresholdDb) {
    const double t = std::clamp((strengthDb - thresholdDb) / kFullRemovalDb, 0.0, 1.0);
    return t * t * (3.0 - 2.0 * t);
}

void Destroy(fftw_plan& plan) {
    if (plan != nullptr) {
        fftw_destroy_plan(plan);
        plan = nullptr;
    }
}

}  // namespace

bool PatternRemoval::Prepare(int32_t width, int32_t height) {
    if (columnJumpPlan_ != nullptr && width == width_ && height == height_) {
        return true;
    }
    Release();
    width_ = width;
    height_ = height;
    columns_ = width / 2 + 1;
    const std::size_t bins = std::size_t(height) * std::size_t(columns_);
    magnitudes_.assign(bins, 0.0f);
    gains_.assign(bins, 1.0f);
    marks_.assign(bins, 0);
    firstRow_.assign(std::size_t(width), 0.0);
    lastRow_.assign(std::size_t(width), 0.0);
    columnJumps_ = static_cast<double*>(fftw_malloc(sizeof(double) * std::size_t(width)));
    rowJumps_ = static_cast<double*>(fftw_malloc(sizeof(double) * std::size_t(height)));
    columnJumpSpectrum_ =
        static_cast<fftw_complex*>(fftw_malloc(sizeof(fftw_complex) * std::size_t(columns_)));
    rowJumpSpectrum_ =
        static_cast<fftw_complex*>(fftw_malloc(sizeof(fftw_complex) * std::size_t(height / 2 + 1)));
    if (columnJumps_ == nullptr || rowJumps_ == nullptr || columnJumpSpectrum_ == nullptr ||
        rowJumpSpectrum_ == nullptr) {
        Release();
        return false;
    }
    {
        const std::lock_guard lock(PlannerMutex());
        columnJumpPlan_ =
            fftw_plan_dft_r2c_1d(width, columnJumps_, columnJumpSpectrum_, FFTW_ESTIMATE);
        rowJumpPlan_ = fftw_plan_dft_r2c_1d(height, rowJumps_, rowJumpSpectrum_, FFTW_ESTIMATE);
    }
    if (columnJumpPlan_ == nullptr || rowJumpPlan_ == nullptr) {
        Release();
        return false;
    }
    for (int32_t x = 0; x < columns_; ++x) {
        const double angle = 2.0 * std::numbers::pi * x / width;
        columnCosines_.push_back(std::cos(angle));
        columnSines_.push_back(std::sin(angle));
    }
    for (int32_t y = 0; y < height; ++y) {
        const double angle = 2.0 * std::numbers::pi * y / height;
        rowCosines_.push_back(std::cos(angle));
        rowSines_.push_back(std::sin(angle));
    }
    return true;
}

void PatternRemoval::Release() {
    if (columnJumpPlan_ != nullptr || rowJumpPlan_ != nullptr) {
        const std::lock_guard lock(PlannerMutex());
        Destroy(columnJumpPlan_);
        Destroy(rowJumpPlan_);
    }
    for (void* buffer :
         {static_cast<void*>(columnJumps_), static_cast<void*>(rowJumps_),
          static_cast<void*>(columnJumpSpectrum_), static_cast<void*>(rowJumpSpectrum_)}) {
        fftw_free(buffer);
    }
    columnJumps_ = rowJumps_ = nullptr;
    columnJumpSpectrum_ = rowJumpSpectrum_ = nullptr;
    for (std::vector<double>* table : {&columnCosines_, &columnSines_, &rowCosines_, &rowSines_}) {
        table->clear();
        table->shrink_to_fit();
    }
    magnitudes_ = {};
    gains_ = {};
    marks_ = {};
    touched_ = {};
    firstRow_ = {};
    lastRow_ = {};
    tileMeans_ = {};
    tileFloors_ = {};
    jumpTables_ = {};
    candidates_ = {};
    removed_ = {};
    width_ = height_ = columns_ = 0;
}

std::size_t PatternRemoval::Bytes() const {
    return (magnitudes_.capacity() + gains_.capacity() + tileMeans_.capacity() +
            tileFloors_.capacity() + jumpTables_.capacity()) *
               sizeof(float) +
           marks_.capacity() + touched_.capacity() * sizeof(uint32_t) +
           candidates_.capacity() * sizeof(Candidate) +
           (std::size_t(width_) + std::size_t(height_)) * sizeof(double) * 3;
}

float PatternRemoval::At(int64_t x, int64_t y) const { return magnitudes_[HalfIndex(x, y)]; }

std::size_t PatternRemoval::HalfIndex(int64_t x, int64_t y) const {
    int64_t column = Wrap(x, width_);
    int64_t row = Wrap(y, height_);
    if (column >= columns_) {
        // A real plane's spectrum is conjugate-symmetric.
        column = width_ - column;
        row = Wrap(-row, height_);
    }
    return std::size_t(row) * std::size_t(columns_) + std::size_t(column);
}

// The smooth component that carries the borders' jumps (see the peak
// finder) has the spectrum V / (2 cos(2 pi kx / W) + 2 cos(2 pi ky / H) - 4),
// V(ky, kx) = A(kx) (1 - e^(2 pi i ky / H)) + B(ky) (1 - e^(2 pi i kx / W)),
// A and B the transforms of the column and row jumps.
void PatternRemoval::NoteRow(int32_t row, const double* samples) {
    rowJumps_[row] = samples[width_ - 1] - samples[0];
    if (row == 0) {
        std::copy(samples, samples + width_, firstRow_.begin());
    }
    if (row == height_ - 1) {
        std::copy(samples, samples + width_, lastRow_.begin());
    }
}

void PatternRemoval::StartMeasure() {
    for (int32_t column = 0; column < width_; ++column) {
        columnJumps_[column] = lastRow_[column] - firstRow_[column];
    }
    for (const uint32_t index : touched_) {
        gains_[index] = 1.0f;
    }
    touched_.clear();
    removed_.clear();
    silentFrom_ = INT32_MAX;
    fftw_execute(columnJumpPlan_);
    fftw_execute(rowJumpPlan_);
    // The column jumps' transform and the turns, in single precision, one
    // table after the other.
    jumpTables_.resize(4 * std::size_t(columns_));
    for (int32_t column = 0; column < columns_; ++column) {
        jumpTables_[column] = float(columnJumpSpectrum_[column][0]);
        jumpTables_[columns_ + column] = float(columnJumpSpectrum_[column][1]);
        jumpTables_[2 * columns_ + column] = float(columnCosines_[column]);
        jumpTables_[3 * columns_ + column] = float(columnSines_[column]);
    }
    tileMeans_.assign(
        std::size_t(BlockCount(columns_, kTile)) * std::size_t(BlockCount(height_, kTile)), 0.0f);
}

void PatternRemoval::MeasureColumns(const HalfSpectrum& spectrum, int32_t block) {
    static_assert(kTile == HalfSpectrum::kBlockColumns);
    const int32_t first = block * kTile;
    const int32_t end = std::min(columns_, first + kTile);
    if (first >= end) {
        return;  // padding
    }
    const int32_t tileColumns = BlockCount(columns_, kTile);
    double tileSum = 0;
    for (int32_t row = 0; row < height_; ++row) {
        // In real arithmetic: std::complex's operators check for
        // infinities on every product.
        const bool kept = row <= height_ / 2;
        const fftw_complex& rowValue = rowJumpSpectrum_[kept ? row : height_ - row];
        const double rowJumpRe = rowValue[0];
        const double rowJumpIm = kept ? rowValue[1] : -rowValue[1];
        const double rowCos = rowCosines_[row];
        const double rowSin = rowSines_[row];
        const fftw_complex* values = spectrum.Row(row);
        float* magnitudes = magnitudes_.data() + std::size_t(row) * std::size_t(columns_);
        // In single precision: the magnitudes only pick and rank peaks.
        const float rowWeight = 1.0f - float(rowCos);
        const float rowSine = float(rowSin);
        const float rowJumpReal = float(rowJumpRe);
        const float rowJumpImag = float(rowJumpIm);
        const float rowTerm = 2.0f * float(rowCos) - 4.0f;
        const float* jumpRes = jumpTables_.data();
        const float* jumpIms = jumpRes + columns_;
        const float* coses = jumpIms + columns_;
        const float* sines = coses + columns_;
        int32_t column = first;
#if FFT_FILTER_SSE2
        // Four columns at a time, the same operations in the same order.
        const __m128 one = _mm_set1_ps(1.0f);
        const __m128 two = _mm_set1_ps(2.0f);
        const __m128 rowWeights = _mm_set1_ps(rowWeight);
        const __m128 rowSines = _mm_set1_ps(rowSine);
        const __m128 rowJumpReals = _mm_set1_ps(rowJumpReal);
        const __m128 rowJumpImags = _mm_set1_ps(rowJumpImag);
        const __m128 rowTerms = _mm_set1_ps(rowTerm);
        for (; column + 4 <= end && (row != 0 || column != 0); column += 4) {
            const __m128 ab = _mm_movelh_ps(_mm_cvtpd_ps(_mm_loadu_pd(values[column])),
                                            _mm_cvtpd_ps(_mm_loadu_pd(values[column + 1])));
            const __m128 cd = _mm_movelh_ps(_mm_cvtpd_ps(_mm_loadu_pd(values[column + 2])),
                                            _mm_cvtpd_ps(_mm_loadu_pd(values[column + 3])));
            const __m128 frameRe = _mm_shuffle_ps(ab, cd, _MM_SHUFFLE(2, 0, 2, 0));
            const __m128 frameIm = _mm_shuffle_ps(ab, cd, _MM_SHUFFLE(3, 1, 3, 1));
            const __m128 jumpRe = _mm_loadu_ps(jumpRes + column);
            const __m128 jumpIm = _mm_loadu_ps(jumpIms + column);
            const __m128 columnCos = _mm_loadu_ps(coses + column);
            const __m128 columnSin = _mm_loadu_ps(sines + column);
            const __m128 columnWeight = _mm_sub_ps(one, columnCos);
            const __m128 borderRe = _mm_add_ps(
                _mm_add_ps(_mm_add_ps(_mm_mul_ps(jumpRe, rowWeights), _mm_mul_ps(jumpIm, rowSines)),
                           _mm_mul_ps(rowJumpReals, columnWeight)),
                _mm_mul_ps(rowJumpImags, columnSin));
            const __m128 borderIm = _mm_sub_ps(
                _mm_add_ps(_mm_sub_ps(_mm_mul_ps(jumpIm, rowWeights), _mm_mul_ps(jumpRe, rowSines)),
                           _mm_mul_ps(rowJumpImags, columnWeight)),
                _mm_mul_ps(rowJumpReals, columnSin));
            const __m128 eigenvalue = _mm_add_ps(_mm_mul_ps(two, columnCos), rowTerms);
            const __m128 inverse = _mm_div_ps(one, eigenvalue);
            const __m128 periodicRe = _mm_sub_ps(frameRe, _mm_mul_ps(borderRe, inverse));
            const __m128 periodicIm = _mm_sub_ps(frameIm, _mm_mul_ps(borderIm, inverse));
            const __m128 framePower =
                _mm_add_ps(_mm_mul_ps(frameRe, frameRe), _mm_mul_ps(frameIm, frameIm));
            const __m128 periodicPower =
                _mm_add_ps(_mm_mul_ps(periodicRe, periodicRe), _mm_mul_ps(periodicIm, periodicIm));
            const __m128 magnitude = _mm_sqrt_ps(_mm_min_ps(periodicPower, framePower));
            _mm_storeu_ps(magnitudes + column, magnitude);
            for (int32_t k = 0; k < 4; ++k) {
                tileSum += magnitudes[column + k];
            }
        }
#endif
        for (; column < end; ++column) {
            const auto frameRe = float(values[column][0]);
            const auto frameIm = float(values[column][1]);
            const float columnWeight = 1.0f - coses[column];
            // A(kx) (1 - e^(i ty)) + B(ky) (1 - e^(i tx))
            const float borderRe = jumpRes[column] * rowWeight + jumpIms[column] * rowSine +
                                   rowJumpReal * columnWeight + rowJumpImag * sines[column];
            const float borderIm = jumpIms[column] * rowWeight - jumpRes[column] * rowSine +
                                   rowJumpImag * columnWeight - rowJumpReal * sines[column];
            const float eigenvalue = 2.0f * coses[column] + rowTerm;
            const float inverse = row == 0 && column == 0 ? 0.0f : 1.0f / eigenvalue;
            const float periodicRe = frameRe - borderRe * inverse;
            const float periodicIm = frameIm - borderIm * inverse;
            // As the finder takes it: a pattern of whole cycles jumps
            // across the borders too, and there the smooth component only
            // echoes it along the axes.
            magnitudes[column] =
                std::sqrt(std::min(periodicRe * periodicRe + periodicIm * periodicIm,
                                   frameRe * frameRe + frameIm * frameIm));
            tileSum += magnitudes[column];
        }
        if (row % kTile == kTile - 1 || row == height_ - 1) {
            const int32_t tileRows = row % kTile + 1;
            tileMeans_[std::size_t(row / kTile) * std::size_t(tileColumns) + std::size_t(block)] =
                float(tileSum / (double(end - first) * tileRows));
            tileSum = 0;
        }
    }
}

void PatternRemoval::LowerGain(std::size_t index, float gain) {
    if (gain >= gains_[index]) {
        return;
    }
    if (gains_[index] == 1.0f) {
        touched_.push_back(uint32_t(index));
    }
    gains_[index] = gain;
}

void PatternRemoval::LowerGainWithConjugate(int64_t x, int64_t y, float gain) {
    const int64_t column = Wrap(x, width_);
    const int64_t row = Wrap(y, height_);
    LowerGain(HalfIndex(column, row), gain);
    // Columns 0 and W / 2 hold both halves of a pair: the gains stay
    // symmetric there, as a real plane needs.
    const int64_t conjugateColumn = Wrap(-column, width_);
    if (column < columns_ && conjugateColumn < columns_) {
        LowerGain(HalfIndex(conjugateColumn, -row), gain);
    }
}

// Row 0 and column 0 carry the picture's own lines (and what is left of
// the borders' cross) far above the spectrum around them: a peak there
// must stand out of its line too. The line is taken from kAxisNear to
// kAxisFar bins away, beyond most of a pattern's own leakage.
double PatternRemoval::AxisBackground(int32_t x, int32_t y) {
    ring_.clear();
    const bool alongRow = y == 0;
    for (int64_t distance = kAxisNear; distance <= kAxisFar; ++distance) {
        for (const int64_t side : {-1, 1}) {
            ring_.push_back(alongRow ? At(x + side * distance, 0) : At(0, y + side * distance));
        }
    }
    return MedianOf(ring_);
}

bool PatternRemoval::HalfOfRingBelow(int32_t x, int32_t y, double limit) const {
    // The median is the (n / 2 + 1)-th smallest of the n values (see
    // MedianOf): it lies below the limit when that many do.
    constexpr int32_t kSide = 2 * kRingOuter + 1;
    constexpr int32_t kInner = 2 * kRingInner - 1;
    constexpr int32_t kCount = kSide * kSide - kInner * kInner;
    constexpr int32_t kNeeded = kCount / 2 + 1;
    const auto limitValue = float(limit);
    int32_t below = 0;
    int32_t seen = 0;
    for (int32_t dy = -kRingOuter; dy <= kRingOuter; ++dy) {
        const float* row = magnitudes_.data() + std::size_t(y + dy) * std::size_t(columns_) + x;
        const bool middle = dy > -kRingInner && dy < kRingInner;
        for (int32_t dx = -kRingOuter; dx <= kRingOuter; ++dx) {
            if (middle && dx > -kRingInner && dx < kRingInner) {
                continue;
            }
            below += row[dx] < limitValue ? 1 : 0;
            ++seen;
        }
        if (below + (kCount - seen) < kNeeded) {
            return false;
        }
    }
    return below >= kNeeded;
}

void PatternRemoval::CollectCandidates(double thresholdDb) {
    candidates_.clear();
    const int32_t tileColumns = BlockCount(columns_, kTile);
    const int32_t tileRows = BlockCount(height_, kTile);
    const double threshold = std::pow(10.0, thresholdDb / 20.0);
    const auto at = [this](int64_t x, int64_t y) { return double(At(x, y)); };
    // The least tile mean around each tile, times the prefilter's share.
    tileFloors_.resize(tileMeans_.size());
    for (int32_t tileRow = 0; tileRow < tileRows; ++tileRow) {
        for (int32_t tileColumn = 0; tileColumn < tileColumns; ++tileColumn) {
            float least = tileMeans_[std::size_t(tileRow) * std::size_t(tileColumns) + tileColumn];
            for (int32_t r = std::max(0, tileRow - 1); r <= std::min(tileRows - 1, tileRow + 1);
                 ++r) {
                for (int32_t c = std::max(0, tileColumn - 1);
                     c <= std::min(tileColumns - 1, tileColumn + 1); ++c) {
                    least =
                        std::min(least, tileMeans_[std::size_t(r) * std::size_t(tileColumns) + c]);
                }
            }
            tileFloors_[std::size_t(tileRow) * std::size_t(tileColumns) + tileColumn] =
                float(threshold * kPrefilterShare * least);
        }
    }
    for (int32_t y = 0; y < height_; ++y) {
        const float* floors =
            tileFloors_.data() + std::size_t(y / kTile) * std::size_t(tileColumns);
        const float* row = magnitudes_.data() + std::size_t(y) * std::size_t(columns_);
        for (int32_t x = 0; x < columns_; ++x) {
            if (row[x] < floors[x / kTile]) {
                continue;
            }
            const double magnitude = row[x];
            if (NearZeroFrequency(x, y, width_, height_)) {
                continue;
            }
            // One of each conjugate pair: the smaller x, then y.
            const int64_t conjugateX = Wrap(-int64_t{x}, width_);
            const int64_t conjugateY = Wrap(-int64_t{y}, height_);
            if (conjugateX < x || (conjugateX == x && conjugateY < y)) {
                continue;
            }
            const bool inside = x >= kRingOuter && x + kRingOuter < columns_ && y >= kRingOuter &&
                                y + kRingOuter < height_;
            if (inside ? !IsLocalMaximum(InsideAt(), x, y, magnitude)
                       : !IsLocalMaximum(at, x, y, magnitude)) {
                continue;
            }
            // Only a peak at least the threshold over its ring's median
            // counts: at least half of the ring must lie below that, which
            // takes a count, not a median.
            if (inside && !HalfOfRingBelow(x, y, magnitude / threshold)) {
                continue;
            }
            double background =
                inside ? RingMedian(InsideAt(), x, y, ring_) : RingMedian(at, x, y, ring_);
            if (x == 0 || y == 0) {
                background = std::max(background, AxisBackground(x, y));
            }
            candidates_.push_back(Candidate{x, y, magnitude, background, 0.0});
        }
    }
}

double PatternRemoval::FrameMagnitude(const HalfSpectrum& spectrum, int64_t x, int64_t y) const {
    const std::size_t index = HalfIndex(x, y);
    const fftw_complex& value =
        spectrum.Row(int32_t(index / std::size_t(columns_)))[index % std::size_t(columns_)];
    return std::hypot(value[0], value[1]);
}

void PatternRemoval::RemovePeaks(const HalfSpectrum& spectrum, double thresholdDb, double floor) {
    for (const Candidate& peak : FindPeaks(spectrum, thresholdDb, floor)) {
        RemovePeak(spectrum, peak, thresholdDb);
    }
}

std::vector<PatternRemoval::Candidate> PatternRemoval::FindPeaks(const HalfSpectrum& spectrum,
                                                                 double thresholdDb, double floor) {
    CollectCandidates(thresholdDb);
    std::vector<Candidate> peaks;
    for (Candidate& candidate : candidates_) {
        candidate.background = std::max(candidate.background, floor);
        candidate.strengthDb =
            20.0 * std::log10(std::max(candidate.magnitude, floor) / candidate.background);
        if (candidate.strengthDb > thresholdDb) {
            peaks.push_back(candidate);
        }
    }
    std::stable_sort(peaks.begin(), peaks.end(), [](const Candidate& a, const Candidate& b) {
        return a.strengthDb > b.strengthDb;
    });
    const auto at = [this](int64_t x, int64_t y) { return double(At(x, y)); };
    std::vector<Candidate> taken;
    for (Candidate& peak : peaks) {
        if (taken.size() == std::size_t(kMostPeaks)) {
            break;
        }
        peak.offsetX = BinOffset(at, peak.x, peak.y, 1, 0);
        peak.offsetY = BinOffset(at, peak.x, peak.y, 0, 1);
        peak.frameMagnitude = FrameMagnitude(spectrum, peak.x, peak.y);
        if (OnLeakageOf(peak, taken)) {
            continue;
        }
        taken.push_back(peak);
    }
    return taken;
}

double PatternRemoval::Radius(const Candidate& peak) const {
    const double cyclesX = double(SignedFrequency(peak.x, width_)) + peak.offsetX;
    const double cyclesY = double(SignedFrequency(peak.y, height_)) + peak.offsetY;
    return std::hypot(cyclesX / width_, cyclesY / height_);
}

bool PatternRemoval::IsScreen(std::span<const Candidate> peaks) const {
    std::vector<PeakFrequency> frequencies;
    for (const Candidate& peak : peaks) {
        frequencies.push_back(PeakFrequency{double(SignedFrequency(peak.x, width_)) / width_,
                                            double(SignedFrequency(peak.y, height_)) / height_});
    }
    return FormsAScreen(frequencies);
}

std::optional<double> PatternRemoval::Descreen(const HalfSpectrum& spectrum,
                                               const DescreenShape& shape, double thresholdDb,
                                               double floor, bool removeEveryPeak) {
    const std::vector<Candidate> peaks = FindPeaks(spectrum, thresholdDb, floor);
    if (!IsScreen(peaks)) {
        if (removeEveryPeak) {
            for (const Candidate& peak : peaks) {
                RemovePeak(spectrum, peak, thresholdDb);
            }
        }
        return std::nullopt;
    }
    // The fundamental: the lowest of the peaks that carry the screen, those
    // within kScreenSpanDb of its strongest. Weaker ones below it (a moire's
    // beats, the picture's own) are notched instead of cut.
    const double strongest = peaks.front().strengthDb;
    double fundamental = 0.5;
    for (const Candidate& peak : peaks) {
        if (peak.strengthDb >= strongest - kScreenSpanDb) {
            fundamental = std::min(fundamental, Radius(peak));
        }
    }
    // The fundamental's peaks go as notches; the low-pass over them takes
    // the dots' texture between the peaks and leaves the most detail below.
    const double spread = double(kRingInner) / std::min(width_, height_);
    const double stop = (shape.cutoff > 0 ? shape.cutoff : kAutoCutoffShare) * fundamental;
    const double pass = stop * (1.0 - std::clamp(shape.taper, 0.0, 1.0));
    for (const Candidate& peak : peaks) {
        if (removeEveryPeak || Radius(peak) < stop + spread) {
            RemovePeak(spectrum, peak, thresholdDb);
        }
    }
    // Columns at or beyond the stop edge lie beyond it on every row.
    const double firstSilent = std::ceil(stop * width_);
    if (firstSilent < columns_) {
        silentFrom_ = std::max(1, int32_t(firstSilent));
    }
    for (int32_t y = 0; y < height_; ++y) {
        const double cyclesY = double(SignedFrequency(y, height_)) / height_;
        for (int32_t x = 0; x < columns_; ++x) {
            const double radius = std::hypot(double(x) / width_, cyclesY);
            if (radius <= pass) {
                continue;
            }
            if (radius >= stop) {
                LowerGain(std::size_t(y) * std::size_t(columns_) + std::size_t(x), 0.0f);
                continue;
            }
            // Raised cosine from the pass edge to the stop edge: no hard
            // edge to ring around the picture's edges.
            const double t =
                stop > pass ? std::clamp((radius - pass) / (stop - pass), 0.0, 1.0) : 1.0;
            const double gain = 0.5 * (1.0 + std::cos(std::numbers::pi * t));
            LowerGain(std::size_t(y) * std::size_t(columns_) + std::size_t(x), float(gain));
        }
    }
    return fundamental;
}

bool PatternRemoval::OnLeakageOf(const Candidate& candidate,
                                 std::span<const Candidate> taken) const {
    const auto signedDistance = [](int64_t from, int64_t to, int64_t size) {
        const int64_t d = Wrap(to - from, size);
        return d > size / 2 ? d - size : d;
    };
    for (const Candidate& peak : taken) {
        // The peak's own leakage, and its conjugate's.
        for (const int64_t sign : {1, -1}) {
            const int64_t dx = signedDistance(sign * peak.x, candidate.x, width_);
            const int64_t dy = signedDistance(sign * peak.y, candidate.y, height_);
            const double leak = peak.frameMagnitude * LeakShare(dx, sign * peak.offsetX) *
                                LeakShare(dy, sign * peak.offsetY);
            if (candidate.frameMagnitude < kLeakBump * leak) {
                return true;
            }
        }
    }
    return false;
}

void PatternRemoval::RemovePeak(const HalfSpectrum& spectrum, const Candidate& peak,
                                double thresholdDb) {
    const auto at = [this](int64_t x, int64_t y) { return double(At(x, y)); };
    const double share = Share(peak.strengthDb, thresholdDb);
    const double offsetX = peak.offsetX;
    const double offsetY = peak.offsetY;
    const Spread spread =
        MeasureSpread(at, width_, height_, peak.x, peak.y, offsetX, offsetY, kLeakLeftOut / 4);
    // One line beyond the spread, at half the depth: the region's taper.
    const Reach across{spread.left + 1, spread.right + 1};
    const Reach down{spread.up + 1, spread.down + 1};
    // Between bins the leakage reaches further than any spread: beyond it
    // the region takes the coefficients where the leakage the offsets
    // predict stands above the background, and only those.
    const int64_t reachX = offsetX != 0 ? std::max<int64_t>(kLeakReach, across.after) : 0;
    const int64_t reachY = offsetY != 0 ? std::max<int64_t>(kLeakReach, down.after) : 0;
    const int64_t left = -std::max<int64_t>(across.before, std::min<int64_t>(reachX, width_ / 4));
    const int64_t right = std::max<int64_t>(across.after, std::min<int64_t>(reachX, width_ / 4));
    const int64_t top = -std::max<int64_t>(down.before, std::min<int64_t>(reachY, height_ / 4));
    const int64_t bottom = std::max<int64_t>(down.after, std::min<int64_t>(reachY, height_ / 4));
    // The frame's own magnitude: on row 0 and column 0 the periodic
    // component's is short of a pattern between bins, whose jump across
    // the borders the smooth component takes up in part.
    const double peakMagnitude = peak.frameMagnitude;
    leakAcross_.clear();
    for (int64_t dx = left; dx <= right; ++dx) {
        leakAcross_.push_back(peakMagnitude * LeakShare(dx, offsetX));
    }
    for (int64_t dy = top; dy <= bottom; ++dy) {
        const bool inRows = dy >= -down.before && dy <= down.after;
        const double leakY = LeakShare(dy, offsetY);
        const double* leakRow = leakAcross_.data() - left;
        for (int64_t dx = left; dx <= right; ++dx) {
            const int64_t x = peak.x + dx;
            const int64_t y = peak.y + dy;
            const auto column = static_cast<int32_t>(Wrap(x, width_));
            const auto row = static_cast<int32_t>(Wrap(y, height_));
            const bool inSpread = inRows && dx >= -across.before && dx <= across.after;
            const double leak = leakRow[dx] * leakY;
            if ((!inSpread && leak < kLeakAboveBackground * peak.background) ||
                NearZeroFrequency(column, row, width_, height_)) {
                continue;
            }
            const double magnitude = FrameMagnitude(spectrum, x, y);
            if (magnitude <= peak.background) {
                continue;
            }
            const bool edge = dx == -across.before || dx == across.after || dy == -down.before ||
                              dy == down.after;
            const double depth = share * (inSpread && edge ? 0.5 : 1.0);
            // Beyond the spread, and on row 0 and column 0, where the
            // picture's own lines stand far above the background, the
            // predicted leakage is taken off in power: the picture's strong
            // coefficients there stay.
            const double leakTakenOff =
                std::max(0.0, 1.0 - (leak * leak) / (magnitude * magnitude));
            const bool onAxis = column == 0 || row == 0;
            const double kept =
                !inSpread ? leakTakenOff
                : onAxis  ? std::max(leakTakenOff, PictureShare(magnitude, peak.background))
                          : PictureShare(magnitude, peak.background);
            const double gain = 1.0 - depth * (1.0 - kept);
            LowerGainWithConjugate(x, y, float(gain));
        }
    }
    const double column = WrapFraction(peak.x + offsetX, width_);
    const double row = WrapFraction(peak.y + offsetY, height_);
    removed_.push_back(RemovedPeak{column, row, share});
    removed_.push_back(
        RemovedPeak{WrapFraction(-column, width_), WrapFraction(-row, height_), share});
}

// The median of the ring of bins kRingInner to kRingOuter away from the
// rectangle, as a peak's background is taken around its bin.
double PatternRemoval::RectBackground(const BandRect& rect) {
    ring_.clear();
    for (int64_t y = int64_t{rect.top} - kRingOuter; y < int64_t{rect.bottom} + kRingOuter; ++y) {
        const bool rowNear =
            y > int64_t{rect.top} - kRingInner && y < int64_t{rect.bottom} + kRingInner - 1;
        for (int64_t x = int64_t{rect.left} - kRingOuter; x < int64_t{rect.right} + kRingOuter;
             ++x) {
            const bool columnNear =
                x > int64_t{rect.left} - kRingInner && x < int64_t{rect.right} + kRingInner - 1;
            if (!(rowNear && columnNear)) {
                ring_.push_back(At(x, y));
            }
        }
    }
    return MedianOf(ring_);
}

void PatternRemoval::SoftenBands(const HalfSpectrum& spectrum, const BandSet& bands) {
    std::vector<uint32_t> marked;
    // Each coefficient of the full spectrum inside the union counts once,
    // at its half-spectrum index: bit 1 for itself, bit 2 for its
    // conjugate standing in the half.
    const auto count = [&](std::size_t index, uint8_t bit, float gain) {
        if ((marks_[index] & bit) != 0) {
            return;
        }
        if (marks_[index] == 0) {
            marked.push_back(uint32_t(index));
        }
        marks_[index] |= bit;
        const float lowered = gains_[index] - 0.5f * (1.0f - gain);
        if (gains_[index] == 1.0f && lowered < 1.0f) {
            touched_.push_back(uint32_t(index));
        }
        gains_[index] = lowered;
    };
    for (const BandRect& rect : bands.Rects()) {
        const double background = RectBackground(rect);
        for (int32_t y = rect.top; y < rect.bottom; ++y) {
            for (int32_t x = rect.left; x < rect.right; ++x) {
                const double magnitude = FrameMagnitude(spectrum, x, y);
                const auto gain = float(PictureShare(magnitude, background));
                if (x < columns_) {
                    count(HalfIndex(x, y), 1, gain);
                }
                if (Wrap(-int64_t{x}, width_) < columns_) {
                    count(HalfIndex(Wrap(-int64_t{x}, width_), Wrap(-int64_t{y}, height_)), 2,
                          gain);
                }
            }
        }
    }
    for (const uint32_t index : marked) {
        marks_[index] = 0;
    }
}

}  // namespace filter
