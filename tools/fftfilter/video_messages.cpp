// SPDX-License-Identifier: GPL-2.0-or-later
#include "tools/fftfilter/video_messages.h"

#include <cstdio>
#include <memory>
#include <new>

extern "C" {
#include <libavutil/pixdesc.h>
}

#include "tools/fftfilter/extension.h"
#include "tools/fftfilter/messages.h"

namespace fftfilter {
namespace {

// Words the notes and error messages about videos, and tries out whether a container accepts a
// stream. Apart from Note, which prints, the message functions only return text and leave it to
// the caller to throw or show it. MuxerTakes is the one that does real work: it writes a container
// header into memory and throws the result away. The deleter here cleans up after that trial, in
// the order FFmpeg needs: first the memory buffer, then the context.
struct ProbeFree {
    void operator()(AVFormatContext* context) const {
        // avformat_free_context does not release the I/O context. Closing the dynamic buffer hands
        // its bytes to the caller, who has to free them even when nobody wants them. The pointer
        // is still null when the trial fails before its buffer is opened.
        if (context->pb != nullptr) {
            uint8_t* written = nullptr;
            avio_close_dyn_buf(context->pb, &written);
            av_free(written);
        }
        avformat_free_context(context);
    }
};

std::string SizeText(int width, int height) {
    return std::to_string(width) + " x " + std::to_string(height);
}

}  // namespace

void Note(const std::string& text) { std::fprintf(Messages(), "fftfilter: %s\n", text.c_str()); }

std::string MediaTypeName(AVMediaType type) {
    const char* name = av_get_media_type_string(type);
    // FFmpeg returns null for a type it has no name for, and a std::string must not be built from
    // null.
    return name != nullptr ? name : "unknown";
}

std::string CodecName(AVCodecID id) { return avcodec_get_name(id); }

// Builds a container with this one stream and lets the muxer write its header to memory, so
// nothing touches the disk. Only a refused header gives false; a failure to set up the trial
// counts as a shortage of memory and throws, so it is not mistaken for a refusal.
bool MuxerTakes(const AVOutputFormat& format, const AVCodecParameters& stream) {
    AVFormatContext* context = nullptr;
    if (avformat_alloc_output_context2(&context, &format, nullptr, nullptr) < 0) {
        throw std::bad_alloc();
    }
    const std::unique_ptr<AVFormatContext, ProbeFree> probe(context);
    AVStream* copy = avformat_new_stream(context, nullptr);
    if (copy == nullptr || avcodec_parameters_copy(copy->codecpar, &stream) < 0 ||
        avio_open_dyn_buf(&context->pb) < 0) {
        throw std::bad_alloc();
    }
    // The tag belongs to the container the stream came from, and a muxer may refuse one it does
    // not know. Zero lets it choose its own, as the real copy in VideoOutput::CopyStream does too.
    copy->codecpar->codec_tag = 0;
    // Sound gets one tick per sample, 1/48000 at 48 kHz; a stream without a sample rate gets
    // 1/90000.
    copy->time_base = {1, stream.sample_rate > 0 ? stream.sample_rate : 90000};
    return avformat_write_header(context, nullptr) >= 0;
}

std::string SoundNotHeld(const std::string& output, int index, AVCodecID codec) {
    const std::string extension = LowerExtension(output);
    return output + ": " + extension + " cannot hold the sound (stream " + std::to_string(index) +
           ", " + avcodec_get_name(codec) + ") and has no sound encoder of its own: give -an " +
           "to leave the sound out, or another container (.mkv holds any sound)";
}

std::string SubsampledSizeAdvice(const char* encoder, AVPixelFormat format, int width, int height) {
    const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(format);
    // RGB formats have no subsampled chroma, so the size cannot be what the encoder objects to.
    if (descriptor == nullptr || (descriptor->flags & AV_PIX_FMT_FLAG_RGB) != 0) {
        return "";
    }
    // The descriptor holds the subsampling as powers of two: yuv420p has 1 and 1, giving blocks of
    // 2 x 2, yuv422p has 1 and 0, giving 2 x 1. Without subsampling the blocks are 1 x 1 and every
    // size passes the test below.
    const int across = 1 << descriptor->log2_chroma_w;
    const int down = 1 << descriptor->log2_chroma_h;
    if (width % across == 0 && height % down == 0) {
        return "";
    }
    // The crop rounds each side down to whole blocks and the pad adds one block only where
    // something was cut. For 1919 x 1079 in yuv420p that is 1918 x 1078 or 1920 x 1080; for 1920 x
    // 1079 the width stays at 1920 in both.
    const int cropWidth = width / across * across, cropHeight = height / down * down;
    const int padWidth = cropWidth + (width % across != 0 ? across : 0);
    const int padHeight = cropHeight + (height % down != 0 ? down : 0);
    return std::string(encoder) + " takes " + descriptor->name + " only in sizes of whole " +
           std::to_string(across) + " x " + std::to_string(down) + " blocks, and the video is " +
           SizeText(width, height) + ": crop it to " + SizeText(cropWidth, cropHeight) +
           " (ffmpeg -vf crop=" + std::to_string(cropWidth) + ":" + std::to_string(cropHeight) +
           ") or pad it to " + SizeText(padWidth, padHeight) +
           " (-vf pad=" + std::to_string(padWidth) + ":" + std::to_string(padHeight) +
           ") first, or give --codec ffv1, which takes any size";
}

std::string OutOfMemory(int width, int height, const VideoSizing& sizing,
                        const filter::ProcessLimits& limits) {
    const auto count = [](int n, const char* one, const char* many) {
        return std::to_string(n) + " " + (n == 1 ? one : many);
    };
    std::string text = "out of memory with " + SizeText(width, height) + " frames, " +
                       count(sizing.workers, "worker", "workers") + " and " +
                       count(sizing.codecThreads, "codec thread", "codec threads") + " (about " +
                       MemoryText(sizing.estimatedBytes);
    // A limit of 0 bytes means that none is known, so it is left out. The parenthesis opened above
    // is closed after this in either case.
    if (limits.memoryBytes != 0) {
        text += "; the process may use " + MemoryText(limits.memoryBytes);
    }
    text += "): ";
    // With a single worker there is none left to give up, so the advice turns to the frame size.
    text += sizing.workers > 1 ? "give fewer workers (-j 1 takes the least) or free memory"
                               : "free memory, or scale the video down first";
    return text;
}

std::string ConcatenatedStreams(const std::string& input, long packet) {
    return input + ": several streams joined one after another (the video starts again at " +
           "packet " + std::to_string(packet) + ", in decoding order): filter each part on " +
           "its own, or join them with ffmpeg's concat demuxer (ffmpeg -f concat) first";
}

}  // namespace fftfilter
