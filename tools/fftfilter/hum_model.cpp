// SPDX-License-Identifier: GPL-2.0-or-later
#include "tools/fftfilter/hum_model.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <numeric>
#include <optional>
#include <thread>
#include <utility>

#include <fftw3.h>

namespace fftfilter {
namespace {

using Complex = std::complex<double>;
constexpr double kTwoPi = 6.283185307179586476925286766559;

// The search grid of frequencies; the fit refines between its steps.
constexpr double kGridStep = 0.05;
// A bar explains this many times what the picture's own changes would by
// chance (an F ratio), or it is not taken.
constexpr double kLeastSignificance = 50.0;
// A drifting bar moves one way: its power at +drift is this many times its
// power at -drift. A fade or a flicker has both alike.
constexpr double kLeastOneWay = 10.0;
// Smaller bars are not worth the risk of removing picture.
constexpr double kLeastAmplitudeLevels = 0.3;
// Over the clip a bar must drift at least this many cycles apart from the
// picture: less is the picture's own slow change.
constexpr double kLeastDriftCycles = 1.5;
// FitAxis takes at most one bar a round, so this is also its limit of rounds.
constexpr int kMostBarsPerAxis = 4;
// A bar's size in each strip of the frame (a quarter of it) is within this
// fraction of its size in the whole frame.
constexpr double kMostStripSpread = 0.35;
// Limits two lists in Candidates: the peaks kept for each frequency, and the final list handed to
// Refine.
constexpr int kCandidatesTried = 8;
// The amplitude may change once in so many drift periods, and at most
// once in this many frames.
constexpr double kAmplitudePeriods = 3.0;
// The larger of the two spacings counts. A drift of 0.1 cycles a frame has three periods in 30
// frames, so 48 applies; at 0.03 three periods take 100 frames, and 100 applies.
constexpr double kAmplitudeFrames = 48.0;
// And in at most so many steps over the clip, which keeps a long clip's fit small.
constexpr int kMostKnots = 16;

// Samples of the wave cos or sin(2 pi cycles n / length), averaged over each
// bin as the profiles are: the sum of e^(i a n) over a bin in closed form.
std::vector<double> BinnedWave(const HumProfiles& profiles, double cycles, bool sine) {
    const std::span<const int32_t> starts = profiles.binStarts();
    std::vector<double> wave(static_cast<std::size_t>(profiles.bins()));
    // The phase gained from one position to the next, in radians.
    const double step = kTwoPi * cycles / profiles.length();
    // The divisor of the geometric series. It is zero where cycles is 0 or a multiple of the
    // length, so such values must not be passed.
    const Complex ratio = 1.0 - std::polar(1.0, step);
    for (int32_t bin = 0; bin < profiles.bins(); ++bin) {
        const int32_t count = starts[bin + 1] - starts[bin];
        const Complex sum =
            std::polar(1.0, step * starts[bin]) * (1.0 - std::polar(1.0, step * count)) / ratio;
        // Divided by the bin's width, as AddFrame does, so that the wave is blurred just as the
        // profile is and the fitted size comes out undiminished.
        wave[bin] = (sine ? sum.imag() : sum.real()) / count;
    }
    return wave;
}

// Runs work(0) to work(count - 1) on the machine's cores; the first error
// any of them meets is thrown once all have stopped.
template <typename Work>
void InParallel(int count, const Work& work) {
    // hardware_concurrency may return 0 when it cannot tell, hence the lower bound of 1. The max
    // keeps the upper bound from falling below it when count is 0.
    const int threads =
        std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, std::max(count, 1));
    std::atomic<int> next{0};
    std::mutex failed;
    std::exception_ptr error;
    const auto run = [&] {
        // The atomic counter hands each index to one thread, so work may write to a slot of its
        // own index without a lock.
        for (int i = next++; i < count; i = next++) {
            try {
                work(i);
            } catch (...) {
                // Just the first error is kept. The threads do not stop at it but go through the
                // remaining indices.
                const std::lock_guard<std::mutex> lock(failed);
                if (!error) error = std::current_exception();
            }
        }
    };
    std::vector<std::thread> pool;
    // Starts at 1 because the calling thread takes a share too; with one thread no pool is made.
    for (int t = 1; t < threads; ++t) pool.emplace_back(run);
    run();
    // The threads use this function's locals by reference, so they must all end before the error
    // is read and the locals go away.
    for (std::thread& thread : pool) thread.join();
    if (error) std::rethrow_exception(error);
}

// Solves the small square system `a` x = `b` in place (Gaussian elimination
// with partial pivoting); false when it is singular.
template <typename Value>
bool Solve(std::vector<Value>& a, std::vector<Value>& b) {
    // The matrix is stored row by row and is destroyed by the elimination; on success b holds x.
    const std::size_t n = b.size();
    for (std::size_t column = 0; column < n; ++column) {
        std::size_t pivot = column;
        for (std::size_t row = column + 1; row < n; ++row) {
            if (std::abs(a[row * n + column]) > std::abs(a[pivot * n + column])) pivot = row;
        }
        if (std::abs(a[pivot * n + column]) < 1e-300) return false;
        if (pivot != column) {
            for (std::size_t k = 0; k < n; ++k) std::swap(a[pivot * n + k], a[column * n + k]);
            std::swap(b[pivot], b[column]);
        }
        for (std::size_t row = column + 1; row < n; ++row) {
            const Value factor = a[row * n + column] / a[column * n + column];
            for (std::size_t k = column; k < n; ++k) a[row * n + k] -= factor * a[column * n + k];
            b[row] -= factor * b[column];
        }
    }
    // Back substitution from the last row up: the entries of b below the current row already hold
    // their solutions. The odd loop condition counts an unsigned index down to 0.
    for (std::size_t row = n; row-- > 0;) {
        Value sum = b[row];
        for (std::size_t k = row + 1; k < n; ++k) sum -= a[row * n + k] * b[k];
        b[row] = sum / a[row * n + row];
    }
    return true;
}

// Each frame's least-squares cos and sin coefficients at `cycles` beside a
// constant, as Re(q) cos - Im(q) sin.
std::vector<Complex> SpatialCoefficients(const HumProfiles& profiles,
                                         std::span<const double> residual, double cycles) {
    // The model is constant + x1 cos + x2 sin for one frame's profile. The constant is fitted
    // along because a wave with a fractional number of cycles does not average to zero, and
    // brightness would otherwise leak into it.
    const std::vector<double> cosine = BinnedWave(profiles, cycles, false);
    const std::vector<double> sine = BinnedWave(profiles, cycles, true);
    const std::size_t bins = cosine.size();
    const std::array<const double*, 2> waves = {cosine.data(), sine.data()};
    // The products of the three basis waves do not depend on the frame, so the matrix is inverted
    // once and then applied to each frame.
    std::vector<double> gram(9, 0.0);
    for (std::size_t b = 0; b < bins; ++b) {
        const double u[3] = {1.0, cosine[b], sine[b]};
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) gram[i * 3 + j] += u[i] * u[j];
    }
    // The inverse of the Gram matrix, column by column.
    std::array<std::array<double, 3>, 3> inverse{};
    for (int j = 0; j < 3; ++j) {
        std::vector<double> a = gram;
        std::vector<double> e(3, 0.0);
        e[j] = 1.0;
        // An empty result means that this frequency cannot be fitted; Evaluate and Candidates both
        // test for it.
        if (!Solve(a, e)) return {};
        for (int i = 0; i < 3; ++i) inverse[i][j] = e[i];
    }
    // The residual holds the frames end to end, one value a bin.
    const int64_t frames = static_cast<int64_t>(residual.size() / bins);
    std::vector<Complex> coefficients(static_cast<std::size_t>(frames));
    for (int64_t t = 0; t < frames; ++t) {
        const double* y = residual.data() + t * bins;
        double r[3] = {0, 0, 0};
        for (std::size_t b = 0; b < bins; ++b) {
            r[0] += y[b];
            r[1] += y[b] * waves[0][b];
            r[2] += y[b] * waves[1][b];
        }
        double x[3];
        for (int i = 0; i < 3; ++i)
            x[i] = inverse[i][0] * r[0] + inverse[i][1] * r[1] + inverse[i][2] * r[2];
        // The minus makes the real part of q e^(i angle) the fitted wave: 3 cos + 2 sin is kept as
        // 3 - 2i. A steady drift then shows as q turning at a constant rate from frame to frame.
        coefficients[t] = Complex(x[1], -x[2]);
    }
    return coefficients;
}

