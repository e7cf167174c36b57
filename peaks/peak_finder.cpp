// SPDX-License-Identifier: GPL-2.0-or-later
#include "peaks/peak_finder.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <new>
#include <numbers>
#include <stdexcept>
#include <tuple>
#include <utility>

#include <fftw3.h>

#include "filter/half_spectrum.h"
#include "filter/peak_shape.h"

namespace peaks {
namespace {

// Where a padded frame's peak is looked for around its expected bin.
constexpr int32_t kPaddedSearchColumns = 2;
constexpr int32_t kPaddedSearchRows = 1;

// The whole frame into its half spectrum: the row passes, then the
// column passes, as the filter's own forward transform goes.
void Forward(const filter::HalfSpectrum& spectrum) {
    for (int32_t block = 0; block < spectrum.RowBlocks(); ++block) {
        spectrum.ForwardRows(block);
    }
    for (int32_t block = 0; block < spectrum.ColumnBlocks(); ++block) {
        spectrum.ForwardColumns(block);
    }
}

int64_t Wrap(int64_t index, int64_t size) {
    const int64_t rest = index % size;
    return rest < 0 ? rest + size : rest;
}

// Peaks below 1e-6 of a luma step in amplitude count as nothing, so that a
// synthetic frame's background of rounding noise gives a finite strength.
double BackgroundFloor(const SpectrumMagnitudes& spectrum) {
    return 1e-6 * double(spectrum.width()) * double(spectrum.height());
}

// The spectrum as the shared peak rules read it.
auto Magnitudes(const SpectrumMagnitudes& spectrum) {
    return [&spectrum](int64_t x, int64_t y) { return spectrum.At(x, y); };
}

double Background(const SpectrumMagnitudes& spectrum, int32_t x, int32_t y) {
    std::vector<double> ring;
    ring.reserve((2 * kRingOuter + 1) * (2 * kRingOuter + 1));
    return std::max(filter::RingMedian(Magnitudes(spectrum), x, y, ring,
                                       filter::NeighbourReach(spectrum.width(), kRingOuter),
                                       filter::NeighbourReach(spectrum.height(), kRingOuter)),
                    BackgroundFloor(spectrum));
}

// The pattern a bin stands for: its period and the direction of its stripes.
void Describe(Peak& peak, int32_t width, int32_t height) {
    peak.conjugateX = static_cast<int32_t>(Wrap(-int64_t{peak.x}, width));
    peak.conjugateY = static_cast<int32_t>(Wrap(-int64_t{peak.y}, height));
    peak.cyclesX = SignedFrequency(peak.x, width);
    peak.cyclesY = SignedFrequency(peak.y, height);
    // Cycles a pixel along x and y; the stripes run across the wave.
    const double alongX = double(peak.cyclesX) / width;
    const double alongY = double(peak.cyclesY) / height;
    peak.period = 1.0 / std::hypot(alongX, alongY);
    // Rows run downwards, the screen's angles upwards: a stripe's direction
    // (alongY, -alongX) in rows is (alongY, alongX) on the screen.
    double angle = std::atan2(alongX, alongY) * 180.0 / std::numbers::pi;
    if (angle < 0) {
        angle += 180.0;
    }
    peak.stripeAngle = angle >= 180.0 ? angle - 180.0 : angle;
}

struct Offsets {
    double x;
    double y;
};

// The peak at (x, y), its offsets from between-bin leakage unless given.
Peak MakePeak(const SpectrumMagnitudes& spectrum, int32_t x, int32_t y,
              std::optional<Offsets> offsets = std::nullopt) {
    Peak peak;
    peak.x = x;
    peak.y = y;
    Describe(peak, spectrum.width(), spectrum.height());
    peak.magnitude = spectrum.At(x, y);
    peak.background = Background(spectrum, x, y);
    peak.strengthDb =
        20.0 * std::log10(std::max(peak.magnitude, BackgroundFloor(spectrum)) / peak.background);
    peak.offsetX = offsets ? offsets->x : filter::BinOffset(Magnitudes(spectrum), x, y, 1, 0);
    peak.offsetY = offsets ? offsets->y : filter::BinOffset(Magnitudes(spectrum), x, y, 0, 1);
    peak.spread = filter::MeasureSpread(Magnitudes(spectrum), spectrum.width(), spectrum.height(),
                                        x, y, peak.offsetX, peak.offsetY);
    const int32_t width = spectrum.width();
    const int32_t height = spectrum.height();
    peak.bands = BandsCovering(width, height, x, y, peak.spread, &spectrum);
    peak.conjugateBands = BandsCovering(width, height, peak.conjugateX, peak.conjugateY,
                                        peak.spread.Mirrored(), &spectrum);
    peak.wholePatternBand = WholePatternBand(peak, width, height, &spectrum);
    return peak;
}

// An inclusive run of indices along one axis, in signed frequencies.
struct Run {
    int32_t first;
    int32_t last;

