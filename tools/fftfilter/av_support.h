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

std::string AvErrorText(int code);

// "yuv420p10le", or "unknown".
std::string PixelFormatName(int format);

}  // namespace fftfilter
