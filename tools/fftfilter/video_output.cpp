// SPDX-License-Identifier: GPL-2.0-or-later
#include "tools/fftfilter/video_output.h"

#include <algorithm>
#include <charconv>
#include <new>

extern "C" {
#include <libavutil/opt.h>
}

#include "tools/fftfilter/audio_reencoder.h"
#include "tools/fftfilter/extension.h"
#include "tools/fftfilter/picture.h"
#include "tools/fftfilter/subtitle_reencoder.h"
#include "tools/fftfilter/tool_error.h"
#include "tools/fftfilter/video_frame_filter.h"
#include "tools/fftfilter/video_messages.h"

namespace fftfilter {
namespace {

void CopyStreamDetails(const AVStream& from, AVStream& to) {
    to.disposition = from.disposition;
    to.avg_frame_rate = from.avg_frame_rate;
    to.r_frame_rate = from.r_frame_rate;
    to.sample_aspect_ratio = from.sample_aspect_ratio;
    av_dict_copy(&to.metadata, from.metadata, 0);
    for (int i = 0; i < from.nb_side_data; ++i) {
        const AVPacketSideData& side = from.side_data[i];
        uint8_t* data = av_stream_new_side_data(&to, side.type, side.size);
        if (data == nullptr) {
            throw std::bad_alloc();
        }
        std::copy(side.data, side.data + side.size, data);
    }
}

// MP4 names no default for subtitles, but holds mov_text.
AVCodecID TextSubtitlesHeldBy(const AVOutputFormat& format) {
    for (const AVCodecID id :
         {AV_CODEC_ID_MOV_TEXT, AV_CODEC_ID_ASS, AV_CODEC_ID_WEBVTT, AV_CODEC_ID_SUBRIP}) {
        if (avformat_query_codec(&format, id, FF_COMPLIANCE_NORMAL) == 1) {
            return id;
        }
    }
    return AV_CODEC_ID_NONE;
}

const AVCodec* ChooseEncoder(const ToolOptions& options, const AVOutputFormat& format) {
    const std::string extension = LowerExtension(options.output);
    if (options.codec) {
        const AVCodec* named = avcodec_find_encoder_by_name(options.codec->c_str());
        if (named == nullptr || named->type != AVMEDIA_TYPE_VIDEO) {
            throw ToolError(ExitStatus::kBadOutput, options.output + ": no video encoder named '" +
                                                        *options.codec +
                                                        "' (ffmpeg -encoders lists them)");
        }
        if (avformat_query_codec(&format, named->id, FF_COMPLIANCE_NORMAL) == 0) {
            throw ToolError(ExitStatus::kBadOutput, options.output + ": " + extension +
                                                        " cannot hold " + CodecName(named->id) +
                                                        " video");
        }
        return named;
    }
    const AVCodecID id =
        av_guess_codec(&format, nullptr, options.output.c_str(), nullptr, AVMEDIA_TYPE_VIDEO);
    const AVCodec* encoder = avcodec_find_encoder(id);
    if (encoder == nullptr) {
        throw ToolError(ExitStatus::kBadOutput, options.output + ": no encoder for " + extension +
                                                    "'s " + CodecName(id) + " video");
    }
    return encoder;
}

// The decoded format where the encoder takes it, else its nearest.
AVPixelFormat EncoderFormat(const ToolOptions& options, const AVCodec& encoder,
                            AVPixelFormat decoded) {
    if (CodecTakes(encoder.pix_fmts, AV_PIX_FMT_NONE, decoded)) {
        return decoded;
    }
    const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(decoded);
    const bool alpha = descriptor != nullptr && (descriptor->flags & AV_PIX_FMT_FLAG_ALPHA) != 0;
    const AVPixelFormat nearest =
        avcodec_find_best_pix_fmt_of_list(encoder.pix_fmts, decoded, alpha ? 1 : 0, nullptr);
    Note(options.output + ": " + encoder.name + " does not take " + PixelFormatName(decoded) +
         "; encoding " + PixelFormatName(nearest));
    return nearest;
}

// The crf scales of the encoders the tool picks for its containers. Their
// FFmpeg options take wider ranges (libx264's reads -1..FLT_MAX): a
// negative value leaves the encoder unset, libx264 treats everything above
// 51 as 51, and libx265 fails to open. At 10 and 12 bits the scales are the
// same (libx264 at 10 bits gives crf 63 the file of 51). libvpx (VP8)
// refuses to open below its least quantizer, 4, which the tool leaves as
// it is.
struct CrfScale {
    const char* encoder;
    int lowest;
    int highest;
};
constexpr CrfScale kCrfScales[] = {
    {"libx264", 0, 51}, {"libx265", 0, 51},    {"libvpx-vp9", 0, 63},
    {"libvpx", 4, 63},  {"libaom-av1", 0, 63},
};

// Values that do not read as numbers are left to the encoder's option.
void CheckCrfScale(const ToolOptions& options, const AVCodec& encoder) {
    if (!options.crf) {
        return;
    }
    for (const CrfScale& scale : kCrfScales) {
        if (std::string(encoder.name) != scale.encoder) {
            continue;
        }
        double value = 0.0;
        const std::string& text = *options.crf;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        const bool number = error == std::errc() && end == text.data() + text.size();
        if (number && !(value >= scale.lowest && value <= scale.highest)) {
            throw ToolError(ExitStatus::kUsage, "--crf: " + text + " is outside " + scale.encoder +
                                                    "'s range " + std::to_string(scale.lowest) +
                                                    ".." + std::to_string(scale.highest) +
                                                    " (lower is better)");
        }
    }
}

void SetQuality(const ToolOptions& options, AVCodecContext& encoder) {
    if (!options.crf) {
        return;
    }
    if (encoder.priv_data == nullptr ||
        av_opt_find(encoder.priv_data, "crf", nullptr, 0, 0) == nullptr) {
        throw ToolError(ExitStatus::kBadOutput,
                        options.output + ": --crf: " + encoder.codec->name + " has no crf setting");
    }
    const int set = av_opt_set(encoder.priv_data, "crf", options.crf->c_str(), 0);
    if (set < 0) {
        throw ToolError(ExitStatus::kUsage, "--crf: '" + *options.crf + "' is not a quality " +
                                                encoder.codec->name + " takes (" +
                                                AvErrorText(set) + ")");
    }
    encoder.bit_rate = 0;  // constant quality, not a bit rate
}

}  // namespace

const AVOutputFormat* OutputFormatFor(const std::string& path) {
    if (IsPictureExtension(path)) {
        return nullptr;
    }
    const AVOutputFormat* format = av_guess_format(nullptr, path.c_str(), nullptr);
    if (format == nullptr || format->video_codec == AV_CODEC_ID_NONE ||
        (format->flags & AVFMT_NOFILE) != 0) {
        return nullptr;
    }
    return format;
}

void VideoOutput::OutputClose::operator()(AVFormatContext* context) const {
    if ((context->oformat->flags & AVFMT_NOFILE) == 0) {
        avio_closep(&context->pb);
    }
    avformat_free_context(context);
}

VideoOutput::VideoOutput(const ToolOptions& options, const std::string& temporary,
                         const VideoInput& input)
    : options_(options) {
    const AVOutputFormat* format = OutputFormatFor(options.output);
    if (format == nullptr) {
        throw ToolError(ExitStatus::kBadOutput,
                        options.output + ": the input is a video; give a video extension");
    }
    AVFormatContext* context = nullptr;
    if (avformat_alloc_output_context2(&context, format, nullptr, temporary.c_str()) < 0) {
        throw std::bad_alloc();
    }
    muxer_.reset(context);
    av_dict_copy(&muxer_->metadata, input.format->metadata, 0);
    CopyChapters(*input.format);
    routes_.resize(input.format->nb_streams);
    for (unsigned i = 0; i < input.format->nb_streams; ++i) {
        AVStream& stream = *input.format->streams[i];
        if (&stream == input.video) {
            OpenVideo(input, format);
        } else {
            CopyStream(stream, *format);
        }
    }
    const int opened = avio_open(&muxer_->pb, FileUrl(temporary).c_str(), AVIO_FLAG_WRITE);
    const int written = opened < 0 ? opened : avformat_write_header(muxer_.get(), nullptr);
    if (written < 0) {
        throw ToolError(ExitStatus::kBadOutput, options.output + ": cannot write the container (" +
                                                    AvErrorText(written) + ")");
    }
}

void VideoOutput::Encode(AVFrame* frame) {
    if (frame != nullptr) {
        frame->pict_type = AV_PICTURE_TYPE_NONE;
        frame->pts = NextTimestamp(*frame);
    }
    EncodeAndWrite(*encoder_, frame, *muxer_, *videoStream_, options_.output);
}

void VideoOutput::Copy(AVPacket& packet, const AVStream& from) {
    const StreamRoute& route = routes_[packet.stream_index];
    if (route.reencoder != nullptr) {
        route.reencoder->Send(&packet);
        return;
    }
    if (route.subtitles != nullptr) {
        route.subtitles->Send(packet);
        return;
    }
    if (route.output == nullptr || route.filtered) {
        return;
    }
    av_packet_rescale_ts(&packet, from.time_base, route.output->time_base);
    packet.stream_index = route.output->index;
    packet.pos = -1;
    Write(packet);
}

void VideoOutput::Finish() {
    Encode(nullptr);
    for (const auto& reencoder : reencoders_) {
        reencoder->Send(nullptr);
    }
    const int written = av_write_trailer(muxer_.get());
    const int closed = avio_closep(&muxer_->pb);
    if (written < 0 || closed < 0) {
        throw ToolError(ExitStatus::kFailure, options_.output + ": cannot finish the file (" +
                                                  AvErrorText(written < 0 ? written : closed) +
                                                  ")");
    }
}

// The muxer frees them with its context.
void VideoOutput::CopyChapters(const AVFormatContext& input) {
    if (input.nb_chapters == 0) {
        return;
    }
    muxer_->chapters = static_cast<AVChapter**>(av_calloc(input.nb_chapters, sizeof(AVChapter*)));
    if (muxer_->chapters == nullptr) {
        throw std::bad_alloc();
    }
    for (unsigned i = 0; i < input.nb_chapters; ++i) {
        auto* chapter = static_cast<AVChapter*>(av_mallocz(sizeof(AVChapter)));
        if (chapter == nullptr) {
            throw std::bad_alloc();
        }
        const AVChapter& from = *input.chapters[i];
        chapter->id = from.id;
        chapter->time_base = from.time_base;
        chapter->start = from.start;
        chapter->end = from.end;
        av_dict_copy(&chapter->metadata, from.metadata, 0);
        muxer_->chapters[muxer_->nb_chapters++] = chapter;
    }
}

// Size, pixel format, rates and colour tags as the input's.
void VideoOutput::Configure(AVCodecContext& context, const VideoInput& input,
                            AVPixelFormat format) {
    const AVCodecContext& decoder = *input.decoder;
    context.width = decoder.width;
    context.height = decoder.height;
    context.pix_fmt = format;
    context.sample_aspect_ratio =
        av_guess_sample_aspect_ratio(input.format.get(), input.video, nullptr);
    context.framerate = av_guess_frame_rate(input.format.get(), input.video, nullptr);
    context.color_range = decoder.color_range;
    context.color_primaries = decoder.color_primaries;
    context.color_trc = decoder.color_trc;
    context.colorspace = decoder.colorspace;
    TagColourConversion(context, decoder.pix_fmt, format);
    context.chroma_sample_location = decoder.chroma_sample_location;
    context.field_order = decoder.field_order;
    context.thread_count = input.sizing.codecThreads;
    if ((muxer_->oformat->flags & AVFMT_GLOBALHEADER) != 0) {
        context.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    SetQuality(options_, context);
}

void VideoOutput::OpenVideo(const VideoInput& input, const AVOutputFormat* format) {
    const AVCodec* encoder = ChooseEncoder(options_, *format);
    CheckCrfScale(options_, *encoder);
    const AVPixelFormat pixels = EncoderFormat(options_, *encoder, input.decoder->pix_fmt);
    inputTimeBase_ = input.video->time_base;
    // The input's own time base keeps every timestamp. AVI, which counts
    // frames rather than keeping timestamps, and encoders that cannot
    // take it (mpeg4 takes no denominator above 65535) get the frame
    // rate's.
    encoder_ = NewCodecContext(encoder);
    Configure(*encoder_, input, pixels);
    const AVRational frameTime =
        encoder_->framerate.num > 0 ? av_inv_q(encoder_->framerate) : inputTimeBase_;
    const bool countsFrames = std::string(muxer_->oformat->name) == "avi";
    encoder_->time_base = countsFrames ? frameTime : inputTimeBase_;
    int opened = avcodec_open2(encoder_.get(), encoder, nullptr);
    if (opened < 0 && av_cmp_q(frameTime, encoder_->time_base) != 0) {
        encoder_ = NewCodecContext(encoder);
        Configure(*encoder_, input, pixels);
        encoder_->time_base = frameTime;
        opened = avcodec_open2(encoder_.get(), encoder, nullptr);
        if (opened >= 0) {
            Note(options_.output + ": " + encoder->name + " takes no time base of " +
                 std::to_string(inputTimeBase_.num) + "/" + std::to_string(inputTimeBase_.den) +
                 "; timestamps rounded to the frame rate");
        }
    }
    if (opened == AVERROR(ENOMEM)) {
        throw std::bad_alloc();
    }
    if (const std::string advice =
            SubsampledSizeAdvice(encoder->name, pixels, encoder_->width, encoder_->height);
        opened < 0 && !advice.empty()) {
        throw ToolError(ExitStatus::kBadOutput, options_.output + ": " + advice);
    }
    if (opened < 0) {
        throw ToolError(ExitStatus::kBadOutput, options_.output + ": cannot encode with " +
                                                    encoder->name + " (" + AvErrorText(opened) +
                                                    ")");
    }
    videoStream_ = avformat_new_stream(muxer_.get(), nullptr);
    if (videoStream_ == nullptr ||
        avcodec_parameters_from_context(videoStream_->codecpar, encoder_.get()) < 0) {
        throw std::bad_alloc();
    }
    CopyStreamDetails(*input.video, *videoStream_);
    videoStream_->time_base = encoder_->time_base;
    routes_[input.video->index] = StreamRoute{videoStream_, true};
}

void VideoOutput::CopyStream(const AVStream& stream, const AVOutputFormat& format) {
    const AVCodecParameters& parameters = *stream.codecpar;
    const AVMediaType type = parameters.codec_type;
    if (type != AVMEDIA_TYPE_AUDIO && type != AVMEDIA_TYPE_SUBTITLE && type != AVMEDIA_TYPE_DATA &&
        type != AVMEDIA_TYPE_VIDEO && type != AVMEDIA_TYPE_ATTACHMENT) {
        return;
    }
    if (type == AVMEDIA_TYPE_AUDIO && options_.noSound) {
        return;
    }
    // The muxers do not list the attachments they keep among their codecs.
    if (type == AVMEDIA_TYPE_ATTACHMENT && !HoldsAttachments(format)) {
        Note(options_.output + ": attachment stream " + std::to_string(stream.index) + " (" +
             CodecName(parameters.codec_id) + ") left out: " + LowerExtension(options_.output) +
             " holds no attached files (.mkv does)");
        return;
    }
    const bool held =
        type == AVMEDIA_TYPE_ATTACHMENT ||
        (parameters.codec_id != AV_CODEC_ID_NONE &&
         avformat_query_codec(&format, parameters.codec_id, FF_COMPLIANCE_NORMAL) != 0 &&
         (type != AVMEDIA_TYPE_AUDIO || MuxerTakes(format, parameters)));
    if (!held && Reencode(stream, format)) {
        return;
    }
    if (!held && type == AVMEDIA_TYPE_AUDIO) {
        throw ToolError(ExitStatus::kBadOutput,
                        SoundNotHeld(options_.output, stream.index, parameters.codec_id));
    }
    if (!held) {
        Note(options_.output + ": " + MediaTypeName(type) + " stream " +
             std::to_string(stream.index) + " (" + CodecName(parameters.codec_id) +
             ") left out: " + LowerExtension(options_.output) + " cannot hold it");
        return;
    }
    AVStream* copy = avformat_new_stream(muxer_.get(), nullptr);
    if (copy == nullptr || avcodec_parameters_copy(copy->codecpar, &parameters) < 0) {
        throw std::bad_alloc();
    }
    copy->codecpar->codec_tag = 0;  // the output container's own tag
    copy->time_base = stream.time_base;
    CopyStreamDetails(stream, *copy);
    routes_[stream.index] = StreamRoute{copy, false};
}

// With the container's default encoder for sound or subtitles; false
// where it has none that can take the stream.
bool VideoOutput::Reencode(const AVStream& stream, const AVOutputFormat& format) {
    const AVMediaType type = stream.codecpar->codec_type;
    const AVCodecID from = stream.codecpar->codec_id;
    AVCodecID id = av_guess_codec(&format, nullptr, options_.output.c_str(), nullptr, type);
    if (id == AV_CODEC_ID_NONE && type == AVMEDIA_TYPE_SUBTITLE) {
        id = TextSubtitlesHeldBy(format);
    }
    const AVCodec* encoder = avcodec_find_encoder(id);
    if (encoder == nullptr) {
        return false;
    }
    StreamRoute& route = routes_[stream.index];
    if (type == AVMEDIA_TYPE_AUDIO) {
        reencoders_.push_back(
            std::make_unique<AudioReencoder>(stream, *muxer_, *encoder, options_.output));
        route.reencoder = reencoders_.back().get();
    } else if (type == AVMEDIA_TYPE_SUBTITLE && SubtitleReencoder::Handles(from, id)) {
        subtitles_.push_back(
            std::make_unique<SubtitleReencoder>(stream, *muxer_, *encoder, options_.output));
        route.subtitles = subtitles_.back().get();
    } else {
        return false;
    }
    Note(options_.output + ": " + MediaTypeName(type) + " stream " + std::to_string(stream.index) +
         " (" + CodecName(from) + ") re-encoded as " + encoder->name + ": " +
         LowerExtension(options_.output) + " cannot hold " + CodecName(from));
    return true;
}

// The frame's own timestamp in the encoder's time base, kept rising:
// encoders refuse a timestamp that does not.
int64_t VideoOutput::NextTimestamp(const AVFrame& frame) {
    int64_t timestamp = frame.best_effort_timestamp;
    if (timestamp == AV_NOPTS_VALUE) {
        timestamp = frame.pts;
    }
    if (timestamp != AV_NOPTS_VALUE) {
        timestamp = av_rescale_q(timestamp, inputTimeBase_, encoder_->time_base);
    }
    if (timestamp == AV_NOPTS_VALUE || (lastTimestamp_ && timestamp <= *lastTimestamp_)) {
        timestamp = lastTimestamp_ ? *lastTimestamp_ + 1 : 0;
    }
    lastTimestamp_ = timestamp;
    return timestamp;
}

void VideoOutput::Write(AVPacket& packet) {
    const int written = av_interleaved_write_frame(muxer_.get(), &packet);
    if (written < 0) {
        throw ToolError(ExitStatus::kFailure,
                        options_.output + ": cannot write (" + AvErrorText(written) + ")");
    }
}

VideoOutput::~VideoOutput() = default;

}  // namespace fftfilter
