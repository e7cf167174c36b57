// SPDX-License-Identifier: GPL-2.0-or-later
// How far FFTW's transforms stray from the exact ones, measured against a
// long double reference: the constant c of the bound
//   ||computed - exact|| <= c * eps * log2(N) * ||exact||   (2-norms)
// for the module's complex 2-D transforms and for the adapters' row and
// column passes, forward and round trip, on frames of several sizes and
// kinds. docs/accuracy.md derives the tests' tolerance from it.
//
//   fft_accuracy [--large]   (--large adds 1280 x 720 and 1920 x 1080)
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <limits>
#include <numbers>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fftw3.h>

#include "filter/half_spectrum.h"

namespace {

using Complex = std::complex<long double>;
// The spacing of doubles just above 1, which is 2^-52, the value the printed header names. Ratio
// divides by it, so every figure in the table is a multiple of this unit.
constexpr double kEpsilon = std::numeric_limits<double>::epsilon();

// out[k] = sum_j in[j] e^(sign 2 pi i j k / n), with the twiddles taken
// from a table indexed by j k mod n, so that each is exact to long double.
void NaiveDft(const Complex* in, std::ptrdiff_t inStride, Complex* out, std::ptrdiff_t outStride,
              int n, const std::vector<Complex>& twiddles) {
    // Each output sums over every input, so one call costs n * n multiplications. The two strides
    // let one loop serve rows (stride 1) and columns (stride width). The input and output must not
    // overlap, since later outputs still read inputs after earlier outputs are written.
    for (int k = 0; k < n; ++k) {
        long double re = 0, im = 0;
        int index = 0;
        for (int j = 0; j < n; ++j) {
            const Complex value = in[j * inStride];
            const Complex twiddle = twiddles[index];
            re += value.real() * twiddle.real() - value.imag() * twiddle.imag();
            im += value.real() * twiddle.imag() + value.imag() * twiddle.real();
            index += k;
            // Both index and k are below n before the addition, so one subtraction is enough to
            // wrap. With n = 5 and k = 3 the index runs 0, 3, 1, 4, 2.
            if (index >= n) index -= n;
        }
        out[k * outStride] = Complex(re, im);
    }
}

// Entry k holds e^(sign 2 pi i k / n), with sign -1 for the forward transform. The table must be
// built for the same n that NaiveDft is given, as its index wraps at n.
std::vector<Complex> Twiddles(int n, int sign) {
    std::vector<Complex> twiddles(n);
    for (int k = 0; k < n; ++k) {
        const long double phase = sign * 2 * std::numbers::pi_v<long double> * k / n;
        twiddles[k] = Complex(std::cos(phase), std::sin(phase));
    }
    return twiddles;
}

// Runs work(i) for each i below count and returns once all are done. Calls for different i run at
// the same time, so work may write only to places that belong to its own i.
template <typename Work>
void InParallel(int count, Work work) {
    // The inner max keeps one worker even for a count of 0, and the outer min caps the pool at
    // eight.
    const int threads = std::min(8, std::max(1, count));
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
        // t is captured by value because the loop changes it while workers are already running.
        // The rest is captured by reference, which holds because the joins come before the
        // function returns. With count 10, worker 0 takes 0 and 8, and worker 1 takes 1 and 9.
        pool.emplace_back([&, t] {
            for (int i = t; i < count; i += threads) work(i);
        });
    }
    for (std::thread& thread : pool) thread.join();
}

