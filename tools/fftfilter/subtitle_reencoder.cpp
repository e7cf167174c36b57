// SPDX-License-Identifier: GPL-2.0-or-later
#include "tools/fftfilter/subtitle_reencoder.h"

#include <cstring>
#include <vector>

#include "tools/fftfilter/tool_error.h"

namespace fftfilter {
namespace {

// Turns each text subtitle packet into an event and back into a packet of another text codec,
// written straight to the muxer. Handles answers beforehand whether a pair of codecs can be
// converted. The constructor opens the encoder with the decoder's style header and then adds the
// output stream; after that, Send carries one packet at a time through decoding, encoding,
// retiming and writing. Both work on the contexts, stream and time bases held in r_, and failures
// leave as exceptions.
bool IsTextSubtitle(AVCodecID id) {
    const AVCodecDescriptor* descriptor = avcodec_descriptor_get(id);
    return descriptor != nullptr && descriptor->type == AVMEDIA_TYPE_SUBTITLE &&
           (descriptor->props & AV_CODEC_PROP_TEXT_SUB) != 0;
}

[[noreturn]] void Fail(const std::string& output, const std::string& what, int error) {
    throw ToolError(ExitStatus::kFailure, output + ": re-encoding the subtitles: " + what + " (" +
                                              AvErrorText(error) + ")");
}

// Events are kept in milliseconds, as the subtitle codecs count.
constexpr AVRational kMilliseconds{1, 1000};

}  // namespace

bool SubtitleReencoder::Handles(AVCodecID from, AVCodecID to) {
    // No encoder is looked up for the target, because the constructor is handed one.
    return IsTextSubtitle(from) && IsTextSubtitle(to) && avcodec_find_decoder(from) != nullptr;
}

SubtitleReencoder::SubtitleReencoder(const AVStream& input, AVFormatContext& muxer,
                                     const AVCodec& encoder, const std::string& output)
    : r_(input, muxer, output) {
    r_.encoder = NewCodecContext(&encoder);
    r_.encoder->time_base = kMilliseconds;
    // The styles every event refers to (ASS's header), as decoded.
    if (r_.decoder->subtitle_header_size > 0) {
        // The extra zeroed byte keeps the header terminated as a string, while the size set below
        // leaves that byte out. The encoder context owns the buffer, hence FFmpeg's allocator.
        r_.encoder->subtitle_header =
            static_cast<uint8_t*>(av_mallocz(r_.decoder->subtitle_header_size + 1));
        if (r_.encoder->subtitle_header == nullptr) {
            throw std::bad_alloc();
        }
        std::memcpy(r_.encoder->subtitle_header, r_.decoder->subtitle_header,
                    r_.decoder->subtitle_header_size);
        r_.encoder->subtitle_header_size = r_.decoder->subtitle_header_size;
    }
    if (const int opened = avcodec_open2(r_.encoder.get(), &encoder, nullptr); opened < 0) {
        Fail(output, std::string("cannot open ") + encoder.name, opened);
    }
    r_.AddStream(input);
}

void SubtitleReencoder::Send(const AVPacket& packet) {
    AVSubtitle subtitle{};
    int got = 0;
    const int decoded =
        avcodec_decode_subtitle2(r_.decoder.get(), &subtitle, &got, const_cast<AVPacket*>(&packet));
    if (decoded < 0) {
        Fail(r_.output, "the decoder fails", decoded);
    }
    // A packet can decode without error and still yield no event; nothing is written for it.
    if (got == 0) {
        return;
    }
    const int64_t start = packet.pts != AV_NOPTS_VALUE
                              ? av_rescale_q(packet.pts, r_.inputTimeBase, kMilliseconds)
                              : 0;
    std::vector<uint8_t> buffer(1 << 20);
    const int size =
        avcodec_encode_subtitle(r_.encoder.get(), buffer.data(), int(buffer.size()), &subtitle);
    // Both times are taken before avsubtitle_free, which clears the structure. Freeing ahead of
    // the size check releases the event when encoding fails too.
    const uint32_t shown = subtitle.end_display_time - subtitle.start_display_time;
    // With a time base of 1/90000, pts 90000 gives start 1000; a start_display_time of 200 makes
    // the event begin at 1200 ms.
    const int64_t first = start + subtitle.start_display_time;
    avsubtitle_free(&subtitle);
    if (size < 0) {
        Fail(r_.output, std::string("the ") + r_.encoder->codec->name + " encoder fails", size);
    }
    PacketPtr encoded = NewPacket();
    if (av_new_packet(encoded.get(), size) < 0) {
        throw std::bad_alloc();
    }
    std::memcpy(encoded->data, buffer.data(), static_cast<std::size_t>(size));
    encoded->pts = encoded->dts = first;
    encoded->duration = packet.duration > 0
                            ? av_rescale_q(packet.duration, r_.inputTimeBase, kMilliseconds)
                            : int64_t{shown};
    // Converts pts, dts and duration together. The stream's time base is read for each packet
    // because the muxer may change it when it writes the header.
    av_packet_rescale_ts(encoded.get(), kMilliseconds, r_.stream->time_base);
    encoded->stream_index = r_.stream->index;
    if (const int written = av_interleaved_write_frame(&r_.muxer, encoded.get()); written < 0) {
        throw ToolError(ExitStatus::kFailure,
                        r_.output + ": cannot write (" + AvErrorText(written) + ")");
    }
}

}  // namespace fftfilter