    bool HoldsZero() const { return first <= 0 && last >= 0; }
};

// The parts of a run as index runs within 0..size - 1: two where it crosses
// index 0.
std::vector<Run> IndexRuns(Run run, int32_t size) {
    if (run.first < 0 && run.last >= 0) {
        return {{0, run.last}, {size + run.first, size - 1}};
    }
    if (run.last < 0) {
        return {{size + run.first, size + run.last}};
    }
    return {run};
}

// A half-open span [begin, end) of indices.
struct Span {
    int32_t begin;
    int32_t end;

    bool HoldsIndexZero() const { return begin <= 0 && end > 0; }
};

// What growing a band by one line costs: the picture's own coefficients it
// takes out with it. A line beyond the frame costs nothing (the band is cut
// there); row 0 and column 0 are never taken (they hold the zero frequency
// or, in the filter's own spectrum, the borders' jumps).
class GrowthCosts {
public:
    GrowthCosts(int32_t width, int32_t height, const SpectrumMagnitudes* spectrum)
        : width_(width), height_(height), spectrum_(spectrum) {}

    // Column `column` over the rows of `rows`, or row `row` over `columns`.
    double Column(int32_t column, Span rows) const { return Line(column, width_, rows, true); }
    double Row(int32_t row, Span columns) const { return Line(row, height_, columns, false); }

private:
    double Line(int32_t index, int32_t size, Span across, bool column) const {
        if (index < 0 || index >= size) {
            return 0.0;
        }
        if (index == 0) {
            return std::numeric_limits<double>::infinity();
        }
        double sum = 0;
        for (int32_t other = across.begin; spectrum_ != nullptr && other < across.end; ++other) {
            sum += column ? spectrum_->At(index, other) : spectrum_->At(other, index);
        }
        return sum;
    }

    int32_t width_;
    int32_t height_;
    const SpectrumMagnitudes* spectrum_;
};

// The span of even length around an index run that a centre and a
// half-size can give: an odd run grows by one line, on the cheaper side
// (before it on a tie, which keeps a symmetric spread's centre on its peak).
template <typename Cost>
Span EvenSpan(Run run, Cost cost) {
    Span span{run.first, run.last + 1};
    if ((span.end - span.begin) % 2 != 0) {
        if (cost(span.begin - 1) <= cost(span.end)) {
            --span.begin;
        } else {
            ++span.end;
        }
    }
    return span;
}

filter::BandRect BandOf(const GrowthCosts& costs, Run columnRun, Run rowRun) {
    const Span rows{rowRun.first, rowRun.last + 1};
    const Span across = EvenSpan(columnRun, [&](int32_t c) { return costs.Column(c, rows); });
    const Span down = EvenSpan(rowRun, [&](int32_t r) { return costs.Row(r, across); });
    return filter::BandRect{across.begin, down.begin, across.end, down.end};
}

}  // namespace

// The smooth component's spectrum needs only the jumps across the edges:
// the border image v (the jump a(c) = u(H - 1, c) - u(0, c) added on row 0
// and taken off on row H - 1, likewise b(r) = u(r, W - 1) - u(r, 0) on the
// first and last columns) transforms to
// V(ky, kx) = A(kx) (1 - e^(2 pi i ky / H)) + B(ky) (1 - e^(2 pi i kx / W)),
// two transforms of one line each instead of one of the whole frame.
struct SpectrumMagnitudes::Transforms {
    // On the core's half spectra, whose plans are made once, under its
    // planner lock, and kept; a line is a frame of one row.
    filter::HalfSpectrum frame;
    filter::HalfSpectrum columnJumps;               // a(c)
    filter::HalfSpectrum rowJumps;                  // b(r)
    std::vector<std::complex<double>> columnTurns;  // e^(2 pi i kx / W) for the kept columns
    std::vector<std::complex<double>> rowTurns;     // e^(2 pi i ky / H)

