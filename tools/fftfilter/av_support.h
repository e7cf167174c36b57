// SPDX-License-Identifier: GPL-2.0-or-later
// FFmpeg's objects with owners, and its error codes as text.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <memory>
#include <string>

namespace fftfilter {

struct FrameFree {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct PacketFree {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct CodecContextFree {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct ScalerFree {
    void operator()(SwsContext* context) const { sws_freeContext(context); }
};

using FramePtr = std::unique_ptr<AVFrame, FrameFree>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFree>;
using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextFree>;
using ScalerPtr = std::unique_ptr<SwsContext, ScalerFree>;

// Throw std::bad_alloc when FFmpeg has no memory for them.
FramePtr NewFrame();
PacketPtr NewPacket();
CodecContextPtr NewCodecContext(const AVCodec* codec);

// A frame of this format and size with buffers of its own, its properties
// (timestamps, colour tags, side data) taken from `like`.
FramePtr NewFrameLike(const AVFrame& like, AVPixelFormat format);

// Whether one of FFmpeg's lists of what a codec takes, ending with `end`,
// holds `value`; a codec without a list takes anything.
template <typename Value>
bool CodecTakes(const Value* list, Value end, Value value) {
    if (list == nullptr) {
        return true;
    }
    for (; *list != end; ++list) {
        if (*list == value) {
            return true;
        }
    }
    return false;
}

// Sends the frame (null: the end) to the encoder and writes every packet
// it gives back into the muxer's stream. Throws ToolError(kFailure) naming
// `output` when the encoder or the muxer fails.
void EncodeAndWrite(AVCodecContext& encoder, AVFrame* frame, AVFormatContext& muxer,
                    const AVStream& stream, const std::string& output);

// What re-encoding one input stream into the output takes: the stream's
// decoder, opened; the encoder, which the owner opens; the output stream.
struct Reencoding {
    // Throws ToolError naming `output` when the stream has no decoder.
    Reencoding(const AVStream& input, AVFormatContext& muxer, const std::string& output);

    // Adds the output stream, as the opened encoder makes it, to the muxer
    // (before its header is written).
    void AddStream(const AVStream& input);

    std::string output;
    AVFormatContext& muxer;
    AVRational inputTimeBase;
    CodecContextPtr decoder;
    CodecContextPtr encoder;
    AVStream* stream = nullptr;
};

std::string AvErrorText(int code);

// Whether the container keeps attached files (fonts for subtitles): of
// FFmpeg's muxers only Matroska's, and not WebM's.
bool HoldsAttachments(const AVOutputFormat& format);

// "yuv420p10le", or "unknown".
std::string PixelFormatName(int format);

}  // namespace fftfilter