// The series minus its mean over `window` frames centred on each (fewer at
// the ends): the picture's slow changes taken out.
std::vector<Complex> HighPass(std::span<const Complex> series, int window) {
    const int64_t frames = static_cast<int64_t>(series.size());
    // Running sums with a leading zero, so that the mean of any window takes one subtraction,
    // however long the window is.
    std::vector<Complex> sums(series.size() + 1);
    for (int64_t t = 0; t < frames; ++t) sums[t + 1] = sums[t] + series[t];
    const int64_t half = window / 2;
    std::vector<Complex> out(series.size());
    for (int64_t t = 0; t < frames; ++t) {
        // With a window of 5, frame 0 is compared with the mean of frames 0 to 2, and frame 10 of
        // a long clip with that of frames 8 to 12.
        const int64_t first = std::max<int64_t>(0, t - half);
        const int64_t last = std::min(frames - 1, t + half);
        out[t] = series[t] - (sums[last + 1] - sums[first]) / double(last - first + 1);
    }
    return out;
}

// Hat functions on evenly spaced knots: a piecewise linear amplitude.
double Hat(int64_t t, int knot, int knots, int64_t frames) {
    // One knot means a constant amplitude, and the spacing below would divide by zero.
    if (knots == 1) return 1.0;
    const double spacing = double(frames - 1) / (knots - 1);
    const double distance = std::abs(double(t) - knot * spacing) / spacing;
    // Between two knots their weights add up to 1. With 97 frames and 3 knots the spacing is 48,
    // so frame 12 has 0.75 of the first knot and 0.25 of the second.
    return std::max(0.0, 1.0 - distance);
}

// The residual energy of the least-squares fit of `y` by the chosen columns.
struct LeastSquares {
    double residualEnergy = 0;
    std::vector<Complex> coefficients;
};

