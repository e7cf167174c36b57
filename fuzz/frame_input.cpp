// SPDX-License-Identifier: GPL-2.0-or-later
#include "frame_input.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace fuzz {
namespace {

// Reads from the front; past the end every byte is 0.
class ByteReader {
public:
    explicit ByteReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

    // At the end position_ stops moving, so it never exceeds the size and Rest can pass it to
    // subspan.
    uint8_t Byte() { return position_ < bytes_.size() ? bytes_[position_++] : 0; }
    uint32_t Word() {
        uint32_t value = 0;
        // One Byte call per pass keeps the reads in order, lowest byte first: 01 02 00 00 gives
        // 0x0201, which is 513. A word cut short by the end of the input has zeros in its high
        // bytes.
        for (int shift = 0; shift < 32; shift += 8) value |= uint32_t{Byte()} << shift;
        return value;
    }
    int32_t Int() { return static_cast<int32_t>(Word()); }
    std::span<const uint8_t> Rest() const {
        return position_ < bytes_.size() ? bytes_.subspan(position_) : std::span<const uint8_t>{};
    }

private:
    std::span<const uint8_t> bytes_;
    std::size_t position_ = 0;
};

void PutWord(std::vector<uint8_t>& out, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

GeometryKind KindOf(uint8_t byte) {
    // Each enumerator's value is the first of its own range here, so the kind WriteRequest stores
    // reads back unchanged. A byte of 29 leaves 13, HostilePitch.
    const uint8_t kind = byte % 16;
    if (kind < 12) return GeometryKind::Ordinary;
    if (kind < 14) return GeometryKind::HostilePitch;
    return kind == 14 ? GeometryKind::HostileSize : GeometryKind::Raw;
}

// The reads must keep the order in which WriteRequest writes: 2 bytes, 3 words, then 8 words, 46
// bytes in all. A change to one side needs the same change to the other and to kRequestBytes.
FrameRequest ReadRequest(ByteReader& reader) {
    FrameRequest request;
    const uint8_t control = reader.Byte();
    request.shutdownBefore = (control & 1) != 0;
    // Two bits hold 0 to 3, exactly the NullPointer values, so the cast cannot yield an unnamed
    // one.
    request.nullPointer = static_cast<NullPointer>((control >> 1) & 3);
    request.kind = KindOf(reader.Byte());
    for (uint32_t& word : request.geometry) word = reader.Word();
    for (int32_t& value : request.ranges) value = reader.Int();
    for (int32_t& value : request.switches) value = reader.Int();
    return request;
}

void WriteRequest(std::vector<uint8_t>& out, const FrameRequest& request) {
    out.push_back(static_cast<uint8_t>((request.shutdownBefore ? 1 : 0) |
                                       (static_cast<uint8_t>(request.nullPointer) << 1)));
    out.push_back(static_cast<uint8_t>(request.kind));
    for (uint32_t word : request.geometry) PutWord(out, word);
    for (int32_t value : request.ranges) PutWord(out, static_cast<uint32_t>(value));
    for (int32_t value : request.switches) PutWord(out, static_cast<uint32_t>(value));
}

// Values a hostile or broken host may claim: the refused sizes lie at and
// around the module's limit of 2^27 pixels and the int32 extremes.
constexpr int32_t kHostileSizes[] = {0,     -1,    INT_MIN, 1,     2,     8192,    8193,
                                     16384, 46341, 65536,   11585, 11586, 1 << 27, INT_MAX};

int32_t SmallSize(uint32_t word) { return static_cast<int32_t>(word % 65); }

int32_t PitchBelow(int32_t width, uint32_t word) {
    // Width 4 offers 3, 0, -1, -4, INT_MIN and 1. Width 0 can yield pitch 0, which is not below
    // it, but the frame then counts as empty whatever its pitch.
    const int32_t choices[] = {width - 1, 0, -1, -width, INT_MIN, width / 2 - 1};
    return choices[word % std::size(choices)];
}

// Adds as the host's 32-bit arithmetic would, wrapping.
int32_t WrappingAdd(int32_t a, uint32_t b) {
    // The sum is taken unsigned because signed overflow is undefined: INT_MAX plus 1 becomes
    // INT_MIN.
    return static_cast<int32_t>(static_cast<uint32_t>(a) + b);
}

}  // namespace

Geometry ResolveGeometry(const FrameRequest& request) {
    const uint32_t* g = request.geometry;
    switch (request.kind) {
        case GeometryKind::HostilePitch: {
            const int32_t width = SmallSize(g[0]);
            return {width, SmallSize(g[1]), PitchBelow(width, g[2])};
        }
        case GeometryKind::HostileSize: {
            const int32_t width = kHostileSizes[g[0] % std::size(kHostileSizes)];
            const int32_t height = kHostileSizes[g[1] % std::size(kHostileSizes)];
            return {width, height, WrappingAdd(width, g[2] % 8)};
        }
        case GeometryKind::Raw:
            return {static_cast<int32_t>(g[0]), static_cast<int32_t>(g[1]),
                    static_cast<int32_t>(g[2])};
        case GeometryKind::Ordinary:
            break;
    }
    // Geometry words 70, 10 and 9 give width 5, height 10 and pitch 5 + 1 = 6.
    const int32_t width = SmallSize(g[0]);
    return {width, SmallSize(g[1]), width + static_cast<int32_t>(g[2] % 8)};
}

uint32_t HostileSizeWord(int32_t size) {
    // The word is the size's index in the table, which ResolveGeometry looks up again: 8192 gives
    // 5. An unlisted size aborts, as no index could stand for it.
    const auto* found = std::find(std::begin(kHostileSizes), std::end(kHostileSizes), size);
    if (found == std::end(kHostileSizes)) std::abort();
    return static_cast<uint32_t>(found - std::begin(kHostileSizes));
}

FuzzInput Decode(std::span<const uint8_t> bytes) {
    ByteReader reader(bytes);
    FuzzInput input;
    // At least one frame is read, even from empty input, which becomes a single 0 x 0 Ordinary
    // frame. A first byte of 5 gives 1 + 5 % 4 = 2 frames.
    const int count = 1 + reader.Byte() % kMaxFrames;
    for (int i = 0; i < count; ++i) input.frames.push_back(ReadRequest(reader));
    const std::span<const uint8_t> rest = reader.Rest();
    input.pixelPool.assign(rest.begin(), rest.end());
    return input;
}

std::vector<uint8_t> Encode(const FuzzInput& input) {
    std::vector<uint8_t> out;
    // Needs 1 to kMaxFrames frames, since Decode reduces this byte modulo kMaxFrames: only then
    // does the same count come back.
    out.push_back(static_cast<uint8_t>(input.frames.size() - 1));
    for (const FrameRequest& request : input.frames) WriteRequest(out, request);
    out.insert(out.end(), input.pixelPool.begin(), input.pixelPool.end());
    return out;
}

}  // namespace fuzz
