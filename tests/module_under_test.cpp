/*
 * Opens the module once for the whole test process and builds the settings and frames that the
 * tests pass through it. The first call of Module() resolves the path, pins the library in memory
 * where dlopen exists, then constructs the FilterModule; Table() and both AttachedValues
 * constructors go through that same object. FillFrame prepares a frame before processing, and
 * PaddingUntouched afterwards relies on the sentinels it placed.
 */
#include "module_under_test.h"

#include <cstdlib>

#if !defined(_WIN32)
#include <dlfcn.h>
#endif

namespace testing_host {

std::string ModulePath() {
    const char* path = std::getenv("FFT_MODULE");
    return path != nullptr ? path : FFT_MODULE_PATH;
}

#if !defined(_WIN32)
// The module's FFTW keeps its planner for the life of the process, as it
// does in a host; the module stays mapped to the end so that the leak
// checkers see that memory as reachable. What the module itself fails to
// release is still lost.
void KeepLoadedToTheEnd(const std::string& path) {
    // The handle is dropped on purpose: RTLD_NODELETE keeps the code and data mapped even after
    // FilterModule closes its own handle. A module that can't be opened ends the process, as no
    // test could run.
    if (dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE) == nullptr) std::abort();
}
#endif

hostkit::FilterModule& Module() {
    // The lambda runs once, on the first call, and pins the library before FilterModule receives
    // the path.
    static hostkit::FilterModule module([] {
        const std::string path = ModulePath();
#if !defined(_WIN32)
        KeepLoadedToTheEnd(path);
#endif
        return path;
    }());
    return module;
}

FilterTable& Table() { return *Module().table(); }

AttachedValues::AttachedValues() : hostkit::HostSettings(Defaults(Table())) { Attach(Table()); }

AttachedValues::AttachedValues(const reference::Settings& settings) {
    ranges[RANGE_X] = settings.x;
    ranges[RANGE_Y] = settings.y;
    ranges[RANGE_WIDTH] = settings.width;
    ranges[RANGE_HEIGTH] = settings.heigth;
    switches[SWITCH_SPECTRUM] = settings.spectrum ? 1 : 0;
    switches[SWITCH_LOWPASS] = settings.lowPass ? 7 : 0;  // any non-zero value is on
    // A negative value must count as on too, so a callback that tested for 1 or for greater than
    // zero would fail.
    switches[SWITCH_HIGHPASS] = settings.highPass ? -1 : 0;
    switches[SWITCH_COLOUR] = settings.colour ? 1 : 0;
    Attach(Table());
}

reference::Settings WithSwitches(reference::Settings band, int combination) {
    // Combination 5 is bits 0 and 2, so spectrum and highPass go on; switches already set in the
    // argument are overwritten.
    band.spectrum = combination & 1;
    band.lowPass = combination & 2;
    band.highPass = combination & 4;
    band.colour = combination & 8;
    return band;
}

void FillFrame(hostkit::HostFrame& frame, const std::vector<int32_t>& luma) {
    for (int32_t row = 0; row < frame.height(); ++row) {
        for (int32_t column = 0; column < frame.pitch(); ++column) {
            if (column >= frame.width()) {
                frame.source(row, column) = kSentinel;
                frame.target(row, column) = kSentinel;
                continue;
            }
            // The index skips padding: at width 4, row 1, column 2 is 6 whatever the pitch, and
            // its colours are 106 and -342.
            const int32_t index = row * frame.width() + column;
            frame.source(row, column) = YcPixel{static_cast<int16_t>(luma[index]),
                                                static_cast<int16_t>(100 + index),
                                                static_cast<int16_t>(-300 - 7 * index)};
            frame.target(row, column) = YcPixel{-1, -1, -1};
        }
    }
}

std::vector<int32_t> RandomLuma(int32_t width, int32_t height, std::mt19937& random,
                                int32_t lowest, int32_t highest) {
    // Both bounds are inclusive. The generator is taken by reference, so successive calls yield
    // successive frames.
    std::uniform_int_distribution<int32_t> sample(lowest, highest);
    std::vector<int32_t> luma(static_cast<std::size_t>(width) * height);
    for (int32_t& value : luma) value = sample(random);
    return luma;
}

bool PaddingUntouched(hostkit::HostFrame& frame) {
    for (int32_t row = 0; row < frame.height(); ++row) {
        for (int32_t column = frame.width(); column < frame.pitch(); ++column) {
            const YcPixel& pixel = frame.target(row, column);
            if (pixel.luma != kSentinel.luma || pixel.chroma1 != kSentinel.chroma1 ||
                pixel.chroma2 != kSentinel.chroma2) {
                return false;
            }
        }
    }
    return true;
}

}  // namespace testing_host
