// SPDX-License-Identifier: GPL-2.0-or-later
// libFuzzer target: a host that loads the module, hands it a short run of
// frames of fuzzed geometry, settings and pixels, and checks after every
// call what a host relies on. Any failed check aborts, which libFuzzer
// reports as a finding together with the input.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "frame_input.h"
#include "testkit/filter_module.h"
#include "testkit/yc_pixel.h"

namespace {

using fuzz::FrameRequest;
using fuzz::Geometry;
using fuzz::NullPointer;

// What the module promises a host for a frame of this geometry.
enum class Verdict { Refuse, Empty, Process };

constexpr uint64_t kPixelLimit = uint64_t{1} << 27;

Verdict Expected(Geometry g) {
    if (g.width < 0 || g.height < 0) return Verdict::Refuse;
    if (g.width == 0 || g.height == 0) return Verdict::Empty;
    if (g.pitch < g.width) return Verdict::Refuse;
    return uint64_t(g.width) * uint64_t(g.height) < kPixelLimit ? Verdict::Process
                                                                : Verdict::Refuse;
}

// Frames the module must process get real buffers of exactly H x P pixels,
// so that the sanitizer sees any access past them. Larger frames than this
// are valid but too slow to fuzz; they are skipped.
constexpr uint64_t kLargestBackedFrame = 1 << 16;

// What a frame the module must not touch gets: a small buffer, whatever
// size the record claims.
constexpr std::size_t kDecoyPixels = testkit::DecoyFrame::kPixels;

struct Settings {
    std::array<int32_t, RANGE_COUNT> ranges{};
    std::array<int32_t, SWITCH_COUNT> switches{};
};

struct Host : Settings {
    testkit::FilterModule module{FFT_FUZZ_MODULE_PATH};
    FilterTable* table = module.table();
    FilterTable tableAsAttached{};  // with the setting pointers stored, as the module must leave it
};

// A host-defined word of the frame record, which the module must not touch.
constexpr uint32_t kHostWord0 = 0xC0FFEE;

// Loaded once and never unloaded, as in a host that keeps the filter.
Host* host = nullptr;

[[noreturn]] void Fail(const char* what, Geometry g, int32_t result) {
    std::fprintf(stderr,
                 "frame fuzzer: %s (frame %d x %d, pitch %d; result %d; ranges %d %d %d %d; "
                 "switches %d %d %d %d)\n",
                 what, g.width, g.height, g.pitch, result, host->ranges[0], host->ranges[1],
                 host->ranges[2], host->ranges[3], host->switches[0], host->switches[1],
                 host->switches[2], host->switches[3]);
    std::abort();
}

bool SamePixels(std::span<const YcPixel> a, std::span<const YcPixel> b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

// Hands out the pool's pixels round and round; an empty pool gives zeros.
class PixelPool {
public:
    explicit PixelPool(std::span<const uint8_t> bytes) : bytes_(bytes) {}

    YcPixel Next() { return YcPixel{Sample(), Sample(), Sample()}; }

private:
    int16_t Sample() {
        if (bytes_.empty()) return 0;
        const uint8_t low = bytes_[position_++ % bytes_.size()];
        const uint8_t high = bytes_[position_++ % bytes_.size()];
        return static_cast<int16_t>(uint16_t(low) | uint16_t(high) << 8);
    }

    std::span<const uint8_t> bytes_;
    std::size_t position_ = 0;
};

// A pattern no output step writes by chance, so that a stray write shows.
YcPixel TargetPattern(std::size_t index) {
    return YcPixel{static_cast<int16_t>(0x5A00 + (index & 0xFF)),
                   static_cast<int16_t>(-0x3C00 - int(index & 0x7F)), 0x2D2D};
}

struct Buffers {
    std::vector<YcPixel> source;
    std::vector<YcPixel> target;
};

Buffers MakeBuffers(std::size_t pixels, PixelPool& pool) {
    Buffers buffers{std::vector<YcPixel>(pixels), std::vector<YcPixel>(pixels)};
    for (std::size_t i = 0; i < pixels; ++i) {
        buffers.source[i] = pool.Next();
        buffers.target[i] = TargetPattern(i);
    }
    return buffers;
}

void CheckFilteredPicture(const Buffers& now, const Buffers& before, Geometry g) {
    const bool stretched = host->switches[SWITCH_HIGHPASS] != 0;
    const bool colour = host->switches[SWITCH_COLOUR] != 0;
    for (int32_t row = 0; row < g.height; ++row) {
        const std::size_t start = std::size_t(row) * std::size_t(g.pitch);
        for (int32_t column = 0; column < g.pitch; ++column) {
            const YcPixel& pixel = now.target[start + column];
            if (column >= g.width) {
                if (!(pixel == before.target[start + column]))
                    Fail("filtered picture wrote a padding column", g, 1);
                continue;
            }
            if (stretched && (pixel.luma < 0 || pixel.luma > 4096))
                Fail("HighPass luma outside 0..4096", g, 1);
            const YcPixel& source = now.source[start + column];
            const bool colourRight =
                colour ? pixel.chroma1 == source.chroma1 && pixel.chroma2 == source.chroma2
                       : pixel.chroma1 == 0 && pixel.chroma2 == 0;
            if (!colourRight) Fail("colour samples neither copied nor cleared as switched", g, 1);
        }
    }
}

void CheckSpectrumDisplay(const Buffers& now, Geometry g) {
    for (std::size_t i = 0; i < now.target.size(); ++i) {
        const YcPixel& pixel = now.target[i];
        if (pixel.chroma1 != 0 || pixel.chroma2 != 0)
            Fail("spectrum display left a colour sample", g, 1);
        if (int32_t(i % std::size_t(g.pitch)) >= g.width && pixel.luma != 0)
            Fail("spectrum display left a padding column", g, 1);
    }
}

void CheckHandBack(const FrameInfo& record, const Buffers& buffers, Geometry g, int32_t result) {
    if (record.sourcePixels != buffers.target.data() ||
        record.targetPixels != buffers.source.data())
        Fail("returned 1 without exchanging the pixel pointers", g, result);
}

void CheckUntouched(const FrameInfo& record, const Buffers& now, const Buffers& before, Geometry g,
                    int32_t result) {
    if (record.sourcePixels != now.source.data() || record.targetPixels != now.target.data())
        Fail("returned 0 but exchanged the pixel pointers", g, result);
    if (!SamePixels(now.source, before.source) || !SamePixels(now.target, before.target))
        Fail("refused frame had pixels written", g, result);
}

// The frame record a host fills, with the pointer the request names left null.
FrameInfo MakeRecord(const FrameRequest& request, Buffers& buffers, Geometry g) {
    FrameInfo record = testkit::ClaimingRecord(
        g, request.nullPointer == NullPointer::Source ? nullptr : buffers.source.data(),
        request.nullPointer == NullPointer::Target ? nullptr : buffers.target.data());
    record.hostWord0 = kHostWord0;
    return record;
}

int32_t CallProcessFrame(const FrameRequest& request, FrameInfo& record) {
    if (request.nullPointer == NullPointer::RangeValues) host->table->rangeValues = nullptr;
    const int32_t result = host->table->processFrame(host->table, &record);
    host->table->rangeValues = host->ranges.data();
    return result;
}

// The module writes nothing of the host's but the two pixel pointers.
void CheckHostRecords(const FrameInfo& record, const Settings& settingsBefore, Geometry g,
                      int32_t result) {
    if (std::memcmp(host->table, &host->tableAsAttached, sizeof(FilterTable)) != 0)
        Fail("the filter table changed", g, result);
    if (host->ranges != settingsBefore.ranges || host->switches != settingsBefore.switches)
        Fail("the host's setting values changed", g, result);
    if (record.hostWord0 != kHostWord0 || record.frameWidth != g.width ||
        record.frameHeight != g.height || record.rowPitch != g.pitch)
        Fail("the frame record's other words changed", g, result);
}

void CheckPixels(Verdict verdict, const FrameInfo& record, const Buffers& now,
                 const Buffers& before, Geometry g, int32_t result) {
    if (result == 0) {
        CheckUntouched(record, now, before, g, result);
        return;
    }
    CheckHandBack(record, now, g, result);
    if (!SamePixels(now.source, before.source)) Fail("the source buffer was written", g, result);
    if (verdict == Verdict::Empty) {
        if (!SamePixels(now.target, before.target))
            Fail("empty frame had pixels written", g, result);
    } else if (host->switches[SWITCH_SPECTRUM] != 0) {
        CheckSpectrumDisplay(now, g);
    } else {
        CheckFilteredPicture(now, before, g);
    }
}

// Runs one frame through the table and checks what the host may rely on.
void RunFrame(const FrameRequest& request, PixelPool& pool) {
    const Geometry g = fuzz::ResolveGeometry(request);
    Verdict verdict = Expected(g);
    if (verdict == Verdict::Process &&
        uint64_t(g.height) * uint64_t(g.pitch) > kLargestBackedFrame) {
        return;
    }
    if (request.nullPointer != NullPointer::None) verdict = Verdict::Refuse;

    std::copy(std::begin(request.ranges), std::end(request.ranges), host->ranges.begin());
    std::copy(std::begin(request.switches), std::end(request.switches), host->switches.begin());
    const Settings settingsBefore{host->ranges, host->switches};
    if (request.shutdownBefore && host->table->shutdown() != 1)
        Fail("ShutdownFilter did not return 1", g, 0);

    const std::size_t pixels =
        verdict == Verdict::Process ? std::size_t(g.height) * std::size_t(g.pitch) : kDecoyPixels;
    Buffers buffers = MakeBuffers(pixels, pool);
    const Buffers before = buffers;
    FrameInfo record = MakeRecord(request, buffers, g);
    const int32_t result = CallProcessFrame(request, record);

    CheckHostRecords(record, settingsBefore, g, result);
    if (result != (verdict == Verdict::Refuse ? 0 : 1))
        Fail(verdict == Verdict::Refuse ? "frame not refused" : "frame refused", g, result);
    // The real pointers back in place, so that the checks cover both buffers.
    if (record.sourcePixels == nullptr) record.sourcePixels = buffers.source.data();
    if (record.targetPixels == nullptr) record.targetPixels = buffers.target.data();
    CheckPixels(verdict, record, buffers, before, g, result);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Loaded here, before fuzzing starts, so that libFuzzer registers the
    // module's coverage counters with everything else.
    host = new Host;
    host->table->rangeValues = host->ranges.data();
    host->table->switchValues = host->switches.data();
    host->tableAsAttached = *host->table;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const fuzz::FuzzInput input = fuzz::Decode(std::span<const uint8_t>(data, size));
    PixelPool pool(input.pixelPool);
    for (const FrameRequest& request : input.frames) RunFrame(request, pool);
    return 0;
}
