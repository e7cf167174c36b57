// SPDX-License-Identifier: GPL-2.0-or-later
#include "testkit/module_reference.h"
#include "testkit/module_frame.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <mutex>
#include <sstream>

#include <fftw3.h>

#include "filter/band.h"
#include "filter/planner_lock.h"
#include "filter/spectrum_row.h"
#include "filter/to_sample.h"
#include "testkit/host_frame.h"
#include "testkit/module_under_test.h"

namespace testkit {
namespace {

// Recomputes the module's picture in double precision, keeping for each sample the value before
// truncation and an interval around it, and judges other frames against that. Construction does
// the heavy work: it cuts the bands to the frame, fills the values and intervals through either
// the filter path or the spectrum path, and then, where the module accepts the settings, compares
// the truncated values with the module's own output. The const queries afterwards only read these
// arrays, and the whole-frame comparison is built on the per-sample ones.
constexpr double kEpsilon = DBL_EPSILON;
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// The two transform buffers, and the module's plans: complex, out of place,
// FFTW_ESTIMATE, made, executed once and destroyed.
class ComplexPair {
public:
    // Memory from fftw_alloc_complex must go back through fftw_free, and copying is deleted
    // because two owners would free it twice.
    explicit ComplexPair(std::size_t count)
        : spatial_(fftw_alloc_complex(count)), spectrum_(fftw_alloc_complex(count)) {}
    ~ComplexPair() {
        fftw_free(spatial_);
        fftw_free(spectrum_);
    }
    ComplexPair(const ComplexPair&) = delete;
    ComplexPair& operator=(const ComplexPair&) = delete;

    fftw_complex* spatial() const { return spatial_; }
    fftw_complex* spectrum() const { return spectrum_; }