// Solves the normal equations, with conjugates because the columns are complex. With no columns at
// all, the residual energy is that of y itself.
LeastSquares Fit(const std::vector<std::vector<Complex>>& columns, std::span<const Complex> y) {
    const std::size_t n = columns.size();
    LeastSquares fit;
    std::vector<Complex> gram(n * n);
    std::vector<Complex> right(n);
    double trace = 0;
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < n; ++j) {
            Complex sum = 0;
            for (std::size_t t = 0; t < y.size(); ++t)
                sum += std::conj(columns[i][t]) * columns[j][t];
            gram[i * n + j] = sum;
        }
        Complex sum = 0;
        for (std::size_t t = 0; t < y.size(); ++t) sum += std::conj(columns[i][t]) * y[t];
        right[i] = sum;
        trace += gram[i * n + i].real();
    }
    // A touch of ridge keeps nearly collinear columns solvable.
    for (std::size_t i = 0; i < n; ++i)
        gram[i * n + i] += 1e-9 * trace / double(std::max<std::size_t>(n, 1));
    // Solve leaves the solution in right. If the system is singular all the same, the coefficients
    // become zero and the fit explains nothing, instead of passing on half-eliminated values.
    if (n > 0 && !Solve(gram, right)) right.assign(n, 0.0);
    fit.coefficients = right;
    for (std::size_t t = 0; t < y.size(); ++t) {
        Complex model = 0;
        for (std::size_t i = 0; i < n; ++i) model += right[i] * columns[i][t];
        fit.residualEnergy += std::norm(y[t] - model);
    }
    return fit;
}

// One candidate bar, fitted and judged.
struct Trial {
    double cycles = 0;
    double drift = 0;
    // The bar's energy per knot, divided by the noise left over per degree of freedom; compared
    // with kLeastSignificance.
    double significance = 0;
    // The energy at +drift over that at -drift, compared with kLeastOneWay.
    double oneWay = 0;
    double rmsAmplitude = 0;
    // The energy that only the bar's columns can explain. Refine climbs on this value.
    double barEnergy = 0;
    std::vector<Complex> amplitude;  // per frame, with the drift's rotation
    std::string verdict;             // empty: taken
};

// The working state for one direction of the frame. The two kinds of residual must change
// together, as SubtractBar does it, or the strip check would compare a bar with profiles that
// still hold earlier ones. The profiles are referred to, not copied.
struct Axis {
    const HumProfiles& profiles;
    HumAxis axis;
    int64_t frames;
    std::vector<double> residual;  // the whole frames' profiles less the bars taken
    std::vector<std::vector<double>> stripResidual;  // and each strip's
    double velocity = 0;                             // the picture's, positions a frame
    // How much a profile value changes for one level; amplitudes are divided by it before they are
    // compared with the limit in levels.
    double levelScale = 1;
};

// One period of the drift, so that the moving mean largely cancels the bar and HighPass leaves it
// standing. A drift of 0.05 in a clip of 200 frames gives 20, made odd as 21 so that the window is
// centred. The lower bound of 1e-6 guards against a drift of 0.
int WindowFor(double drift, int64_t frames) {
    const long period = std::lround(1.0 / std::max(std::abs(drift), 1e-6));
    const long window = std::clamp<long>(period, 3, std::max<long>(3, frames / 2)) | 1;
    return static_cast<int>(window);
}

const char* Along(HumAxis axis) {
    return axis == HumAxis::kRows ? "down the frame" : "across the frame";
}

