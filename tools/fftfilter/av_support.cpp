// SPDX-License-Identifier: GPL-2.0-or-later
#include "tools/fftfilter/av_support.h"

#include <new>
#include <string_view>

#include "tools/fftfilter/tool_error.h"

namespace fftfilter {

// Wraps FFmpeg's C calls so that failures arrive as exceptions: allocation failures as
// std::bad_alloc, codec and write errors as ToolError. A Reencoding opens its decoder on
// construction; once its encoder is set, AddStream gives the muxer a stream described by that
// encoder. EncodeAndWrite then moves frames through an encoder into such a stream, and a last call
// with a null frame drains it.
FramePtr NewFrame() {
    FramePtr frame(av_frame_alloc());
    if (!frame) {
        throw std::bad_alloc();
    }
    return frame;
}

PacketPtr NewPacket() {
    PacketPtr packet(av_packet_alloc());
    if (!packet) {
        throw std::bad_alloc();
    }
    return packet;
}

CodecContextPtr NewCodecContext(const AVCodec* codec) {
    CodecContextPtr context(avcodec_alloc_context3(codec));
    if (!context) {
        throw std::bad_alloc();
    }
    return context;
}

FramePtr NewFrameLike(const AVFrame& like, AVPixelFormat format) {
    FramePtr frame = NewFrame();
    frame->format = format;
    frame->width = like.width;
    frame->height = like.height;
    // The buffer's size comes from the format, width and height, so they must be set first. Only
    // properties such as timestamps and colour tags are copied from the other frame, not its
    // pixels.
    if (av_frame_get_buffer(frame.get(), 0) < 0 || av_frame_copy_props(frame.get(), &like) < 0) {
        throw std::bad_alloc();
    }
    return frame;
}

void EncodeAndWrite(AVCodecContext& encoder, AVFrame* frame, AVFormatContext& muxer,
                    const AVStream& stream, const std::string& output) {
    // Returns the error for the caller to throw, except for ENOMEM, where it throws bad_alloc
    // itself.
    const auto fail = [&](const std::string& what, int error) {
        if (error == AVERROR(ENOMEM)) {
            throw std::bad_alloc();
        }
        return ToolError(ExitStatus::kFailure,
                         output + ": " + what + " (" + AvErrorText(error) + ")");
    };
    const int sent = avcodec_send_frame(&encoder, frame);
    // AVERROR_EOF means the encoder was already flushed; the loop below then meets the same code
    // and returns.
    if (sent < 0 && sent != AVERROR_EOF) {
        throw fail(std::string("the ") + encoder.codec->name + " encoder fails", sent);
    }
    PacketPtr packet = NewPacket();
    // One frame may yield no packet or several, so this reads until the encoder wants more input
    // or is drained.
    for (;;) {
        const int received = avcodec_receive_packet(&encoder, packet.get());
        if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) {
            return;
        }
        if (received < 0) {
            throw fail(std::string("the ") + encoder.codec->name + " encoder fails", received);
        }
        // For example, 1024 in a 1/48000 time base becomes 21 in 1/1000.
        av_packet_rescale_ts(packet.get(), encoder.time_base, stream.time_base);
        packet->stream_index = stream.index;
        // The muxer takes over the packet's reference and leaves it blank, so the next round can
        // reuse it.
        if (const int written = av_interleaved_write_frame(&muxer, packet.get()); written < 0) {
            throw fail("cannot write", written);
        }
    }
}

Reencoding::Reencoding(const AVStream& input, AVFormatContext& muxer, const std::string& output)
    : output(output), muxer(muxer), inputTimeBase(input.time_base) {
    const AVCodec* codec = avcodec_find_decoder(input.codecpar->codec_id);
    if (codec == nullptr) {
        throw ToolError(ExitStatus::kBadOutput, output + ": no decoder for the " +
                                                    avcodec_get_name(input.codecpar->codec_id) +
                                                    " stream to re-encode");
    }
    decoder = NewCodecContext(codec);
    avcodec_parameters_to_context(decoder.get(), input.codecpar);
    decoder->pkt_timebase = input.time_base;
    if (const int opened = avcodec_open2(decoder.get(), codec, nullptr); opened < 0) {
        throw ToolError(ExitStatus::kFailure, output + ": cannot decode the " + codec->name +
                                                  " stream to re-encode (" + AvErrorText(opened) +
                                                  ")");
    }
}

void Reencoding::AddStream(const AVStream& input) {
    // The muxer owns the stream; this pointer only borrows it.
    stream = avformat_new_stream(&muxer, nullptr);
    if (stream == nullptr || avcodec_parameters_from_context(stream->codecpar, encoder.get()) < 0) {
        throw std::bad_alloc();
    }
    stream->time_base = encoder->time_base;
    stream->disposition = input.disposition;
    av_dict_copy(&stream->metadata, input.metadata, 0);
}

std::string AvErrorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

std::string PixelFormatName(int format) {
    const char* name = av_get_pix_fmt_name(static_cast<AVPixelFormat>(format));
    return name != nullptr ? name : "unknown";
}

bool HoldsAttachments(const AVOutputFormat& format) {
    // FFmpeg's WebM muxer is named "webm", so it gives false here.
    return std::string_view(format.name) == "matroska";
}

}  // namespace fftfilter