// The exact (to long double) unnormalised 2-D DFT of a height x width frame.
std::vector<Complex> Dft2d(const std::vector<Complex>& in, int width, int height, int sign) {
    // Transforming all rows and then all columns costs N * (width + height) steps instead of N *
    // N. The row results need a buffer of their own because NaiveDft cannot work in place.
    std::vector<Complex> rows(in.size()), out(in.size());
    const std::vector<Complex> rowTwiddles = Twiddles(width, sign);
    const std::vector<Complex> columnTwiddles = Twiddles(height, sign);
    InParallel(height, [&](int r) {
        NaiveDft(&in[std::size_t(r) * width], 1, &rows[std::size_t(r) * width], 1, width,
                 rowTwiddles);
    });
    // A column mixes values from every row, so this pass may start only after the first InParallel
    // has joined its workers. Column c begins at offset c and steps by width: with width 4, column
    // 1 reads entries 1, 5, 9 and so on.
    InParallel(width,
               [&](int c) { NaiveDft(&rows[c], width, &out[c], width, height, columnTwiddles); });
    return out;
}

// std::norm gives the squared magnitude, so the root of the sum is the 2-norm.
long double Norm(const std::vector<Complex>& values) {
    long double sum = 0;
    for (const Complex& value : values) sum += std::norm(value);
    return std::sqrt(sum);
}

double Log2(int width, int height) { return std::log2(double(width) * height); }

// ||computed - exact|| / (eps log2 N ||exact||); 0 where N = 1 (exact).
double Ratio(long double error, long double exact, int width, int height) {
    // With N = 1 the logarithm is 0, and an all-zero frame has norm 0. Either would make the
    // divisor below zero.
    if (width * height == 1 || exact == 0) return 0;
    // At 256 x 256 log2 N is 16, so a relative error of 3.2 eps gives 3.2 / 16 = 0.2.
    return double(error / (kEpsilon * Log2(width, height) * exact));
}

// The samples lie row by row with no padding, so sample (r, c) is at r * width + c. The kind is
// the label printed in the table.
struct Frame {
    std::string kind;
    std::vector<int16_t> luma;
};

std::vector<Frame> Frames(int width, int height) {
    const std::size_t n = std::size_t(width) * height;
    // The seed depends on the size alone, so repeated runs measure the same frames. The noise and
    // then the grain draw from this one generator, so changing their order or number of draws
    // changes the picture.
    std::mt19937 random(width * 7919 + height);
    Frame noise{"noise -200..4400", std::vector<int16_t>(n)};
    std::uniform_int_distribution<int> sample(-200, 4400);
    for (int16_t& value : noise.luma) value = int16_t(sample(random));
    Frame picture{"smooth with detail", std::vector<int16_t>(n)};
    std::uniform_int_distribution<int> grain(-40, 40);
    for (int r = 0; r < height; ++r) {
        for (int c = 0; c < width; ++c) {
            const double smooth = 2048 + 1500 * std::sin(0.013 * c + 0.4) * std::cos(0.021 * r);
            // Integer division makes a checkerboard of cells 53 columns wide and 37 rows high. Row
            // 40, column 60 gives 1 + 1 = 2, which is even, so 300 is added there.
            const bool square = (r / 37 + c / 53) % 2 == 0;
            // The sum stays between about 208 and 3888 (2048 +- 1500 +- 300 +- 40), well inside
            // int16_t.
            picture.luma[std::size_t(r) * width + c] =
                int16_t(smooth + (square ? 300 : -300) + grain(random));
        }
    }
    // A constant frame has all of its exact spectrum in the zero-frequency coefficient, so what a
    // transform leaves in the others is rounding error.
    Frame flat{"flat 4096", std::vector<int16_t>(n, 4096)};
    return {noise, picture, flat};
}

// Holds the four ratios of one frame, or the largest so far. Ratios are not negative, so zero is a
// neutral start for Take.
struct Worst {
    double moduleForward = 0, moduleRoundTrip = 0, coreForward = 0, coreRoundTrip = 0;
    // Each maximum is taken by itself, so the final line of the table can combine figures from
    // different frames and sizes.
    void Take(const Worst& other) {
        moduleForward = std::max(moduleForward, other.moduleForward);
        moduleRoundTrip = std::max(moduleRoundTrip, other.moduleRoundTrip);
        coreForward = std::max(coreForward, other.coreForward);
        coreRoundTrip = std::max(coreRoundTrip, other.coreRoundTrip);
    }
};