// Turns the residual into one complex number a frame, whose rotation over time is the drift, and
// fits it with waves turning at +drift (the bar) and at -drift (its counterpart). Leaving out
// either set shows what it alone explains. The tests on significance, direction, picture motion
// and strength then decide the verdict.
Trial Evaluate(const Axis& axis, double cycles, double drift, int window) {
    Trial trial;
    trial.cycles = cycles;
    trial.drift = drift;
    const int64_t frames = axis.frames;
    const std::vector<Complex> q = SpatialCoefficients(axis.profiles, axis.residual, cycles);
    if (q.empty()) {
        trial.verdict = "cannot be fitted";
        return trial;
    }
    // The fitted columns get the same high-pass below, so that what the filter takes from a bar is
    // missing on both sides and the coefficients are not biased by it.
    const std::vector<Complex> y = HighPass(q, window);
    const double spacing = std::max(kAmplitudePeriods / std::abs(drift), kAmplitudeFrames);
    // At a spacing of 48 frames, a clip of 241 frames has 240 / 48 + 1 = 6 knots.
    const int knots =
        std::min(kMostKnots, static_cast<int>(std::floor(double(frames - 1) / spacing)) + 1);
    std::vector<std::vector<Complex>> raw;
    std::vector<std::vector<Complex>> bar, counter;
    for (int sign : {1, -1}) {
        for (int knot = 0; knot < knots; ++knot) {
            std::vector<Complex> column(static_cast<std::size_t>(frames));
            for (int64_t t = 0; t < frames; ++t) {
                column[t] = Hat(t, knot, knots, frames) *
                            std::polar(1.0, sign * kTwoPi * drift * double(t));
            }
            // Kept without the high-pass, since the amplitude to subtract later must be that of
            // the whole bar.
            if (sign == 1) raw.push_back(column);
            (sign == 1 ? bar : counter).push_back(HighPass(column, window));
        }
    }
    // The bar's columns come first, so the first coefficients of the full fit, one a knot, are the
    // bar's.
    std::vector<std::vector<Complex>> both = bar;
    both.insert(both.end(), counter.begin(), counter.end());
    const LeastSquares full = Fit(both, y);
    // Comparing with a fit that still has the counterpart credits the bar only with energy that
    // the opposite drift cannot explain.
    const LeastSquares withoutBar = Fit(counter, y);
    const LeastSquares withoutCounter = Fit(bar, y);
    // Takes off one for each of the two sets' columns and one for the mean that the high-pass
    // removed, and never falls below 1, so short clips do not divide by zero.
    const double dof = std::max<double>(1.0, double(frames) - 2.0 * knots - 1.0);
    const double noise = std::max(full.residualEnergy / dof, 1e-300);
    trial.barEnergy = std::max(0.0, withoutBar.residualEnergy - full.residualEnergy);
    const double counterEnergy = std::max(0.0, withoutCounter.residualEnergy - full.residualEnergy);
    // With a noise of 1 and 6 knots, a bar energy of 600 gives 100, above the 50 needed.
    trial.significance = trial.barEnergy / knots / noise;
    trial.oneWay = trial.barEnergy / std::max(counterEnergy, 1e-300);
    trial.amplitude.assign(static_cast<std::size_t>(frames), 0.0);
    double power = 0;
    // Rebuilds the bar in each frame from its knots. The drift's rotation stays in, so the result
    // can be applied to a frame without knowing the drift.
    for (int64_t t = 0; t < frames; ++t) {
        for (int knot = 0; knot < knots; ++knot)
            trial.amplitude[t] += full.coefficients[knot] * raw[knot][t];
        power += std::norm(trial.amplitude[t]);
    }
    trial.rmsAmplitude = std::sqrt(power / double(frames));
    // Where the picture's own content at this frequency moves by a pan.
    const double pictureDrift = -cycles * axis.velocity / axis.profiles.length();
    char text[256];
    // The first test that fails names the verdict. This one must stand first: comparisons with NaN
    // are false, so a NaN would fall through the others and the bar would be taken.
    if (!std::isfinite(trial.rmsAmplitude) || !std::isfinite(trial.significance)) {
        std::snprintf(text, sizeof text, "cannot be fitted");
    } else if (trial.significance < kLeastSignificance) {
        std::snprintf(text, sizeof text,
                      "stands only %.1f times over the picture's own changes (%g needed)",
                      trial.significance, kLeastSignificance);
    } else if (trial.oneWay < kLeastOneWay) {
        std::snprintf(text, sizeof text, "does not drift one way (a fade or a flicker)");
    } else if (std::abs(drift - pictureDrift) * double(frames) < kLeastDriftCycles) {
        // At 5 cycles over 1000 positions, a picture moving 2 positions a frame drifts by -5 * 2 /
        // 1000 = -0.01. Over 100 frames a wave at -0.005 is just 0.5 cycles apart from it and is
        // refused; one at +0.02 is 3 cycles apart and passes.
        std::snprintf(text, sizeof text,
                      "moves with the picture (a pan over a pattern of its own)");
    } else if (trial.rmsAmplitude < kLeastAmplitudeLevels * axis.levelScale) {
        std::snprintf(text, sizeof text, "is only %.2f levels strong (%g needed)",
                      trial.rmsAmplitude / axis.levelScale, kLeastAmplitudeLevels);
    } else {
        text[0] = '\0';
    }
    trial.verdict = text;
    return trial;
}

// The vertex of the parabola through three evenly spaced values, kept
// within a step of the middle.
double ParabolaVertex(double left, double middle, double right, double at, double step) {
    // Values of 1, 3 and 2 give a curvature of -3 and move the vertex 0.5 * (1 - 2) / -3, about
    // 0.17 steps, to the right. Without a downward curve there is no peak, so it goes one step
    // towards the larger side, or stays when both are equal.
    const double curvature = left - 2 * middle + right;
    if (curvature >= 0) return left > right ? at - step : (right > left ? at + step : at);
    return at + std::clamp(0.5 * (left - right) / curvature, -1.0, 1.0) * step;
}

Trial Refine(const Axis& axis, double cycles, double drift) {
    // The window stays that of the starting drift throughout, so that the energies compared come
    // from the same filtered series.
    const int window = WindowFor(drift, axis.frames);
    double cycleStep = kGridStep / 2;
    // At least as wide as one bin of the transform in Candidates, whose length is twice the frames
    // or more, so a peak between two bins is within reach.
    double driftStep = 0.5 / double(axis.frames);
    const auto energy = [&](double f, double d) { return Evaluate(axis, f, d, window).barEnergy; };
    // Improves frequency and drift in turn, each with the other's newest value, and halves both
    // steps after each round: the frequency step goes from 0.025 to about 0.003 in the fourth.
    for (int round = 0; round < 4; ++round) {
        const double middle = energy(cycles, drift);
        cycles = ParabolaVertex(energy(cycles - cycleStep, drift), middle,
                                energy(cycles + cycleStep, drift), cycles, cycleStep);
        // Clamped before the drift is tried, so that the drift is fitted at the frequency that
        // will be kept.
        cycles = std::clamp(cycles, kHumFewestCycles, kHumMostCycles);
        const double middleDrift = energy(cycles, drift);
        drift = ParabolaVertex(energy(cycles, drift - driftStep), middleDrift,
                               energy(cycles, drift + driftStep), drift, driftStep);
        cycleStep /= 2;
        driftStep /= 2;
    }
    // The climb uses energies alone; the verdict and the amplitude are worked out here, at the
    // final point.
    return Evaluate(axis, cycles, drift, window);
}

