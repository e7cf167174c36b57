// SPDX-License-Identifier: GPL-2.0-or-later
// The 8-bit colour mapping the frei0r plug-in and fftfilter put around the
// filter, beside the filter itself: per frame, RGBA to host samples
// (HostPixelsFromRgba), the filter core's LowPass frame on one thread
// (filter::FilterInstance, the default band), and host samples back to
// RGBA (RgbaFromHostPixels); beside them the same mapping pixel by pixel
// through HostPixelFromRgb and RgbFromHostPixel, as the plug-in did it
// before. Beside the core's frame also the frei0r plug-in's whole frame
// (RGBA in, RGBA out: the core reading and writing colour::Rgb8Rows, the
// mapping fused into its passes, each row's colour mapped once) and fftfilter's YUV filter stage
// (an 8-bit limited-range luma plane in and out, colour::LumaPlaneRows). They run in rounds whose
// order rotates, one thread, and the ratios are the medians of the per-round ratios.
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

#include "colour/picture_rows.h"
#include "colour/rgb8_mapping.h"
#include "colour/sample_mapping.h"
#include "filter/filter_instance.h"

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
    double forwardMs, backMs, coreMs, pixelForwardMs, pixelBackMs, wholeMs, planeMs;
    double bothToCore, pixelBothToCore;  // medians of the per-round ratios
    double wholeToCore, planeToCore;
    std::size_t rounds;
};

constexpr std::size_t kSteps = 7;