// The module's pair: complex 2-D transforms as it plans them.
void ModulePair(const Frame& frame, int width, int height, std::vector<Complex>& spectrum,
                std::vector<Complex>& back) {
    const std::size_t n = std::size_t(width) * height;
    fftw_complex* a = fftw_alloc_complex(n);
    fftw_complex* b = fftw_alloc_complex(n);
    // The input is loaded before planning, which works because FFTW_ESTIMATE leaves the arrays
    // untouched. A measuring flag would overwrite them, and the load would have to move below the
    // plan.
    for (std::size_t i = 0; i < n; ++i) {
        a[i][0] = frame.luma[i];
        a[i][1] = 0;
    }
    // FFTW takes the slowest-varying dimension first, hence height before width for row-by-row
    // data.
    fftw_plan plan = fftw_plan_dft_2d(height, width, a, b, FFTW_FORWARD, FFTW_ESTIMATE);
    fftw_execute(plan);
    fftw_destroy_plan(plan);
    spectrum.resize(n);
    for (std::size_t i = 0; i < n; ++i) spectrum[i] = Complex(b[i][0], b[i][1]);
    // The backward plan writes over the loaded frame in a. FFTW does not normalise, so a then
    // holds N times the input.
    plan = fftw_plan_dft_2d(height, width, b, a, FFTW_BACKWARD, FFTW_ESTIMATE);
    fftw_execute(plan);
    fftw_destroy_plan(plan);
    back.resize(n);
    // Only the real part is kept, so the round-trip error is measured on real values, as it is for
    // CorePair.
    for (std::size_t i = 0; i < n; ++i) back[i] = Complex(a[i][0], 0);
    fftw_free(a);
    fftw_free(b);
}

// The adapters' passes: rows r2c, columns forward, and back.
void CorePair(const Frame& frame, int width, int height, std::vector<Complex>& half,
              std::vector<Complex>& back) {
    filter::HalfSpectrum spectrum;
    if (!spectrum.Prepare(width, height)) std::exit(1);
    const int columns = spectrum.columns();
    for (int r = 0; r < height; ++r) {
        for (int c = 0; c < width; ++c) {
            spectrum.RealRow(r)[c] = frame.luma[std::size_t(r) * width + c];
        }
    }
    // Every row block is finished before the first column block, since a column needs the row
    // results of all rows. The inverse undoes the passes in the opposite order.
    for (int b = 0; b < spectrum.RowBlocks(); ++b) spectrum.ForwardRows(b);
    for (int b = 0; b < spectrum.ColumnBlocks(); ++b) spectrum.ForwardColumns(b);
    // The forward result is taken here, before the inverse passes run on the same object. It is
    // packed at columns entries a row, the layout Measure indexes.
    half.resize(std::size_t(columns) * height);
    for (int r = 0; r < height; ++r) {
        for (int c = 0; c < columns; ++c) {
            half[std::size_t(r) * columns + c] =
                Complex(spectrum.Row(r)[c][0], spectrum.Row(r)[c][1]);
        }
    }
    for (int b = 0; b < spectrum.ColumnBlocks(); ++b) spectrum.InverseColumns(b);
    for (int b = 0; b < spectrum.RowBlocks(); ++b) spectrum.InverseRows(b);
    back.resize(std::size_t(width) * height);
    for (int r = 0; r < height; ++r) {
        for (int c = 0; c < width; ++c) {
            back[std::size_t(r) * width + c] = Complex(spectrum.RealRow(r)[c], 0);
        }
    }
}