    // B(ky) for every row, from the half a real transform keeps.
    std::complex<double> RowJump(int32_t row, int32_t height) const {
        const bool kept = row <= height / 2;
        const fftw_complex& value = rowJumps.Row(0)[kept ? row : height - row];
        return {value[0], kept ? value[1] : -value[1]};
    }
};

SpectrumMagnitudes::SpectrumMagnitudes(int32_t width, int32_t height)
    : width_(width), height_(height), halfColumns_(width / 2 + 1) {
    if (width <= 0 || height <= 0) {
        throw std::invalid_argument("a spectrum needs at least one pixel");
    }
    sums_.assign(std::size_t(height) * std::size_t(halfColumns_), 0.0);
    transforms_ = std::make_unique<Transforms>();
    Transforms& t = *transforms_;
    // FFTW fails to plan a transform of a positive size only for want of
    // memory.
    if (!t.frame.Prepare(width, height) || !t.columnJumps.Prepare(width, 1) ||
        !t.rowJumps.Prepare(height, 1)) {
        throw std::bad_alloc();
    }
    for (int32_t x = 0; x < halfColumns_; ++x) {
        t.columnTurns.push_back(std::polar(1.0, 2.0 * std::numbers::pi * x / width));
    }
    for (int32_t y = 0; y < height; ++y) {
        t.rowTurns.push_back(std::polar(1.0, 2.0 * std::numbers::pi * y / height));
    }
}

SpectrumMagnitudes::~SpectrumMagnitudes() = default;
SpectrumMagnitudes::SpectrumMagnitudes(SpectrumMagnitudes&&) noexcept = default;
SpectrumMagnitudes& SpectrumMagnitudes::operator=(SpectrumMagnitudes&&) noexcept = default;

void SpectrumMagnitudes::Add(std::span<const double> luma) {
    const std::size_t width = std::size_t(width_);
    const std::size_t height = std::size_t(height_);
    if (luma.size() != width * height) {
        throw std::invalid_argument("a frame of another size");
    }
    Transforms& t = *transforms_;
    double* columnJumps = t.columnJumps.RealRow(0);
    double* rowJumps = t.rowJumps.RealRow(0);
    for (std::size_t column = 0; column < width; ++column) {
        columnJumps[column] = luma[(height - 1) * width + column] - luma[column];
    }
    for (std::size_t row = 0; row < height; ++row) {
        const std::span<const double> line = luma.subspan(row * width, width);
        std::copy(line.begin(), line.end(), t.frame.RealRow(int32_t(row)));
        rowJumps[row] = line[width - 1] - line[0];
    }
    for (const filter::HalfSpectrum* spectrum : {&t.frame, &t.columnJumps, &t.rowJumps}) {
        Forward(*spectrum);
    }
    const fftw_complex* columnJumpSpectrum = t.columnJumps.Row(0);
    for (int32_t row = 0; row < height_; ++row) {
        const std::complex<double> rowJump = t.RowJump(row, height_);
        const std::complex<double> rowTurn = t.rowTurns[std::size_t(row)];
        const fftw_complex* frameSpectrum = t.frame.Row(row);
        double* sums = &sums_[std::size_t(row) * std::size_t(halfColumns_)];
        for (int32_t column = 0; column < halfColumns_; ++column) {
            const std::complex<double> frame(frameSpectrum[column][0], frameSpectrum[column][1]);
            const std::complex<double> columnTurn = t.columnTurns[std::size_t(column)];
            const std::complex<double> columnJump(columnJumpSpectrum[column][0],
                                                  columnJumpSpectrum[column][1]);
            const std::complex<double> border =
                columnJump * (1.0 - rowTurn) + rowJump * (1.0 - columnTurn);
            // The smooth component's coefficient: the border's over the
            // periodic Laplacian's eigenvalue, which is 0 only at (0, 0).
            const double eigenvalue = 2.0 * columnTurn.real() + 2.0 * rowTurn.real() - 4.0;
            const bool zeroFrequency = row == 0 && column == 0;
            const std::complex<double> periodic =
                zeroFrequency ? frame : frame - border / eigenvalue;
            // The smaller of the frame's and its periodic component's: a
            // pattern of whole cycles jumps across the borders too, like
            // its neighbours anywhere, and there the smooth component only
            // echoes it along the axes.
            sums[column] += std::sqrt(std::min(std::norm(frame), std::norm(periodic)));
        }
    }
    ++frames_;
}

void SpectrumMagnitudes::Clear() {
    std::fill(sums_.begin(), sums_.end(), 0.0);
    frames_ = 0;
}

double SpectrumMagnitudes::At(int64_t x, int64_t y) const {
    if (frames_ == 0) {
        return 0.0;
    }
    int64_t column = Wrap(x, width_);
    int64_t row = Wrap(y, height_);
    if (column >= halfColumns_) {
        // A real frame's spectrum is conjugate-symmetric.
        column = width_ - column;
        row = Wrap(-row, height_);
    }
    return sums_[std::size_t(row) * std::size_t(halfColumns_) + std::size_t(column)] / frames_;
}

std::vector<filter::BandRect> BandsCovering(int32_t width, int32_t height, int32_t x, int32_t y,
                                            Spread spread, const SpectrumMagnitudes* costs) {
    const int32_t cyclesX = SignedFrequency(x, width);
    const int32_t cyclesY = SignedFrequency(y, height);
    Run columns{cyclesX - spread.left, cyclesX + spread.right};
    Run rows{cyclesY - spread.up, cyclesY + spread.down};
    // Cut the spread short on the zero frequency's side: across x where the
    // peak lies off column 0, else across y.
    if (columns.HoldsZero() && rows.HoldsZero()) {
        if (cyclesX > 0) {
            columns.first = 1;
        } else if (cyclesX < 0) {
            columns.last = -1;
        } else if (cyclesY > 0) {
            rows.first = 1;
        } else {
            rows.last = -1;
        }
    }
    const GrowthCosts growth(width, height, costs);
    std::vector<filter::BandRect> bands;
    for (const Run columnRun : IndexRuns(columns, width)) {
        for (const Run rowRun : IndexRuns(rows, height)) {
            bands.push_back(BandOf(growth, columnRun, rowRun));
        }
    }
    return bands;
}

std::optional<filter::BandRect> WholePatternBand(const Peak& peak, int32_t width, int32_t height,
                                                 const SpectrumMagnitudes* costs) {
    const Spread& spread = peak.spread;
    const GrowthCosts growth(width, height, costs);
    if (peak.cyclesX == 0 && spread.left == 0 && spread.right == 0) {
        const int32_t near = std::abs(peak.cyclesY);
        const int32_t reach = peak.cyclesY >= 0 ? spread.up : spread.down;
        return BandOf(growth, Run{0, 0}, Run{std::max(near - reach, 1), height - near + reach});
    }
    if (peak.cyclesY == 0 && spread.up == 0 && spread.down == 0) {
        const int32_t near = std::abs(peak.cyclesX);
        const int32_t reach = peak.cyclesX >= 0 ? spread.left : spread.right;
        return BandOf(growth, Run{std::max(near - reach, 1), width - near + reach}, Run{0, 0});
    }
    return std::nullopt;
}

std::vector<Peak> FindPeaks(const SpectrumMagnitudes& spectrum, const PeakSearch& search) {
    const int32_t width = spectrum.width();
    const int32_t height = spectrum.height();
    std::vector<Peak> peaks;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            const auto conjugate =
                std::make_tuple(Wrap(-int64_t{x}, width), Wrap(-int64_t{y}, height));
            if (conjugate < std::make_tuple(int64_t{x}, int64_t{y}) ||
                filter::NearZeroFrequency(x, y, width, height)) {
                continue;
            }
            const double magnitude = spectrum.At(x, y);
            if (magnitude <= 0 ||
                !filter::IsLocalMaximum(Magnitudes(spectrum), x, y, magnitude,
                                        filter::NeighbourReach(spectrum.width(), 1),
                                        filter::NeighbourReach(spectrum.height(), 1))) {
                continue;
            }
            const double background = Background(spectrum, x, y);
            if (20.0 * std::log10(magnitude / background) >= search.thresholdDb) {
                peaks.push_back(MakePeak(spectrum, x, y));
            }
        }
    }
    std::stable_sort(peaks.begin(), peaks.end(),
                     [](const Peak& a, const Peak& b) { return a.strengthDb > b.strengthDb; });
    if (peaks.size() > std::size_t(std::max(search.mostPeaks, 0))) {
        peaks.resize(std::size_t(std::max(search.mostPeaks, 0)));
    }
    return peaks;
}

