// SPDX-License-Identifier: GPL-2.0-or-later
// Writes the frame fuzzer's seed corpus: one small input per file, each a
// short run of frames that starts the fuzzer on a path worth exploring
// (every mode, padding, degenerate spectra, reallocation, shutdown, and the
// geometry a host must never get processed).
//
//   make_fuzz_corpus DIRECTORY
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "frame_input.h"

namespace {

using fuzz::FrameRequest;
using fuzz::FuzzInput;
using fuzz::GeometryKind;
using fuzz::NullPointer;

// The defaults switch on colour alone, so a seed that names no settings runs with spectrum,
// LowPass and HighPass off.
struct Settings {
    int32_t ranges[4] = {50, 50, 50, 50};
    int32_t switches[4] = {0, 0, 0, 1};
};

// Sets only the ranges. The switches keep their defaults until With replaces them, which is why
// seeds nest Band or a named band inside With.
Settings Band(int32_t x, int32_t y, int32_t halfWidth, int32_t halfHeight) {
    Settings settings;
    settings.ranges[0] = x;
    settings.ranges[1] = y;
    settings.ranges[2] = halfWidth;
    settings.ranges[3] = halfHeight;
    return settings;
}

// Works on its own copy, so one band can serve several seeds. All four switches are replaced,
// colour included, while the ranges pass through. The values are plain ints rather than bools so
// that a seed can also store numbers other than 0 and 1.
Settings With(Settings settings, int spectrum, int lowPass, int highPass, int colour) {
    settings.switches[0] = spectrum;
    settings.switches[1] = lowPass;
    settings.switches[2] = highPass;
    settings.switches[3] = colour;
    return settings;
}

// The three geometry words mean something different for each kind, so callers go through the
// helpers below, which encode them to suit ResolveGeometry. Shutdown and null pointer stay at
// their defaults; After sets those.
FrameRequest Request(GeometryKind kind, uint32_t g0, uint32_t g1, uint32_t g2,
                     const Settings& settings) {
    FrameRequest request;
    request.kind = kind;
    request.geometry[0] = g0;
    request.geometry[1] = g1;
    request.geometry[2] = g2;
    std::copy(std::begin(settings.ranges), std::end(settings.ranges), request.ranges);
    std::copy(std::begin(settings.switches), std::end(settings.switches), request.switches);
    return request;
}

// A frame of width x height with `padding` columns beyond the width.
FrameRequest Ordinary(int32_t width, int32_t height, int32_t padding,
                      const Settings& settings = {}) {
    // ResolveGeometry reduces these words modulo 65, 65 and 8, so only sizes 0..64 and padding
    // 0..7 come out as given: 33, 17, 7 is a 33 x 17 frame of pitch 40, but a width of 65 would
    // turn into 0.
    return Request(GeometryKind::Ordinary, uint32_t(width), uint32_t(height), uint32_t(padding),
                   settings);
}

// The third number is the whole pitch here, not the padding. Negative values survive the trip
// through uint32_t: -5 is read back as -5.
FrameRequest Raw(int32_t width, int32_t height, int32_t pitch, const Settings& settings = {}) {
    return Request(GeometryKind::Raw, uint32_t(width), uint32_t(height), uint32_t(pitch), settings);
}

// Both sizes must be in the fuzzer's table of hostile values, or HostileSizeWord aborts the
// program. The last word is 0, so the pitch equals the width and the size alone decides the
// verdict.
FrameRequest HostileSize(int32_t width, int32_t height, const Settings& settings = {}) {
    return Request(GeometryKind::HostileSize, fuzz::HostileSizeWord(width),
                   fuzz::HostileSizeWord(height), 0, settings);
}

// Pitch choice n of the fuzzer's table of pitches below the width.
FrameRequest HostilePitch(int32_t width, int32_t height, uint32_t choice) {
    // For width 4, choice 0 is pitch 3, choice 1 is 0, choice 3 is -4 and choice 4 is INT_MIN. The
    // numbers follow the order of the table in PitchBelow, so reordering that changes what these
    // seeds test.
    return Request(GeometryKind::HostilePitch, uint32_t(width), uint32_t(height), choice, {});
}

// Adds what happens around the call to a finished request: a shutdown just before the frame, a
// pointer left null, or both.
FrameRequest After(FrameRequest request, bool shutdown, NullPointer null = NullPointer::None) {
    request.shutdownBefore = shutdown;
    request.nullPointer = null;
    return request;
}

// Stores the low 16 bits, low byte first, as the fuzzer's PixelPool reads them: -300 is 0xFED4 and
// becomes D4 FE.
void PutSample(std::vector<uint8_t>& pool, int32_t value) {
    pool.push_back(static_cast<uint8_t>(value & 0xFF));
    pool.push_back(static_cast<uint8_t>((value >> 8) & 0xFF));
}

// 61 pixels (a prime, so the picture does not repeat with the row) of
// luma from a fixed linear congruential sequence in lowest..highest.
std::vector<uint8_t> Varied(int32_t lowest, int32_t highest) {
    std::vector<uint8_t> pool;
    uint32_t state = 12345;
    for (int i = 0; i < 61; ++i) {
        // Unsigned arithmetic wraps by definition, so each run writes the same corpus. The shift
        // below drops the low 8 bits, which repeat after short periods in such a sequence. The
        // full 16-bit range makes the divisor 65536, which still fits an int32_t.
        state = state * 1103515245u + 12345u;
        PutSample(pool, lowest + int32_t((state >> 8) % uint32_t(highest - lowest + 1)));
        PutSample(pool, 100 + i);
        PutSample(pool, -300 - 7 * i);
    }
    return pool;
}

// A single pixel of 6 bytes is enough, because the pool is read round and round: every source
// pixel gets the same luma and colour.
std::vector<uint8_t> Constant(int32_t luma) {
    std::vector<uint8_t> pool;
    PutSample(pool, luma);
    PutSample(pool, 77);
    PutSample(pool, -77);
    return pool;
}

// The name becomes the file name, so it must be unique: a second seed of the same name would
// overwrite the first.
struct Seed {
    std::string name;
    FuzzInput input;
};

std::vector<Seed> Seeds() {
    const std::vector<uint8_t> picture = Varied(0, 4095);
    const std::vector<uint8_t> signedPicture = Varied(-32768, 32767);
    const Settings smallBand = Band(1, 1, 1, 1);
    const Settings midBand = Band(3, 2, 2, 2);
    // Negative half sizes, for the seeds that want no band at all.
    const Settings noBand = Band(50, 50, -1, -1);
    // Switches here are neither 0 nor 1; the fuzzer's own checks count any nonzero value as on.
    Settings extremes = With(Band(INT_MAX, INT_MIN, INT_MAX, INT_MIN), INT_MIN, -1, INT_MAX, -7);
    // A seed holds at most kMaxFrames frames, and "refused-between" uses all four. The large sizes
    // sit where arithmetic goes wrong: 65536 squared is 2^32, which is 0 in 32 bits; 46341 squared
    // is just above INT_MAX; 8192 x 16384 is exactly 2^27, already refused because the limit is
    // exclusive; 11586 squared is 134235396, a little over it. "sizes-change" goes from 3 x 2 to 2
    // x 3, the same pixel count in another shape. The empty pool of "spectrum-zero-frame" makes
    // every source sample 0.
    return {
        {"plain-1x1", {{Ordinary(1, 1, 0)}, picture}},
        {"plain-2x2", {{Ordinary(2, 2, 0)}, picture}},
        {"plain-4x4-padded", {{Ordinary(4, 4, 3)}, picture}},
        {"plain-64x64-grey", {{Ordinary(64, 64, 0, With({}, 0, 0, 0, 0))}, picture}},
        {"lowpass-5x3-padded", {{Ordinary(5, 3, 2, With(smallBand, 0, 1, 0, 1))}, picture}},
        {"lowpass-64x1", {{Ordinary(64, 1, 1, With(midBand, 0, 1, 0, 1))}, picture}},
        {"lowpass-no-band", {{Ordinary(9, 6, 1, With(noBand, 0, 1, 0, 1))}, picture}},
        {"highpass-16x16", {{Ordinary(16, 16, 0, With(midBand, 0, 0, 1, 1))}, picture}},
        {"highpass-and-lowpass", {{Ordinary(12, 10, 5, With(midBand, 0, 1, 1, 1))}, picture}},
        {"highpass-no-band", {{Ordinary(7, 7, 1, With(noBand, 0, 0, 1, 1))}, picture}},
        {"highpass-33x17-grey",
         {{Ordinary(33, 17, 7, With(smallBand, 0, 0, 1, 0))}, signedPicture}},
        {"highpass-constant",
         {{Ordinary(9, 9, 0, With(Band(0, 0, 1, 1), 0, 0, 1, 1))}, Constant(2000)}},
        {"spectrum-8x6-padded", {{Ordinary(8, 6, 3, With({}, 1, 0, 0, 1))}, picture}},
        {"spectrum-band", {{Ordinary(8, 6, 1, With(midBand, 1, 0, 1, 1))}, picture}},
        {"spectrum-blanked", {{Ordinary(8, 6, 1, With(midBand, 1, 1, 0, 1))}, picture}},
        {"spectrum-both-switches", {{Ordinary(10, 10, 2, With(midBand, 1, 1, 1, 1))}, picture}},
        {"spectrum-one-column", {{Ordinary(1, 7, 2, With({}, 1, 0, 0, 1))}, picture}},
        {"spectrum-zero-frame", {{Ordinary(12, 12, 1, With({}, 1, 0, 0, 1))}, {}}},
        {"spectrum-signed-luma", {{Ordinary(2, 2, 0, With({}, 1, 0, 0, 1))}, signedPicture}},
        {"settings-extremes", {{Ordinary(6, 5, 1, extremes)}, signedPicture}},
        {"empty-frames", {{Ordinary(0, 4, 0), Ordinary(4, 0, 2), Raw(0, 3, -5)}, picture}},
        {"pitch-below-width", {{HostilePitch(4, 4, 0)}, picture}},
        {"pitch-zero", {{HostilePitch(4, 4, 1)}, picture}},
        {"pitch-negative", {{HostilePitch(4, 4, 3), HostilePitch(4, 4, 4)}, picture}},
        {"size-65536-square", {{HostileSize(65536, 65536)}, picture}},
        {"size-46341-square", {{HostileSize(46341, 46341)}, picture}},
        {"size-16384x8193", {{HostileSize(16384, 8193, With({}, 1, 0, 0, 1))}, picture}},
        {"size-8192x16384", {{HostileSize(8192, 16384)}, picture}},
        {"size-int-max-x2", {{HostileSize(INT_MAX, 2), HostileSize(2, INT_MAX)}, picture}},
        {"size-just-over-limit", {{HostileSize(11586, 11586), HostileSize(1 << 27, 1)}, picture}},
        {"size-negative", {{HostileSize(-1, 8192), Raw(INT_MIN, INT_MIN, 0)}, picture}},
        {"null-pointers",
         {{After(Ordinary(4, 4, 0), false, NullPointer::Source),
           After(Ordinary(4, 4, 0), false, NullPointer::Target),
           After(Ordinary(4, 4, 0), false, NullPointer::RangeValues)},
          picture}},
        {"sizes-change", {{Ordinary(3, 2, 1), Ordinary(2, 3, 0), Ordinary(3, 2, 2)}, picture}},
        {"shutdown-between",
         {{Ordinary(4, 4, 0), After(Ordinary(4, 4, 0), true),
           After(Ordinary(4, 4, 1, With({}, 1, 0, 0, 1)), true)},
          picture}},
        {"refused-between",
         {{Ordinary(6, 6, 0), HostileSize(65536, 65536), Ordinary(6, 6, 0), HostilePitch(6, 6, 0)},
          picture}},
        {"shutdown-then-refused",
         {{Ordinary(5, 5, 0), After(HostileSize(46341, 46341), true)}, picture}},
    };
}

}  // namespace

// Returns 2 for wrong usage and 1 at the first file that fails, leaving the files already written
// in place.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIRECTORY\n", argv[0]);
        return 2;
    }
    for (const Seed& seed : Seeds()) {
        const std::vector<uint8_t> bytes = fuzz::Encode(seed.input);
        const std::string path = std::string(argv[1]) + "/" + seed.name;
        // The directory must exist, as ofstream creates only the file. Binary mode keeps bytes of
        // value 10 from being translated on platforms that do so.
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        if (!out) {
            std::fprintf(stderr, "%s: cannot write\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