// The picture's motion along the axis, positions a frame: the median of
// the shifts that best match consecutive profiles, on their detail finer
// than any bar (above kHumMostCycles, where bars put nothing), so that the
// bars' own drift is not taken for the picture's.
double PictureVelocity(const HumProfiles& profiles) {
    const int32_t bins = profiles.bins();
    const int64_t frames = profiles.frames();
    // Shifts of up to an eighth of the profile either way are tried.
    const int32_t most = std::max(1, bins / 8);
    const int32_t lowest = static_cast<int32_t>(kHumMostCycles) + 4;
    // With so few bins there is hardly any detail finer than the bars, and the picture counts as
    // still.
    if (bins / 2 <= lowest + 4) return 0;
    // One row of samples for each frequency, worked out once and used for all frames.
    std::vector<Complex> waves(std::size_t(bins) * (bins / 2 - lowest));
    for (int32_t k = lowest; k < bins / 2; ++k) {
        for (int32_t b = 0; b < bins; ++b) {
            waves[std::size_t(k - lowest) * bins + b] = std::polar(1.0, kTwoPi * k * b / bins);
        }
    }
    const auto detail = [&](int64_t t) {
        const std::vector<double> p = profiles.Whole(t);
        const double mean = std::accumulate(p.begin(), p.end(), 0.0) / bins;
        std::vector<double> windowed(p.size());
        for (int32_t b = 0; b < bins; ++b) {
            // The taper brings both ends to zero. Otherwise the jump between the last bin and the
            // first would spread over the fine frequencies and stay in place while the picture
            // moves.
            windowed[b] = (p[b] - mean) * (0.5 - 0.5 * std::cos(kTwoPi * (b + 0.5) / bins));
        }
        std::vector<double> out(p.size(), 0.0);
        // Adds back just the frequencies from lowest upwards, so the result is the profile without
        // its broad shapes.
        for (int32_t k = lowest; k < bins / 2; ++k) {
            const Complex* wave = waves.data() + std::size_t(k - lowest) * bins;
            Complex coefficient = 0;
            for (int32_t b = 0; b < bins; ++b) coefficient += windowed[b] * std::conj(wave[b]);
            for (int32_t b = 0; b < bins; ++b)
                out[b] += 2.0 * (coefficient * wave[b]).real() / bins;
        }
        return out;
    };
    std::vector<double> shifts;
    // Needs at least one frame; FitHum has turned short clips away before this.
    std::vector<double> previous = detail(0);
    for (int64_t t = 1; t < frames; ++t) {
        std::vector<double> current = detail(t);
        std::vector<double> score(static_cast<std::size_t>(2 * most + 1));
        for (int32_t s = -most; s <= most; ++s) {
            double sum = 0, left = 0, right = 0;
            // Runs over the bins that both profiles have at this shift. For s = 3, bin 3 is
            // compared with bin 0 of the frame before, so a positive shift means motion towards
            // higher positions.
            for (int32_t b = std::max(0, s); b < std::min(bins, bins + s); ++b) {
                sum += current[b] * previous[b - s];
                left += current[b] * current[b];
                right += previous[b - s] * previous[b - s];
            }
            // Divided by the energy of the overlap, so that a large shift with fewer bins in
            // common is not at a disadvantage.
            score[s + most] = sum / std::sqrt(std::max(left * right, 1e-300));
        }
        const auto best = std::max_element(score.begin(), score.end()) - score.begin();
        double shift = double(best - most);
        // At either end of the range one neighbour is missing, so the shift stays a whole number
        // of bins.
        if (best > 0 && best < long(score.size()) - 1) {
            shift = ParabolaVertex(score[best - 1], score[best], score[best + 1], shift, 1.0);
        }
        shifts.push_back(shift);
        previous = std::move(current);
    }
    if (shifts.empty()) return 0;
    // A median, so that a few cuts or false matches do not move the result.
    std::nth_element(shifts.begin(), shifts.begin() + shifts.size() / 2, shifts.end());
    // From bins to positions: 1.5 bins, with 540 bins over 1080 positions, are 3 positions a
    // frame.
    return shifts[shifts.size() / 2] * double(profiles.length()) / bins;
}

// The drift a bin of the zero-padded transform over time stands for.
double DriftOfBin(std::size_t k, std::size_t length) {
    // The upper half of the bins stands for negative drifts: of 512 bins, bin 10 is 10/512 and bin
    // 500 is -12/512 cycles a frame.
    return (k < length / 2 ? double(k) : double(k) - double(length)) / double(length);
}

struct Candidate {
    double cycles;
    double drift;
    // Ranks the candidates among themselves; Refine works out its own energies.
    double power;
};

// Leaves at least four bins to a cycle, so short profiles are searched over fewer frequencies.
double MostCycles(const HumProfiles& profiles) {
    return std::min(kHumMostCycles, profiles.bins() / 4.0);
}

