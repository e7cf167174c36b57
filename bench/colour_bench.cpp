// SPDX-License-Identifier: GPL-2.0-or-later
// The 8-bit colour mapping the frei0r plug-in and fftfilter put around the
// filter, beside the filter itself: per frame, RGBA to host samples
// (HostPixelsFromRgba), the filter core's LowPass frame on one thread
// (filter::FilterInstance, the default band), and host samples back to
// RGBA (RgbaFromHostPixels); beside them the same mapping pixel by pixel
// through HostPixelFromRgb and RgbFromHostPixel, as the plug-in did it
// before. They run in rounds whose order rotates, one thread, and the
// ratios are the medians of the per-round ratios.
//
//   fft_colour_bench [ROUNDS]
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "filter/filter_instance.h"
#include "hostkit/rgb8_mapping.h"
#include "hostkit/sample_mapping.h"

namespace {

struct FrameSize {
    int32_t width;
    int32_t height;
};

double NowMilliseconds() {
    using Clock = std::chrono::steady_clock;
    return std::chrono::duration<double, std::milli>(Clock::now().time_since_epoch()).count();
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// A picture like a video frame: smooth gradients in every channel, edges,
// and a little noise, with alpha.
std::vector<uint8_t> Picture(FrameSize size) {
    std::vector<uint8_t> rgba(std::size_t(size.width) * std::size_t(size.height) * 4);
    uint32_t noise = 12345;
    std::size_t at = 0;
    for (int32_t row = 0; row < size.height; ++row) {
        for (int32_t column = 0; column < size.width; ++column) {
            noise = noise * 1664525u + 1013904223u;
            const int32_t grain = static_cast<int32_t>(noise >> 28) - 8;
            const int32_t square = ((row / 64 + column / 64) % 2) * 60;
            auto sample = [&](int32_t value) {
                return static_cast<uint8_t>(std::clamp(value + grain, 0, 255));
            };
            rgba[at++] = sample(column * 200 / size.width + square);
            rgba[at++] = sample(row * 220 / size.height + 20);
            rgba[at++] = sample(255 - column * 150 / size.width - square);
            rgba[at++] = static_cast<uint8_t>(row);
        }
    }
    return rgba;
}

struct Measured {
    double forwardMs, backMs, coreMs, pixelForwardMs, pixelBackMs;
    double bothToCore, pixelBothToCore;  // medians of the per-round ratios
    std::size_t rounds;
};

Measured Measure(FrameSize size, int rounds) {
    const std::size_t pixels = std::size_t(size.width) * std::size_t(size.height);
    const std::vector<uint8_t> in = Picture(size);
    std::vector<uint8_t> out(in.size());
    std::vector<YcPixel> source(pixels);
    std::vector<YcPixel> target(pixels);
    filter::FilterInstance core(filter::ThreadUse::kCallerOnly);
    // The host's default band, LowPass, colour kept.
    const filter::CoreSettings settings{{filter::BandFromCentre(50, 50, 50, 50)},
                                        {false, filter::BandUse::kRemove, true}};
    const filter::FrameView frame{source.data(), target.data(), size.width, size.height,
                                  size.width};

    const std::array<std::function<void()>, 5> steps = {
        [&] { hostkit::HostPixelsFromRgba(in, source); },
        [&] { hostkit::RgbaFromHostPixels(target, in, out); },
        [&] {
            if (core.Filter(frame, settings) != filter::FrameStatus::kFiltered) {
                std::fprintf(stderr, "the core refused the frame\n");
                std::exit(1);
            }
        },
        [&] {
            for (std::size_t index = 0; index < pixels; ++index) {
                const uint8_t* pixel = &in[4 * index];
                source[index] = hostkit::HostPixelFromRgb({pixel[0], pixel[1], pixel[2]}, 255);
            }
        },
        [&] {
            for (std::size_t index = 0; index < pixels; ++index) {
                const hostkit::Rgb colour = hostkit::RgbFromHostPixel(target[index], 255);
                out[4 * index] = static_cast<uint8_t>(colour.red);
                out[4 * index + 1] = static_cast<uint8_t>(colour.green);
                out[4 * index + 2] = static_cast<uint8_t>(colour.blue);
                out[4 * index + 3] = in[4 * index + 3];
            }
        },
    };
    for (const auto& step : steps) step();  // the core plans and allocates once
    std::array<std::vector<double>, 5> times;
    std::vector<double> bothToCore, pixelBothToCore;
    for (int round = 0; round < rounds; ++round) {
        std::array<double, 5> ms{};
        for (std::size_t k = 0; k < steps.size(); ++k) {
            const std::size_t which = (k + static_cast<std::size_t>(round)) % steps.size();
            const double start = NowMilliseconds();
            steps[which]();
            ms[which] = NowMilliseconds() - start;
        }
        for (std::size_t k = 0; k < steps.size(); ++k) times[k].push_back(ms[k]);
        bothToCore.push_back((ms[0] + ms[1]) / ms[2]);
        pixelBothToCore.push_back((ms[3] + ms[4]) / ms[2]);
    }
    return Measured{Median(times[0]),        Median(times[1]),
                    Median(times[2]),        Median(times[3]),
                    Median(times[4]),        Median(bothToCore),
                    Median(pixelBothToCore), static_cast<std::size_t>(rounds)};
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
    constexpr double kLimit = 0.10;  // both directions beside the core's frame
    std::printf(
        "The 8-bit colour mapping beside the core's LowPass frame, one thread, ms per frame\n"
        "(medians; ratios: medians of rounds of the five in rotating order)\n");
    std::printf("%-10s %8s %8s %9s %8s %7s %6s %11s %11s %12s\n", "size", "to host", "back", "both",
                "core", "/core", "limit", "per pixel", "per px/core", "rounds");
    for (const FrameSize size : {FrameSize{1280, 720}, FrameSize{1920, 1080}}) {
        const Measured m = Measure(size, rounds);
        std::printf("%-10s %8.3f %8.3f %9.3f %8.2f %7.3f %6.2f %11.2f %11.3f %12zu %s\n",
                    (std::to_string(size.width) + "x" + std::to_string(size.height)).c_str(),
                    m.forwardMs, m.backMs, m.forwardMs + m.backMs, m.coreMs, m.bothToCore, kLimit,
                    m.pixelForwardMs + m.pixelBackMs, m.pixelBothToCore, m.rounds,
                    m.bothToCore <= kLimit ? "met" : "MISSED");
    }
    std::printf(
        "(per pixel: the same mapping through HostPixelFromRgb and RgbFromHostPixel, both "
        "directions)\n");
    return 0;
}