    // Runs one transform between the two buffers, the sign choosing the direction. FFTW does not
    // normalise, so forward followed by backward returns the input multiplied by width * height.
    void Transform(int32_t width, int32_t height, int sign) const {
        fftw_complex* in = sign == FFTW_FORWARD ? spatial_ : spectrum_;
        fftw_complex* out = sign == FFTW_FORWARD ? spectrum_ : spatial_;
        // FFTW's planner is not thread-safe, and destroying a plan counts as planner use, so the
        // lock spans both.
        const std::lock_guard lock(filter::PlannerMutex());
        // Height comes first because the data is row-major. FFTW_ESTIMATE plans without touching
        // the arrays, so input loaded beforehand survives.
        fftw_plan plan = fftw_plan_dft_2d(height, width, in, out, sign, FFTW_ESTIMATE);
        fftw_execute(plan);
        fftw_destroy_plan(plan);
    }

private:
    fftw_complex* spatial_;
    fftw_complex* spectrum_;
};

// log2 N, the depth of the transforms' rounding; a 1 x 1 frame is exact.
double Depth(int32_t width, int32_t height) {
    // Converting before the multiplication keeps a large frame from overflowing int32_t. An 8 x 6
    // frame gives log2(48), about 5.58.
    const double pixels = double(width) * double(height);
    return pixels > 1 ? std::log2(pixels) : 0.0;
}

double Norm(std::span<const int16_t> luma) {
    long double sum = 0;
    for (const int16_t value : luma) sum += (long double)value * value;
    return double(std::sqrt(sum));
}

// ToSample of a whole number, as the module stores it.
int16_t Stored(int64_t whole) {
    // Beyond int32 the sample is 0; within it the low 16 bits remain, so 70000 becomes 4464 and
    // 40000 becomes -25536.
    if (whole < INT32_MIN || whole > INT32_MAX) return 0;
    return static_cast<int16_t>(static_cast<int32_t>(whole));
}

void LoadLuma(std::span<const int16_t> luma, fftw_complex* spatial) {
    for (std::size_t i = 0; i < luma.size(); ++i) {
        spatial[i][0] = luma[i];
        // The allocated buffer starts uninitialised, so the imaginary part has to be written as
        // well.
        spatial[i][1] = 0.0;
    }
}

}  // namespace

filter::AdapterSettings ReferenceCase::ToCore() const {
    filter::AdapterSettings core;
    core.bands = {filter::BandFromCentre(settings.x, settings.y, settings.width, settings.heigth)};
    core.mode = filter::FilterMode{
        settings.spectrum, filter::BandUseOf(settings.lowPass, settings.highPass), settings.colour};
    for (const auto& band : moreBands) {
        core.bands.push_back(filter::BandFromCentre(band[0], band[1], band[2], band[3]));
    }
    core.mirror = mirror;
    return core;
}

std::string Describe(const ReferenceCase& c) {
    std::ostringstream text;
    text << Describe(c.settings);
    for (const auto& band : c.moreBands) {
        text << " +band " << band[0] << "," << band[1] << "," << band[2] << "," << band[3];
    }
    if (c.mirror) text << " mirror";
    return text.str();
}

ModuleReference::ModuleReference(std::span<const int16_t> luma, int32_t width, int32_t height,
                                 const ReferenceCase& referenceCase)
    : width_(width), height_(height) {
    // Going through ToCore puts the first band and the additional ones through the same derivation
    // before they are cut to the frame.
    for (const filter::BandRect& band : referenceCase.ToCore().bands) {
        bands_.push_back(filter::ClampBand(band, width, height));
    }
    const std::size_t count = std::size_t(width) * std::size_t(height);
    values_.assign(count, 0.0);
    low_.assign(count, 0.0);
    high_.assign(count, 0.0);
    if (referenceCase.settings.spectrum) {
        SpectrumValues(luma, referenceCase);
    } else {
        FilteredValues(luma, referenceCase);
    }
    // This has to follow the value computation, because the check compares the module's output
    // with Sample, which reads values_.
    if (referenceCase.ModuleTakesIt()) {
        CheckModule(luma, referenceCase);
    }
}

// Tests a coefficient against the union of the bands and, with mirror, its conjugate position too.
// On an 8 x 6 frame, row 1 column 2 has its conjugate at row 5 column 6; the remainder keeps row 0
// and column 0 on themselves.
bool ModuleReference::Inside(int32_t row, int32_t column, const ReferenceCase& c) const {
    auto inAny = [&](int32_t r, int32_t k) {
        return std::any_of(bands_.begin(), bands_.end(), [&](const filter::BandRect& band) {
            return k >= band.left && k < band.right && r >= band.top && r < band.bottom;
        });
    };
    return inAny(row, column) ||
           (c.mirror && inAny((height_ - row) % height_, (width_ - column) % width_));
}

// The error bound, made concrete (docs/accuracy.md): each transform of N
// points strays by at most c eps log2(N) times the 2-norm of its exact
// result, so the N-scaled real outputs of the pair stray by at most
// E = 2 (c log2(N) + 1) eps N ||x|| each (the 1 for the weights' and the
// load's roundings), and a sample v = output / N by E / N.
void ModuleReference::FilteredValues(std::span<const int16_t> luma, const ReferenceCase& c) {
    const CaseSettings& s = c.settings;
    const std::size_t count = luma.size();
    const ComplexPair pair(count);
    LoadLuma(luma, pair.spatial());
    pair.Transform(width_, height_, FFTW_FORWARD);
    // Counts the coefficients that survive the mask, so that an empty result can be told from one
    // that is merely small.
    std::size_t kept = count;
    if (s.highPass || s.lowPass) {
        for (int32_t r = 0; r < height_; ++r) {
            for (int32_t k = 0; k < width_; ++k) {
                const bool inside = Inside(r, k, c);
                // HighPass keeps the inside of the bands and takes precedence when both switches
                // are set; LowPass alone clears the inside.
                if (s.highPass ? !inside : inside) {
                    --kept;
                    fftw_complex& value = pair.spectrum()[std::size_t(r) * width_ + k];
                    value[0] = 0.0;
                    value[1] = 0.0;
                }
            }
        }
    }
    // This overwrites the loaded luma in the spatial buffer with outputs scaled by N, which is why
    // the norm below is taken from the span.
    pair.Transform(width_, height_, FFTW_BACKWARD);

    const double pixels = static_cast<int32_t>(count);
    double offset = 0.0;
    double scale = pixels;
    if (s.highPass) {
        // The starting values take part in the result: with 48 pixels and outputs from 100 to 300,
        // lowest stays 48. Likewise highest never falls below 0.
        double lowest = pixels;
        double highest = 0.0;
        for (std::size_t i = 0; i < count; ++i) {
            const double value = pair.spatial()[i][0];
            if (lowest > value) lowest = value;
            if (value > highest) highest = value;
        }
        offset = lowest;
        // The factor is 1/4096, so the stretch maps lowest to 0 and highest to 4096. With outputs
        // from -100 to 300 the scale is 0.09765625, and an output of 100 becomes 200 / 0.09765625
        // = 2048.
        scale = (highest - lowest) * 0.000244140625;
    }
    const double outputError =
        2 * (kFftwErrorConstant * Depth(width_, height_) + 1) * kEpsilon * pixels * Norm(luma);
    const double range = scale * 4096;  // mx - mn under HighPass
    double bound = outputError / pixels;
    if (s.highPass) {
        // (v - mn) / (mx - mn) * 4096 moves with v, mn and mx: by at most
        // 4096 * 4E / (mx - mn), the range taken at its smallest.
        // With no coefficient kept, both paths have exact zeros: every
        // sample is 0.
        onlyRange_ = kept > 0 && range <= 8 * outputError;
        // Outside the first two cases range exceeds 8 * outputError, so the divisor is positive
        // and the bound stays below 4096.
        bound = kept == 0    ? 0.0
                : onlyRange_ ? kInfinity
                             : 4096 * 4 * outputError / (range - 4 * outputError);
    }
    for (std::size_t i = 0; i < count; ++i) {
        // A zero scale means a flat picture under HighPass; it yields 0 instead of the NaN of 0 /
        // 0.
        const double value = scale == 0.0 ? 0.0 : (pair.spatial()[i][0] - offset) / scale;
        values_[i] = value;
        // The added term covers the rounding of the subtraction and division themselves, which
        // grows with the value.
        const double sampleBound = bound + 4 * kEpsilon * std::abs(value);
        // The module's value and the adapters' each lie within the bound of
        // the exact one, so within twice the bound of each other.
        low_[i] = value - 2 * sampleBound;
        high_[i] = value + 2 * sampleBound;
        largestBound_ = std::max(largestBound_, sampleBound);
    }
}

// The display paints ln(|F|^2 + 1) * 4096.9 / peak. With every coefficient
// within E_F = c eps log2(N) sqrt(N) ||x|| of the exact one, and the
// adapters' within 2 E_F of the module's, the painted value lies between
// the ends that |F| -+ 2 E_F give, and the peak likewise.
void ModuleReference::SpectrumValues(std::span<const int16_t> luma, const ReferenceCase& c) {
    const CaseSettings& s = c.settings;
    const std::size_t count = luma.size();
    const ComplexPair pair(count);
    LoadLuma(luma, pair.spatial());
    pair.Transform(width_, height_, FFTW_FORWARD);
    const fftw_complex* spectrum = pair.spectrum();

    double largest = 1.0;
    std::size_t peakIndex = 0;
    // Only the top left quarter is searched, rows 0 to 2 and columns 0 to 3 on an 8 x 6 frame, so
    // a larger coefficient elsewhere can paint above 4096. A frame one pixel wide or high has
    // nothing to search and leaves largest at 1.
    for (int32_t r = 0; r < height_ / 2; ++r) {
        for (int32_t k = 0; k < width_ / 2; ++k) {
            const double x = filter::PowerPlusOne(spectrum[std::size_t(r) * width_ + k]);
            if (x > largest) {
                largest = x;
                peakIndex = std::size_t(r) * width_ + k;
            }
        }
    }
    const double peak = filter::Log(largest);
    const double coefficientError = 2 * kFftwErrorConstant * Depth(width_, height_) * kEpsilon *
                                    std::sqrt(double(count)) * Norm(luma);
    auto magnitude = [](const fftw_complex& value) {
        return std::sqrt((long double)value[0] * value[0] + (long double)value[1] * value[1]);
    };
    auto lowLog = [&](long double size) {
        // Without the floor at 0, a size of 1 with an error of 3 would give -2, whose square would
        // raise the lower end instead of lowering it.
        const long double at = std::max(size - coefficientError, 0.0L);
        // The relative and absolute margins allow for rounding in the logarithm. They also push
        // the result slightly below zero when the size is within the error, which the peakLow test
        // below relies on.
        return std::log(at * at + 1) * (1 - 4 * kEpsilon) - 4 * kEpsilon;
    };
    auto highLog = [&](long double size) {
        const long double at = size + coefficientError;
        return std::log(at * at + 1) * (1 + 4 * kEpsilon) + 4 * kEpsilon;
    };
    const long double peakLow = lowLog(magnitude(spectrum[peakIndex]));
    const long double peakHigh = highLog(magnitude(spectrum[peakIndex]));

    for (int32_t r = 0; r < height_; ++r) {
        for (int32_t k = 0; k < width_; ++k) {
            const std::size_t i = std::size_t(r) * width_ + k;
            // HighPass shows only the bands, LowPass alone blanks them, and with neither switch
            // the whole spectrum is shown.
            const bool shown = s.highPass ? Inside(r, k, c) : !(s.lowPass && Inside(r, k, c));
            if (!shown || peak == 0.0) {
                continue;  // 0, by construction in both paths
            }
            // The peak coefficient itself comes to about 4096.9, so rounding cannot make it
            // truncate to 4095.
            const double value = filter::Log(filter::PowerPlusOne(spectrum[i])) * 4096.9 / peak;
            values_[i] = value;
            if (peakLow <= 0) {
                // A peak of rounding residue: the painted values say nothing.
                low_[i] = -kInfinity;
                high_[i] = kInfinity;
                largestBound_ = kInfinity;
                continue;
            }
            const long double size = magnitude(spectrum[i]);
            // The widest interval pairs the low end with the high peak and the high end with the
            // low peak. The division by peakLow needs the positive value ensured above.
            low_[i] = double(lowLog(size) * 4096.9L / peakHigh * (1 - 4 * kEpsilon));
            high_[i] = double(highLog(size) * 4096.9L / peakLow * (1 + 4 * kEpsilon));
            // The value comes from filter::Log and the ends from std::log in long double, so the
            // interval is stretched where needed to contain the value.
            low_[i] = std::min(low_[i], value);
            high_[i] = std::max(high_[i], value);
            largestBound_ = std::max(largestBound_, (high_[i] - low_[i]) / 2);
        }
    }
}

void ModuleReference::CheckModule(std::span<const int16_t> luma, const ReferenceCase& c) {
    FilterTable& table = Table();
    HostSettings values = ToHostSettings(c.settings);
    // The table receives the addresses of these arrays, so values has to outlive the calls made
    // through the table below.
    values.Attach(table);
    // Three spare pixels per row make the pitch differ from the width, so indexing by the wrong
    // one shows up as differing samples.
    testkit::ModuleFrame frame(width_, height_, width_ + 3);
    for (int32_t r = 0; r < height_; ++r) {
        for (int32_t k = 0; k < width_; ++k) {
            frame.source(r, k) = YcPixel{luma[std::size_t(r) * width_ + k], 0, 0};
        }
    }
    moduleAgrees_ = frame.Process(table) == 1;
    table.shutdown();
    // The output sits in the frame's own buffers and stays readable after shutdown. A failed
    // Process skips the comparison, and the first differing sample ends both loops.
    for (int32_t r = 0; r < height_ && moduleAgrees_; ++r) {
        for (int32_t k = 0; k < width_; ++k) {
            if (frame.target(r, k).luma != Sample(std::size_t(r) * width_ + k)) {
                moduleAgrees_ = false;
                break;
            }
        }
    }
}

int16_t ModuleReference::Sample(std::size_t index) const {
    return filter::ToSample(values_[index]);
}

std::vector<int16_t> ModuleReference::Allowed(std::size_t index) const {
    std::vector<int16_t> allowed{Sample(index)};
    // An interval from 11.9998 to 12.0001 allows both 11 and 12, while 12.3 to 12.4 allows only
    // 12.
    const double low = std::trunc(low_[index]);
    const double high = std::trunc(high_[index]);
    // The negated form also catches infinite and NaN differences. An empty result can only mean
    // that any sample passes, since the list otherwise starts with the module's own sample.
    if (!(high - low < 70000)) {
        return {};  // every sample: the caller checks with Allows
    }
    for (double whole = low; whole <= high; whole += 1) {
        const int16_t sample = Stored(static_cast<int64_t>(whole));
        // Different whole numbers can become the same sample, through the 16-bit wrap or as 0
        // beyond int32, so duplicates are dropped.
        if (std::find(allowed.begin(), allowed.end(), sample) == allowed.end()) {
            allowed.push_back(sample);
        }
    }
    return allowed;
}

bool ModuleReference::Allows(std::size_t index, int16_t sample) const {
    if (sample == Sample(index)) return true;
    const std::vector<int16_t> allowed = Allowed(index);
    return allowed.empty() || std::find(allowed.begin(), allowed.end(), sample) != allowed.end();
}

// Positions in luma index the reference arrays directly, so the span must not hold more samples
// than the frame. Samples equal to the module's are counted neither as differing nor as
// mismatches.
Agreement ModuleReference::Compare(std::span<const int16_t> luma) const {
    Agreement agreement;
    agreement.samples = luma.size();
    agreement.onlyRangeChecked = onlyRange_;
    auto mismatch = [&](std::size_t i, const std::string& why) {
        // The count rises on each call, but the text is built only for the first mismatch.
        if (agreement.mismatches++ == 0) {
            std::ostringstream text;
            text << "row " << i / width_ << " column " << i % width_ << ": " << luma[i] << ", "
                 << why;
            agreement.firstMismatch = text.str();
        }
    };
    if (onlyRange_) {
        bool reachesZero = false;
        for (std::size_t i = 0; i < luma.size(); ++i) {
            reachesZero = reachesZero || luma[i] == 0;
            if (luma[i] < 0 || luma[i] > 4096) mismatch(i, "outside 0..4096");
        }
        // A picture that never reaches 0 adds one mismatch, reported at index 0; the empty check
        // keeps that index valid.
        if (!reachesZero && !luma.empty()) mismatch(0, "no sample is 0");
        return agreement;
    }
    for (std::size_t i = 0; i < luma.size(); ++i) {
        if (luma[i] == Sample(i)) continue;
        if (Allows(i, luma[i])) {
            ++agreement.differing;
        } else {
            std::ostringstream why;
            // Seventeen significant digits identify a double exactly, so the message shows how
            // close the value lies to an integer.
            why.precision(17);
            why << "the module's " << Sample(i) << " from " << values_[i] << " (bounds " << low_[i]
                << " .. " << high_[i] << ")";
            mismatch(i, why.str());
        }
    }
    return agreement;
}

}  // namespace testkit