// The strongest local maxima of the power over frequency and drift, with
// the series detrended and windowed over the clip.
std::vector<Candidate> Candidates(const Axis& axis) {
    const int64_t frames = axis.frames;
    // A power of two and at least twice the frames: 300 frames give 1024. The padding puts the
    // bins closer together than the clip's own resolution, so a peak between two is not missed.
    std::size_t length = 256;
    while (length < std::size_t(2 * frames)) length *= 2;
    const double top = MostCycles(axis.profiles);
    // The small addition keeps rounding from losing the last step of the grid.
    const int steps = static_cast<int>(std::floor((top - kHumFewestCycles) / kGridStep + 1e-9)) + 1;
    if (steps < 1) return {};
    // Slower peaks would fail the drift test for a still picture anyway. For 300 frames the limit
    // is 0.005 cycles a frame.
    const double leastDrift = kLeastDriftCycles / double(frames);
    // Each frequency's strongest peaks over drift, as (power, bin).
    std::vector<std::vector<std::pair<double, std::size_t>>> peaks(static_cast<std::size_t>(steps));
    struct Free {
        void operator()(fftw_complex* p) const { fftw_free(p); }
    };
    using Buffer = std::unique_ptr<fftw_complex, Free>;
    // FFTW's planner must not run on several threads at once, so the one plan is made here, before
    // the work is shared out. The buffers below come from the same allocator because a plan may be
    // run only on arrays aligned like its own.
    Buffer planned(fftw_alloc_complex(length));
    if (!planned) throw std::bad_alloc();
    const auto destroy = [](fftw_plan p) { fftw_destroy_plan(p); };
    const std::unique_ptr<std::remove_pointer_t<fftw_plan>, decltype(destroy)> plan(
        fftw_plan_dft_1d(static_cast<int>(length), planned.get(), planned.get(), FFTW_FORWARD,
                         FFTW_ESTIMATE),
        destroy);
    // The Legendre polynomials up to degree 3 over the clip. Being nearly orthogonal, they keep
    // the trend's fit well conditioned, which plain powers of x would not.
    std::vector<std::vector<Complex>> trend(4, std::vector<Complex>(std::size_t(frames)));
    for (int64_t t = 0; t < frames; ++t) {
        const double x = frames > 1 ? 2.0 * t / double(frames - 1) - 1.0 : 0.0;
        trend[0][t] = 1;
        trend[1][t] = x;
        trend[2][t] = 1.5 * x * x - 0.5;
        trend[3][t] = 2.5 * x * x * x - 1.5 * x;
    }
    InParallel(steps, [&](int step) {
        const double cycles = kHumFewestCycles + step * kGridStep;
        const std::vector<Complex> q = SpatialCoefficients(axis.profiles, axis.residual, cycles);
        if (q.empty()) return;
        Buffer buffer(fftw_alloc_complex(length));
        if (!buffer) throw std::bad_alloc();
        fftw_complex* series = buffer.get();
        // The slow trend is taken out before the taper; its power near drift 0 would otherwise
        // spill over into the slow drifts searched here.
        const LeastSquares slow = Fit(trend, q);
        for (int64_t t = 0; t < frames; ++t) {
            Complex value = q[t];
            for (int degree = 0; degree < 4; ++degree)
                value -= slow.coefficients[degree] * trend[degree][t];
            const double hann = 0.5 - 0.5 * std::cos(kTwoPi * (t + 0.5) / double(frames));
            series[t][0] = value.real() * hann;
            series[t][1] = value.imag() * hann;
        }
        for (std::size_t t = std::size_t(frames); t < length; ++t) series[t][0] = series[t][1] = 0;
        // The plan's new-array form may run on several threads at once.
        fftw_execute_dft(plan.get(), series, series);
        // The forward transform's bin k matches e^(2 pi i k t / L): drift k / L.
        const auto power = [&](std::size_t k) {
            // Wraps round, so the first and last bins are neighbours. The caller passes k + length
            // - 1 for the bin below, because k - 1 would underflow at 0.
            k %= length;
            return series[k][0] * series[k][0] + series[k][1] * series[k][1];
        };
        // Each step fills its own list, so the threads need no lock here.
        std::vector<std::pair<double, std::size_t>>& found = peaks[std::size_t(step)];
        for (std::size_t k = 0; k < length; ++k) {
            const double value = power(k);
            // Strict on one side only, so that two equal neighbouring bins give one peak and not
            // two or none.
            if (std::abs(DriftOfBin(k, length)) >= leastDrift && value > 0 &&
                value > power(k + length - 1) && value >= power(k + 1)) {
                found.emplace_back(value, k);
            }
        }
        const std::size_t kept = std::min(found.size(), std::size_t(kCandidatesTried));
        std::partial_sort(found.begin(), found.begin() + std::ptrdiff_t(kept), found.end(),
                          std::greater<>());
        found.resize(kept);
    });
    // Peaks over frequency too: none stronger one step of frequency away,
    // at a drift at most a bin away.
    std::vector<Candidate> found;
    for (int step = 0; step < steps; ++step) {
        for (const auto& [value, k] : peaks[std::size_t(step)]) {
            bool peak = true;
            for (int s = std::max(0, step - 1); s <= std::min(steps - 1, step + 1) && peak; ++s) {
                if (s == step) continue;
                for (const auto& [other, kk] : peaks[std::size_t(s)]) {
                    // The shorter way round the circle of drifts: of 512 bins, 511 and 0 are one
                    // apart.
                    const std::size_t apart =
                        std::min((kk + length - k) % length, (k + length - kk) % length);
                    if (apart <= 1 && other > value) peak = false;
                }
            }
            if (peak)
                found.push_back(
                    {kHumFewestCycles + step * kGridStep, DriftOfBin(k, length), value});
        }
    }
    // FitAxis relies on this order: it takes the first candidate that passes.
    std::sort(found.begin(), found.end(),
              [](const Candidate& a, const Candidate& b) { return a.power > b.power; });
    if (found.size() > std::size_t(kCandidatesTried)) found.resize(kCandidatesTried);
    return found;
}

