// SPDX-License-Identifier: GPL-2.0-or-later
// The frame fuzzer's input format, shared with the program that writes the
// seed corpus so that both always agree on it.
//
//   byte 0            number of frames - 1 (taken modulo kMaxFrames)
//   per frame, kRequestBytes each:
//     control         bit 0: ShutdownFilter before the frame
//                     bits 1-2: which host pointer is null (NullPointer)
//     geometry kind   modulo 16: 0-11 ordinary, 12-13 hostile pitch,
//                     14 hostile size, 15 raw (see GeometryKind)
//     3 x uint32      geometry words, read according to the kind
//     8 x int32       the four range values, then the four switch values
//   the rest          the pixel pool: 6 bytes a pixel (luma, chroma1,
//                     chroma2, little-endian), read round and round for
//                     every source pixel of every frame
//
// Every value is little-endian; bytes past the end of the input read as 0,
// so any byte string is a valid input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "testkit/decoy_frame.h"

namespace fuzz {

inline constexpr int kMaxFrames = 4;
inline constexpr std::size_t kRequestBytes = 1 + 1 + 3 * 4 + 8 * 4;

enum class GeometryKind : uint8_t {
    Ordinary = 0,       // width, height 0..64, pitch width..width+7
    HostilePitch = 12,  // width, height 0..64, pitch below the width
    HostileSize = 14,   // width and height from a table of hostile values
    Raw = 15,           // width, height and pitch are any int32
};

enum class NullPointer : uint8_t { None = 0, Source = 1, Target = 2, RangeValues = 3 };

struct FrameRequest {
    bool shutdownBefore = false;
    NullPointer nullPointer = NullPointer::None;
    GeometryKind kind = GeometryKind::Ordinary;
    uint32_t geometry[3] = {};
    int32_t ranges[4] = {};
    int32_t switches[4] = {};
};

struct FuzzInput {
    std::vector<FrameRequest> frames;
    std::vector<uint8_t> pixelPool;
};

FuzzInput Decode(std::span<const uint8_t> bytes);
std::vector<uint8_t> Encode(const FuzzInput& input);

using testkit::Geometry;

// The frame a request claims, from its kind and geometry words.
Geometry ResolveGeometry(const FrameRequest& request);

// The geometry word that makes a HostileSize request claim `size`, which
// must be one of the hostile values.
uint32_t HostileSizeWord(int32_t size);

}  // namespace fuzz