// The slow reference is worked out once per frame and serves both transform pairs.
Worst Measure(const Frame& frame, int width, int height) {
    const std::size_t n = std::size_t(width) * height;
    std::vector<Complex> input(frame.luma.begin(), frame.luma.end());
    const std::vector<Complex> exact = Dft2d(input, width, height, -1);
    const long double exactNorm = Norm(exact);
    // The exact round trip is N times the input.
    std::vector<Complex> scaled(n);
    // A forward and a backward transform without normalisation multiply by N: in a 2 x 2 frame a
    // sample of 100 comes back as 400.
    for (std::size_t i = 0; i < n; ++i) scaled[i] = input[i] * (long double)n;
    const long double scaledNorm = Norm(scaled);

    Worst worst;
    std::vector<Complex> spectrum, back, difference(n);
    ModulePair(frame, width, height, spectrum, back);
    for (std::size_t i = 0; i < n; ++i) difference[i] = spectrum[i] - exact[i];
    worst.moduleForward = Ratio(Norm(difference), exactNorm, width, height);
    for (std::size_t i = 0; i < n; ++i) difference[i] = back[i] - scaled[i];
    worst.moduleRoundTrip = Ratio(Norm(difference), scaledNorm, width, height);

    // This call refills spectrum with the narrower half layout and overwrites back, so the
    // module's comparisons have to be finished by now.
    CorePair(frame, width, height, spectrum, back);
    // A real row's spectrum is fixed by its first width / 2 + 1 coefficients: 361 for width 720, 4
    // for width 7.
    const int columns = width / 2 + 1;
    long double halfError = 0, halfExact = 0;
    for (int r = 0; r < height; ++r) {
        for (int c = 0; c < columns; ++c) {
            // The reference has width entries a row and the half spectrum only columns, so the
            // same coefficient sits at different offsets in the two.
            const Complex value = exact[std::size_t(r) * width + c];
            halfError += std::norm(spectrum[std::size_t(r) * columns + c] - value);
            halfExact += std::norm(value);
        }
    }
    // Error and reference norm both cover just the kept columns, while the logarithm still uses
    // the full frame size.
    worst.coreForward = Ratio(std::sqrt(halfError), std::sqrt(halfExact), width, height);
    for (std::size_t i = 0; i < n; ++i) difference[i] = back[i] - scaled[i];
    worst.coreRoundTrip = Ratio(Norm(difference), scaledNorm, width, height);
    return worst;
}

}  // namespace

int main(int argc, char** argv) {
    // Besides powers of two, the list has single rows and columns, where one of the passes has
    // length 1, and prime lengths such as 101, 127 and 499.
    std::vector<std::pair<int, int>> sizes = {
        {2, 2},     {4, 4},     {1, 7},   {7, 1},   {1, 101},  {101, 1},
        {3, 5},     {16, 16},   {17, 19}, {64, 48}, {101, 67}, {127, 131},
        {256, 256}, {360, 240}, {500, 1}, {1, 499}, {720, 480}};
    if (argc > 1 && std::strcmp(argv[1], "--large") == 0) {
        // The reference dominates the running time: 1920 x 1080 takes 2073600 * 3000, about 6.2
        // billion steps a frame, against about 415 million for 720 x 480.
        sizes.push_back({1280, 720});
        sizes.push_back({1920, 1080});
    }
    std::printf("||computed - exact|| / (eps log2(N) ||exact||), eps = 2^-52\n");
    std::printf("%-10s %-20s %14s %16s %12s %14s\n", "size", "frame", "module fwd", "module round",
                "core fwd", "core round");
    Worst all;
    for (const auto& [width, height] : sizes) {
        for (const Frame& frame : Frames(width, height)) {
            const Worst worst = Measure(frame, width, height);
            all.Take(worst);
            std::printf("%-10s %-20s %14.4f %16.4f %12.4f %14.4f\n",
                        (std::to_string(width) + "x" + std::to_string(height)).c_str(),
                        frame.kind.c_str(), worst.moduleForward, worst.moduleRoundTrip,
                        worst.coreForward, worst.coreRoundTrip);
            // Large frames take long, so each row is pushed out as soon as it is known, even into
            // a pipe or a file.
            std::fflush(stdout);
        }
    }
    std::printf("%-31s %14.4f %16.4f %12.4f %14.4f\n", "largest", all.moduleForward,
                all.moduleRoundTrip, all.coreForward, all.coreRoundTrip);
    return 0;
}