// Takes the same wave from the whole profile and from each strip, in the form in which
// SpatialCoefficients fits it, so the next round sees what is left.
void SubtractBar(Axis& axis, const HumBar& bar) {
    const std::vector<double> cosine = BinnedWave(axis.profiles, bar.cycles, false);
    const std::vector<double> sine = BinnedWave(axis.profiles, bar.cycles, true);
    const std::size_t bins = cosine.size();
    const auto subtract = [&](std::vector<double>& residual) {
        for (int64_t t = 0; t < axis.frames; ++t) {
            double* y = residual.data() + t * bins;
            const Complex a = bar.amplitude[t];
            for (std::size_t b = 0; b < bins; ++b)
                y[b] -= a.real() * cosine[b] - a.imag() * sine[b];
        }
    };
    subtract(axis.residual);
    for (std::vector<double>& strip : axis.stripResidual) subtract(strip);
}

// How far the bar's size in the strips strays from its size in the whole
// frame at most, as a fraction: a bar lies across the whole frame alike.
double StripSpread(const Axis& axis, const Trial& trial, int window) {
    // The bar goes through the same high-pass as the strips' series, or the two could not be
    // compared.
    std::vector<Complex> model = HighPass(trial.amplitude, window);
    double norm = 0;
    for (const Complex& value : model) norm += std::norm(value);
    // A bar with nothing left after the high-pass cannot be compared, so the value is large enough
    // to be refused.
    if (norm <= 0) return 1e300;
    double spread = 0;
    for (const std::vector<double>& strip : axis.stripResidual) {
        // Cannot come back empty: Evaluate has already fitted this frequency, and the fit's matrix
        // does not depend on the profile's values.
        const std::vector<Complex> q =
            HighPass(SpatialCoefficients(axis.profiles, strip, trial.cycles), window);
        Complex projection = 0;
        for (std::size_t t = 0; t < q.size(); ++t) projection += std::conj(model[t]) * q[t];
        // A strip with the very same bar gives 1 and thus no spread. One with 0.7 of it gives 0.3,
        // which is allowed; one without it gives about 1, which is not. A bar out of phase counts
        // as different too.
        spread = std::max(spread, std::abs(projection / norm - 1.0));
    }
    return spread;
}

HumBar BarOf(const Trial& trial, HumAxis axis, int64_t frames) {
    HumBar bar;
    bar.axis = axis;
    bar.cycles = trial.cycles;
    bar.drift = trial.drift;
    bar.amplitude = trial.amplitude;
    // Starts far above any real size, so the first frame replaces it.
    bar.leastAmplitude = 1e300;
    double sum = 0;
    for (int64_t t = 0; t < frames; ++t) {
        // The amplitude without the drift's rotation is the same size.
        const double size = std::abs(trial.amplitude[t]);
        sum += size;
        bar.leastAmplitude = std::min(bar.leastAmplitude, size);
        bar.mostAmplitude = std::max(bar.mostAmplitude, size);
    }
    bar.meanAmplitude = frames > 0 ? sum / double(frames) : 0;
    return bar;
}

std::string Describe(const Trial& trial, HumAxis axis) {
    char text[320];
    std::snprintf(text, sizeof text,
                  "the strongest drifting wave (%.2f cycles %s, drift %+.4f cycles a frame) %s",
                  trial.cycles, Along(axis), trial.drift, trial.verdict.c_str());
    return text;
}

// The bars of one axis, strongest first; `why` says why none was taken.
std::vector<HumBar> FitAxis(Axis& axis, std::string& why) {
    std::vector<HumBar> bars;
    std::optional<Trial> strongestRefused;
    // Each round searches the residual afresh, because a strong bar can hide weaker ones until it
    // has been subtracted.
    for (int round = 0; round < kMostBarsPerAxis; ++round) {
        std::optional<Trial> taken;
        const std::vector<Candidate> candidates = Candidates(axis);
        std::vector<Trial> trials(candidates.size());
        InParallel(static_cast<int>(candidates.size()), [&](int i) {
            Trial trial = Refine(axis, candidates[i].cycles, candidates[i].drift);
            if (trial.verdict.empty()) {
                // The window comes from the candidate's drift and not from the refined one, to
                // match the window in which Refine judged the trial.
                const double spread =
                    StripSpread(axis, trial, WindowFor(candidates[i].drift, axis.frames));
                if (spread > kMostStripSpread) {
                    char text[160];
                    std::snprintf(
                        text, sizeof text,
                        "is not alike across the frame (its strips differ by up to %.0f%%, "
                        "%.0f%% allowed): the picture's own",
                        100 * spread, 100 * kMostStripSpread);
                    trial.verdict = text;
                }
            }
            // Stored by index and not appended, which needs no lock and keeps the candidates'
            // order.
            trials[i] = std::move(trial);
        });
        // The strongest candidate that passes, as the map ranks them.
        for (Trial& trial : trials) {
            if (trial.verdict.empty()) {
                taken = std::move(trial);
                break;
            }
            // Remembered across the rounds, but told only when the axis ends up with no bar.
            if (!strongestRefused || trial.barEnergy > strongestRefused->barEnergy)
                strongestRefused = trial;
        }
        // Nothing was subtracted, so another round would find the same again.
        if (!taken) break;
        bars.push_back(BarOf(*taken, axis.axis, axis.frames));
        SubtractBar(axis, bars.back());
    }
    if (bars.empty()) {
        why = strongestRefused
                  ? Describe(*strongestRefused, axis.axis)
                  : std::string("no wave of ") + "0.5 to 20 cycles drifts " + Along(axis.axis);
    }
    return bars;
}

}  // namespace