namespace {

// A peak's ridge is looked for along its line through the zero frequency,
// from half to one and a half times its frequency, at up to this many
// points: a pattern's harmonics cover few of them, a straight edge's ridge
// all.
constexpr int kRidgePoints = 24;
// The ridge stands out when the median of those points (the largest of
// each bin and its eight neighbours, as a slanted ridge steps between
// bins) is this many times its background: the largest of nine bins of
// noise is some 2.2 times their median.
constexpr double kRidgeStrength = 4.0;
// A peak this many times the ridge's median or more is a pattern that
// happens to lie on a ridge (stripes along an axis, on a photograph's
// horizontal and vertical edges), not the ridge itself.
constexpr double kAboveRidge = 4.0;

bool OnRidge(const SpectrumMagnitudes& spectrum, const Peak& peak) {
    const int32_t width = spectrum.width();
    const int32_t height = spectrum.height();
    std::vector<double> strengths;
    std::vector<double> magnitudes;
    for (int point = 0; point <= kRidgePoints; ++point) {
        const double share = 0.5 + double(point) / kRidgePoints;
        const auto x = static_cast<int32_t>(std::lround(share * peak.cyclesX));
        const auto y = static_cast<int32_t>(std::lround(share * peak.cyclesY));
        const auto column = static_cast<int32_t>(Wrap(x, width));
        const auto row = static_cast<int32_t>(Wrap(y, height));
        if (filter::NearZeroFrequency(column, row, width, height) ||
            (std::abs(x - peak.cyclesX) <= 1 && std::abs(y - peak.cyclesY) <= 1)) {
            continue;
        }
        double largest = 0;
        for (int32_t dy = -1; dy <= 1; ++dy) {
            for (int32_t dx = -1; dx <= 1; ++dx) {
                largest = std::max(largest, spectrum.At(int64_t{x} + dx, int64_t{y} + dy));
            }
        }
        strengths.push_back(largest / Background(spectrum, column, row));
        magnitudes.push_back(largest);
    }
    if (strengths.size() < 4) {
        return false;
    }
    const auto median = [](std::vector<double>& values) {
        const auto middle = values.begin() + std::ptrdiff_t(values.size() / 2);
        std::nth_element(values.begin(), middle, values.end());
        return *middle;
    };
    return median(strengths) >= kRidgeStrength && peak.magnitude < kAboveRidge * median(magnitudes);
}

// Whether frequency (x, y) lies within a bin of (fx, fy) or its conjugate.
bool SameFrequency(double x, double y, int32_t fx, int32_t fy) {
    return (std::fabs(x - fx) <= 1.0 && std::fabs(y - fy) <= 1.0) ||
           (std::fabs(x + fx) <= 1.0 && std::fabs(y + fy) <= 1.0);
}

// A pattern that is not a clean sinusoid has peaks at whole multiples of
// its frequency: up to this many.
constexpr int kMostHarmonic = 8;

// Whether another peak lies at a whole multiple of this one's frequency,
// or this one at a multiple of the other's.
bool HasHarmonic(const std::vector<Peak>& peaks, const Peak& peak) {
    for (const Peak& other : peaks) {
        if (&other == &peak) {
            continue;
        }
        for (int k = 2; k <= kMostHarmonic; ++k) {
            if (SameFrequency(double(k) * peak.cyclesX, double(k) * peak.cyclesY, other.cyclesX,
                              other.cyclesY) ||
                SameFrequency(double(k) * other.cyclesX, double(k) * other.cyclesY, peak.cyclesX,
                              peak.cyclesY)) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace

void MarkOwnStructure(const SpectrumMagnitudes& spectrum, double thresholdDb,
                      std::vector<Peak>& peaks) {
    // In a frame of one row or one column the background ring lies along the
    // peak's own leakage, so a pattern between bins never stands far above
    // it: there a weak peak says nothing about the picture.
    const bool line = spectrum.width() == 1 || spectrum.height() == 1;
    for (Peak& peak : peaks) {
        if (OnRidge(spectrum, peak)) {
            peak.ownStructure = OwnStructure::kAlongAnEdge;
        } else if (!line && peak.strengthDb < thresholdDb + kWeakMarginDb &&
                   !HasHarmonic(peaks, peak)) {
            peak.ownStructure = OwnStructure::kWeakAlone;
        }
    }
}

void UnflagHarmonics(std::vector<Peak>& peaks) {
    for (Peak& peak : peaks) {
        if (peak.ownStructure == OwnStructure::kWeakAlone && HasHarmonic(peaks, peak)) {
            peak.ownStructure = OwnStructure::kNo;
        }
    }
}

void AddColourPeaks(std::vector<Peak>& peaks, std::vector<Peak> colour, PeakPlane plane) {
    const std::size_t lumaPeaks = peaks.size();
    for (Peak& found : colour) {
        bool known = false;
        for (std::size_t i = 0; i < lumaPeaks; ++i) {
            if (SameFrequency(found.cyclesX, found.cyclesY, peaks[i].cyclesX, peaks[i].cyclesY)) {
                peaks[i].inColour = true;
                known = true;
            }
        }
        if (!known) {
            found.plane = plane;
            found.inColour = true;
            peaks.push_back(std::move(found));
        }
    }
    std::stable_sort(peaks.begin(), peaks.end(),
                     [](const Peak& a, const Peak& b) { return a.strengthDb > b.strengthDb; });
}

std::vector<Peak> FindFramePeaks(const SpectrumMagnitudes& luma, const SpectrumMagnitudes* chroma1,
                                 const SpectrumMagnitudes* chroma2, const PeakSearch& search) {
    std::vector<Peak> found = FindPeaks(luma, search);
    MarkOwnStructure(luma, search.thresholdDb, found);
    const std::pair<const SpectrumMagnitudes*, PeakPlane> colourPlanes[] = {
        {chroma1, PeakPlane::kChroma1}, {chroma2, PeakPlane::kChroma2}};
    for (const auto& [colour, plane] : colourPlanes) {
        if (colour != nullptr) {
            std::vector<Peak> colourPeaks = FindPeaks(*colour, search);
            MarkOwnStructure(*colour, search.thresholdDb, colourPeaks);
            AddColourPeaks(found, std::move(colourPeaks), plane);
        }
    }
    UnflagHarmonics(found);
    return found;
}

std::optional<Peak> LocateOnPaddedFrame(const SpectrumMagnitudes& padded, const Peak& peak,
                                        int32_t width) {
    const double expected = (peak.cyclesX + peak.offsetX) * padded.width() / width;
    const auto centre = static_cast<int32_t>(std::lround(expected));
    int32_t bestX = 0;
    int32_t bestY = 0;
    double best = 0;
    for (int32_t dy = -kPaddedSearchRows; dy <= kPaddedSearchRows; ++dy) {
        for (int32_t dx = -kPaddedSearchColumns; dx <= kPaddedSearchColumns; ++dx) {
            const auto x = static_cast<int32_t>(Wrap(int64_t{centre} + dx, padded.width()));
            const auto y = static_cast<int32_t>(Wrap(int64_t{peak.cyclesY} + dy, padded.height()));
            const double magnitude = padded.At(x, y);
            if (magnitude > best &&
                !filter::NearZeroFrequency(x, y, padded.width(), padded.height())) {
                best = magnitude;
                bestX = x;
                bestY = y;
            }
        }
    }
    if (best <= 0) {
        return std::nullopt;
    }
    // The frequency is known from the frame itself; the padded frame's
    // neighbours mix in the pad's own edge.
    const double offsetX = std::clamp(expected - SignedFrequency(bestX, padded.width()), -0.5, 0.5);
    const double offsetY = SignedFrequency(bestY, padded.height()) == peak.cyclesY
                               ? peak.offsetY
                               : filter::BinOffset(Magnitudes(padded), bestX, bestY, 0, 1);
    return MakePeak(padded, bestX, bestY, Offsets{offsetX, offsetY});
}

}  // namespace peaks