Measured Measure(FrameSize size, int rounds) {
    const std::size_t pixels = std::size_t(size.width) * std::size_t(size.height);
    const std::vector<uint8_t> in = Picture(size);
    std::vector<uint8_t> out(in.size());
    std::vector<YcPixel> source(pixels);
    std::vector<YcPixel> target(pixels);
    filter::FilterInstance core(filter::ThreadUse::kCallerOnly);
    // The host's default band, LowPass, colour kept.
    const filter::AdapterSettings settings{{filter::BandFromCentre(50, 50, 50, 50)},
                                           {false, filter::BandUse::kRemove, true}};
    const filter::FrameView frame{source.data(), target.data(), size.width, size.height,
                                  size.width};
    const auto rowBytes = static_cast<std::ptrdiff_t>(size.width) * 4;
    colour::Rgb8Rows rgba({in.data(), rowBytes}, {out.data(), rowBytes}, size.width, size.height,
                          colour::Rgb8Layout::kRgba);
    // The luma plane: every fourth byte of the picture, a plane of its own.
    std::vector<uint8_t> plane(pixels), filteredPlane(pixels);
    for (std::size_t index = 0; index < pixels; ++index) {
        plane[index] = static_cast<uint8_t>(16 + in[4 * index + 1] * 219 / 255);
    }
    colour::LumaPlaneTables tables;
    tables.Prepare(colour::LumaPlane{8, false});
    colour::LumaPlaneRows<uint8_t> luma({plane.data(), size.width},
                                        {filteredPlane.data(), size.width}, size.width, size.height,
                                        tables);
    const auto filterRows = [&](const filter::RowSource& from, filter::RowSink& to) {
        if (core.Filter(from, to, settings, 1) != filter::FrameStatus::kFiltered) {
            std::fprintf(stderr, "the core refused the frame\n");
            std::exit(1);
        }
    };

    const std::array<std::function<void()>, kSteps> steps = {
        [&] { colour::HostPixelsFromRgba(in, source); },
        [&] { colour::RgbaFromHostPixels(target, in, out); },
        [&] {
            if (core.Filter(frame, settings) != filter::FrameStatus::kFiltered) {
                std::fprintf(stderr, "the core refused the frame\n");
                std::exit(1);
            }
        },
        [&] {
            for (std::size_t index = 0; index < pixels; ++index) {
                const uint8_t* pixel = &in[4 * index];
                source[index] = colour::HostPixelFromRgb({pixel[0], pixel[1], pixel[2]}, 255);
            }
        },
        [&] {
            for (std::size_t index = 0; index < pixels; ++index) {
                const colour::Rgb colour = colour::RgbFromHostPixel(target[index], 255);
                out[4 * index] = static_cast<uint8_t>(colour.red);
                out[4 * index + 1] = static_cast<uint8_t>(colour.green);
                out[4 * index + 2] = static_cast<uint8_t>(colour.blue);
                out[4 * index + 3] = in[4 * index + 3];
            }
        },
        [&] { filterRows(rgba, rgba); },
        [&] { filterRows(luma, luma); },
    };
    for (const auto& step : steps) step();  // the core plans and allocates once
    std::array<std::vector<double>, kSteps> times;
    std::vector<double> bothToCore, pixelBothToCore, wholeToCore, planeToCore;
    for (int round = 0; round < rounds; ++round) {
        std::array<double, kSteps> ms{};
        for (std::size_t k = 0; k < steps.size(); ++k) {
            const std::size_t which = (k + static_cast<std::size_t>(round)) % steps.size();
            const double start = NowMilliseconds();
            steps[which]();
            ms[which] = NowMilliseconds() - start;
        }
        for (std::size_t k = 0; k < steps.size(); ++k) times[k].push_back(ms[k]);
        bothToCore.push_back((ms[0] + ms[1]) / ms[2]);
        pixelBothToCore.push_back((ms[3] + ms[4]) / ms[2]);
        wholeToCore.push_back(ms[5] / ms[2]);
        planeToCore.push_back(ms[6] / ms[2]);
    }
    return Measured{Median(times[0]),    Median(times[1]),    Median(times[2]),
                    Median(times[3]),    Median(times[4]),    Median(times[5]),
                    Median(times[6]),    Median(bothToCore),  Median(pixelBothToCore),
                    Median(wholeToCore), Median(planeToCore), static_cast<std::size_t>(rounds)};
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
    constexpr double kLimit = 0.10;  // both directions beside the core's frame
    std::printf(
        "The 8-bit colour mapping beside the core's LowPass frame, one thread, ms per frame\n"
        "(medians; ratios: medians of rounds of the seven in rotating order)\n");
    std::printf("%-10s %8s %8s %9s %8s %7s %6s %11s %11s %12s\n", "size", "to host", "back", "both",
                "core", "/core", "limit", "per pixel", "per px/core", "rounds");
    constexpr FrameSize kSizes[] = {{1280, 720}, {1920, 1080}};
    std::vector<Measured> results;
    for (const FrameSize size : kSizes) {
        const Measured m = results.emplace_back(Measure(size, rounds));
        std::printf("%-10s %8.3f %8.3f %9.3f %8.2f %7.3f %6.2f %11.2f %11.3f %12zu %s\n",
                    (std::to_string(size.width) + "x" + std::to_string(size.height)).c_str(),
                    m.forwardMs, m.backMs, m.forwardMs + m.backMs, m.coreMs, m.bothToCore, kLimit,
                    m.pixelForwardMs + m.pixelBackMs, m.pixelBothToCore, m.rounds,
                    m.bothToCore <= kLimit ? "met" : "MISSED");
    }
    std::printf(
        "(per pixel: the same mapping through HostPixelFromRgb and RgbFromHostPixel, both "
        "directions)\n");
    constexpr double kWholeLimit = 1.10;  // a whole frame beside the core's frame on luma
    std::printf(
        "\nWhole frames beside the core's LowPass frame on host pixels, one thread, ms per "
        "frame\n");
    std::printf("%-10s %8s %12s %7s %8s %11s %7s %8s %6s %14s\n", "size", "core", "plug-in RGBA",
                "/core", "", "YUV stage", "/core", "", "limit", "passes /core");
    const auto verdict = [&](double ratio) { return ratio <= kWholeLimit ? "met" : "MISSED"; };
    for (std::size_t k = 0; k < results.size(); ++k) {
        const FrameSize size = kSizes[k];
        const Measured& m = results[k];
        std::printf("%-10s %8.2f %12.2f %7.3f %8s %11.2f %7.3f %8s %6.2f %14.3f\n",
                    (std::to_string(size.width) + "x" + std::to_string(size.height)).c_str(),
                    m.coreMs, m.wholeMs, m.wholeToCore, verdict(m.wholeToCore), m.planeMs,
                    m.planeToCore, verdict(m.planeToCore), kWholeLimit, 1.0 + m.bothToCore);
    }
    std::printf(
        "(passes: the plug-in's frame as it was, the mapping over the whole frame each way "
        "around the core's frame on host-sample frames)\n");
    return 0;
}