HumProfiles::HumProfiles(int32_t length, int32_t across) : length_(std::max(length, 1)) {
    // Never more bins than positions, so each bin holds at least one and its average has a
    // divisor.
    const int32_t bins = std::min(length_, kHumMostBins);
    binStarts_.resize(std::size_t(bins) + 1);
    for (int32_t b = 0; b <= bins; ++b) {
        // Multiplied in 64 bits so that it cannot overflow. 1000 positions in 300 bins start at 0,
        // 3, 6 and 10: the widths differ by one at most, and the last bound is the length itself.
        binStarts_[b] = static_cast<int32_t>(int64_t(b) * length_ / bins);
    }
    across = std::max(across, 1);
    // A frame narrower than the usual number of strips gets one for each position across it.
    const int32_t strips = std::min(across, kMostStrips);
    stripStarts_.resize(std::size_t(strips) + 1);
    for (int32_t s = 0; s <= strips; ++s) {
        stripStarts_[s] = static_cast<int32_t>(int64_t(s) * across / strips);
    }
}

// Expects strips() times length() means, strip after strip, and appends the bins' averages in that
// order, which Frame counts on.
void HumProfiles::AddFrame(std::span<const double> means) {
    for (int32_t s = 0; s < strips(); ++s) {
        const double* strip = means.data() + std::size_t(s) * length_;
        for (int32_t b = 0; b < bins(); ++b) {
            double sum = 0;
            for (int32_t n = binStarts_[b]; n < binStarts_[b + 1]; ++n) sum += strip[n];
            values_.push_back(static_cast<float>(sum / (binStarts_[b + 1] - binStarts_[b])));
        }
    }
}

// With 4 strips of 540 bins, strip 1 of frame 2 starts at (2 * 4 + 1) * 540 = 4860. The span
// points into the stored values, so it must not be kept across a call of AddFrame, which may move
// them.
std::span<const float> HumProfiles::Frame(int64_t frame, int32_t strip) const {
    return std::span<const float>(values_).subspan((std::size_t(frame) * strips() + strip) * bins(),
                                                   std::size_t(bins()));
}

std::vector<double> HumProfiles::Whole(int64_t frame) const {
    std::vector<double> whole(std::size_t(bins()), 0.0);
    const double across = stripStarts_.back();
    for (int32_t s = 0; s < strips(); ++s) {
        // Strips can differ in width by one, so each counts by its share; the shares add up to 1.
        const double weight = (stripStarts_[s + 1] - stripStarts_[s]) / across;
        const std::span<const float> strip = Frame(frame, s);
        for (int32_t b = 0; b < bins(); ++b) whole[b] += weight * strip[b];
    }
    return whole;
}

// Overwrites both spans. The bars are worked out at every position and not per bin, so the spans
// should have one entry for each row and each column.
void HumModel::Offsets(int64_t frame, std::span<double> rows, std::span<double> columns) const {
    std::fill(rows.begin(), rows.end(), 0.0);
    std::fill(columns.begin(), columns.end(), 0.0);
    // Comes after the fill, so a frame outside the fitted clip gets offsets of zero.
    if (frame < 0 || frame >= frames) return;
    for (const HumBar& bar : bars) {
        const std::span<double> out = bar.axis == HumAxis::kRows ? rows : columns;
        const double length = bar.axis == HumAxis::kRows ? height : width;
        // The drift is already in this value as its rotation, so the frame number is not needed
        // again below.
        const Complex a = bar.amplitude[frame];
        const double step = kTwoPi * bar.cycles / length;
        for (std::size_t n = 0; n < out.size(); ++n) {
            out[n] += a.real() * std::cos(step * double(n)) - a.imag() * std::sin(step * double(n));
        }
    }
}

HumModel FitHum(const HumProfiles& rows, const HumProfiles& columns, double levelScale) {
    HumModel model;
    model.height = rows.length();
    model.width = columns.length();
    // Only the frames that both sets of profiles have are fitted.
    model.frames = std::min(rows.frames(), columns.frames());
    if (model.frames < kHumFewestFrames) {
        model.nothingFound = "the clip has " + std::to_string(model.frames) +
                             " frames; bars are told from the picture by their drift over " +
                             std::to_string(kHumFewestFrames) + " frames or more";
        return model;
    }
    std::string reasons;
    for (const HumProfiles* profiles : {&rows, &columns}) {
        const HumAxis which = profiles == &rows ? HumAxis::kRows : HumAxis::kColumns;
        // The residuals start empty and are filled below with the profiles as they are, since no
        // bar has been taken yet.
        Axis axis{*profiles, which, model.frames, {}, {}, 0, levelScale};
        axis.stripResidual.resize(std::size_t(profiles->strips()));
        for (int64_t t = 0; t < model.frames; ++t) {
            const std::vector<double> whole = profiles->Whole(t);
            axis.residual.insert(axis.residual.end(), whole.begin(), whole.end());
            for (int32_t s = 0; s < profiles->strips(); ++s) {
                const std::span<const float> p = profiles->Frame(t, s);
                axis.stripResidual[s].insert(axis.stripResidual[s].end(), p.begin(), p.end());
            }
        }
        // Must be set before FitAxis, whose trials compare their drift with it.
        axis.velocity = PictureVelocity(*profiles);
        std::string why;
        std::vector<HumBar> bars = FitAxis(axis, why);
        model.bars.insert(model.bars.end(), bars.begin(), bars.end());
        if (!why.empty()) reasons += (reasons.empty() ? "" : "; ") + why;
    }
    // With a bar on one axis, the other axis's reason is dropped.
    if (model.bars.empty()) model.nothingFound = reasons;
    return model;
}

}  // namespace fftfilter
