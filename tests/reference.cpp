// SPDX-License-Identifier: GPL-2.0-or-later
#include "reference.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <numbers>

namespace tests::reference {
namespace {

using Complex = std::complex<long double>;
// The epsilon of double, although the sums here use long double: it measures the rounding of the
// transform under test, not of this one.
constexpr long double kDoubleEpsilon = std::numeric_limits<double>::epsilon();

// Reduces a 64-bit sum to what 32-bit two's complement arithmetic would hold: 2147483648 becomes
// -2147483648. The remainder takes the sign of its dividend, so a negative one is first raised by
// 2^32.
int32_t Wrap32(int64_t value) {
    int64_t wrapped = value % 4294967296LL;
    if (wrapped < 0) wrapped += 4294967296LL;
    return static_cast<int32_t>(wrapped >= 2147483648LL ? wrapped - 4294967296LL : wrapped);
}

// X(k, l) = sum x(r, c) e^(sign 2 pi i (r k / H + c l / W)), exponents reduced
// modulo the size so that the twiddles stay exact to long double rounding.
std::vector<Complex> NaiveDft(const std::vector<Complex>& in, int32_t width, int32_t height,
                              int sign) {
    // Direct summation costs pixels squared, which suits small frames only. Nothing is normalised,
    // so a forward and a backward pass together multiply the input by the pixel count.
    std::vector<Complex> out(in.size());
    const long double tau = 2 * std::numbers::pi_v<long double>;
    for (int32_t k = 0; k < height; ++k) {
        for (int32_t l = 0; l < width; ++l) {
            Complex sum = 0;
            for (int32_t r = 0; r < height; ++r) {
                for (int32_t c = 0; c < width; ++c) {
                    // With height 10, r = 7 and k = 3 give 21 % 10 = 1, a tenth of a turn instead
                    // of 2.1 turns.
                    const long double phase =
                        sign * tau *
                        (static_cast<long double>((int64_t{r} * k) % height) / height +
                         static_cast<long double>((int64_t{c} * l) % width) / width);
                    sum += in[r * width + c] * std::polar(1.0L, phase);
                }
            }
            out[k * width + l] = sum;
        }
    }
    return out;
}

bool Inside(const Rect& rect, int32_t row, int32_t column) {
    // Left and top belong to the band, right and bottom don't, so a band whose edges meet is
    // empty.
    return column >= rect.left && column < rect.right && row >= rect.top && row < rect.bottom;
}

// A generous bound on FFTW's absolute error per coefficient: a few epsilon
// per butterfly level, times the input's energy spread over the coefficients.
long double CoefficientError(const std::vector<Complex>& input, int32_t pixels) {
    // A 4 x 4 frame with a single 7 has energy 49: the bound is 8 * (4 + 1) * sqrt(49 * 16) = 1120
    // epsilon. An all-zero input gives 0.
    long double energy = 0;
    for (const Complex& value : input) energy += std::norm(value);
    return 8 * kDoubleEpsilon * (std::log2(static_cast<long double>(pixels)) + 1) *
           std::sqrt(energy * pixels);
}

std::vector<ExpectedSample> FilteredPicture(const std::vector<Complex>& spectrum, int32_t width,
                                            int32_t height, const CaseSettings& settings,
                                            long double forwardError) {
    const int32_t pixels = width * height;
    const Rect band = ClampedBand(settings, width, height);
    std::vector<Complex> masked = spectrum;
    for (int32_t r = 0; r < height; ++r) {
        for (int32_t c = 0; c < width; ++c) {
            const bool inside = Inside(band, r, c);
            // highPass keeps only the band and overrides lowPass, which removes the band. With
            // neither set the spectrum passes whole.
            if ((settings.highPass && !inside) ||
                (!settings.highPass && settings.lowPass && inside)) {
                masked[r * width + c] = 0;
            }
        }
    }
    const std::vector<Complex> back = NaiveDft(masked, width, height, +1);
    // Each output sample sums one term per coefficient, so the forward error can add up as many
    // times as there are pixels.
    const long double backwardError = CoefficientError(masked, pixels) + forwardError * pixels;

    long double offset = 0, scale = pixels;
    if (settings.highPass) {
        // The starting values take part in the result: if every sample lies above the pixel count,
        // the offset stays at the pixel count.
        long double lowest = pixels, highest = 0;
        for (const Complex& value : back) {
            lowest = std::min(lowest, value.real());
            highest = std::max(highest, value.real());
        }
        offset = lowest;
        // Maps the lowest value to 0 and the highest to 4096: with extremes -1024 and 3072 the
        // scale is 1, and a value of 0 becomes 1024.
        scale = (highest - lowest) / 4096;
    }
    std::vector<ExpectedSample> out(back.size());
    for (std::size_t i = 0; i < back.size(); ++i) {
        // The stretch also moves with the error of the extremes it starts from.
        const long double error = settings.highPass ? 3 * backwardError : backwardError;
        // An empty band with highPass leaves only zeros, so the scale is 0; this test also keeps
        // the division below from running on it.
        if (scale <= error) {
            // The stretch has nothing but rounding residue to spread: any
            // sample in the output range will do, as the module may see a
            // different residue.
            out[i] = settings.highPass ? ExpectedSample{2048, 2049, false} : ExpectedSample{};
            continue;
        }
        out[i].value = (back[i].real() - offset) / scale;
        // The small constant keeps the tolerance above zero, even for a black frame whose error is
        // 0.
        out[i].tolerance = error / scale + 1e-9L;
    }
    return out;
}

std::vector<ExpectedSample> SpectrumPicture(const std::vector<Complex>& spectrum, int32_t width,
                                            int32_t height, const CaseSettings& settings,
                                            long double coefficientError) {
    const Rect band = ClampedBand(settings, width, height);
    // Adding 1 makes a zero coefficient come out as 0 instead of minus infinity, and keeps all
    // magnitudes from being negative.
    auto magnitude = [](const Complex& value) { return std::log(std::norm(value) + 1); };
    auto magnitudeError = [&](const Complex& value) {
        const long double absolute = std::abs(value);
        // The power moves by (a + e)^2 - a^2 = 2ae + e^2. Dividing by the power plus 1 applies the
        // slope of the logarithm, and the last term allows for rounding in the logarithm itself.
        const long double powerError =
            2 * absolute * coefficientError + coefficientError * coefficientError;
        return powerError / (std::norm(value) + 1) + 4 * kDoubleEpsilon * magnitude(value);
    };
    long double peak = 0, peakError = 0;
    // Only the first quarter is searched, rows 0 to 4 and columns 0 to 5 of a 12 x 10 frame, so a
    // coefficient elsewhere may exceed the peak. A width or height of 1 leaves nothing to search,
    // and the peak stays 0.
    for (int32_t r = 0; r < height / 2; ++r) {
        for (int32_t c = 0; c < width / 2; ++c) {
            const Complex& value = spectrum[r * width + c];
            if (magnitude(value) > peak) {
                peak = magnitude(value);
                peakError = magnitudeError(value);
            }
        }
    }
    std::vector<ExpectedSample> out(spectrum.size());
    for (int32_t r = 0; r < height; ++r) {
        for (int32_t c = 0; c < width; ++c) {
            ExpectedSample& sample = out[r * width + c];
            // The same choice as the mask in FilteredPicture, so the picture shows the
            // coefficients that filtering would keep.
            const bool shown =
                settings.highPass ? Inside(band, r, c) : !(settings.lowPass && Inside(band, r, c));
            // A zero peak divides by zero: every sample is 0.
            if (!shown || peak == 0) {
                sample.zero = true;
                continue;
            }
            const Complex& value = spectrum[r * width + c];
            const long double m = magnitude(value);
            // The peak itself gives 4096.9, stored as 4096; the fraction keeps a small rounding
            // error from dropping it to 4095.
            sample.value = m * 4096.9L / peak;
            // First-order error of a quotient: the error of m over the peak, plus the share that
            // comes from the peak's own error.
            sample.tolerance =
                4096.9L * (magnitudeError(value) / peak + m * peakError / (peak * peak)) + 1e-9L;
        }
    }
    return out;
}

}  // namespace

// The settings reach out to both sides of a centre: x 5 and width 3 on a 12-wide frame cover
// columns 2 to 7. Wrapping comes before clamping, so x 2147483647 with width 1 wraps the right
// edge negative, clamps it to 0 and leaves the band empty.
Rect ClampedBand(const CaseSettings& settings, int32_t width, int32_t height) {
    auto clamp = [](int32_t value, int32_t limit) { return std::clamp(value, 0, limit); };
    return Rect{clamp(Wrap32(int64_t{settings.x} - settings.width), width),
                clamp(Wrap32(int64_t{settings.y} - settings.heigth), height),
                clamp(Wrap32(int64_t{settings.x} + settings.width), width),
                clamp(Wrap32(int64_t{settings.y} + settings.heigth), height)};
}

std::vector<ExpectedSample> ExpectedLuma(const std::vector<int32_t>& luma, int32_t width,
                                         int32_t height, const CaseSettings& settings) {
    std::vector<Complex> input(luma.begin(), luma.end());
    const std::vector<Complex> spectrum = NaiveDft(input, width, height, -1);
    // Taken from the input, not the spectrum, since it bounds the error the module's forward
    // transform may already have made; both pictures carry it on into their tolerances.
    const long double forwardError = CoefficientError(input, width * height);
    return settings.spectrum ? SpectrumPicture(spectrum, width, height, settings, forwardError)
                             : FilteredPicture(spectrum, width, height, settings, forwardError);
}

int16_t StoredSample(long double value) {
    const long double truncated = std::trunc(value);
    // Infinities, NaN and values beyond 32 bits store as 0, which is also the low half of
    // 0x80000000, the x86 result for such a conversion.
    if (!std::isfinite(truncated) || truncated < -2147483648.0L || truncated > 2147483647.0L) {
        return 0;
    }
    // Keeps the low 16 bits without saturating: 40000 is 0x9C40 and stores as -25536.
    const auto low16 = static_cast<uint16_t>(static_cast<int64_t>(truncated) & 0xFFFF);
    return static_cast<int16_t>(low16 >= 0x8000 ? low16 - 0x10000 : low16);
}

bool SampleMatches(int16_t actual, const ExpectedSample& expected) {
    if (expected.zero) {
        return actual == 0;
    }
    // Truncation is monotonic, so the values within the tolerance store as
    // the samples from the lower end's to the upper end's.
    const long double low = std::trunc(expected.value - expected.tolerance);
    const long double high = std::trunc(expected.value + expected.tolerance);
    // More than 65536 consecutive integers run through every 16-bit pattern; stopping here also
    // bounds the loop below.
    if (high - low > 70000) {
        return true;  // the tolerance spans every sample
    }
    // A value of 7 with a tolerance of 1e-9 accepts 6 and 7, since the module may arrive just
    // below 7 and truncate. Wrapping each candidate separately lets a range that crosses 32767
    // accept -32768 as well.
    for (long double v = low; v <= high; v += 1) {
        if (StoredSample(v) == actual) {
            return true;
        }
    }
    return false;
}

}  // namespace tests::reference
