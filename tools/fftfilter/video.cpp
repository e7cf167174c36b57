// SPDX-License-Identifier: GPL-2.0-or-later
#include "tools/fftfilter/video.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/opt.h>
}

#include "tools/fftfilter/audio_reencoder.h"
#include "tools/fftfilter/av_support.h"
#include "tools/fftfilter/damaged_frames.h"
#include "tools/fftfilter/extension.h"
#include "tools/fftfilter/hum_pass.h"
#include "tools/fftfilter/interrupt.h"
#include "tools/fftfilter/messages.h"
#include "tools/fftfilter/ordered_workers.h"
#include "tools/fftfilter/pattern_tracks.h"
#include "tools/fftfilter/picture.h"
#include "tools/fftfilter/subtitle_reencoder.h"
#include "tools/fftfilter/temporary_output.h"
#include "tools/fftfilter/tool_error.h"
#include "tools/fftfilter/video_frame_filter.h"
#include "tools/fftfilter/video_messages.h"
#include "tools/fftfilter/video_progress.h"
#include "tools/fftfilter/video_sizing.h"

namespace fftfilter {
namespace {

// Decoders refuse frames this large before allocating them.
const std::string kMaxPixels = std::to_string(filter::kPixelLimit - 1);

void Note(const std::string& text) { std::fprintf(Messages(), "fftfilter: %s\n", text.c_str()); }

struct InputClose {
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
struct OutputClose {
    void operator()(AVFormatContext* context) const {
        if ((context->oformat->flags & AVFMT_NOFILE) == 0) {
            avio_closep(&context->pb);
        }
        avformat_free_context(context);
    }
};
using InputPtr = std::unique_ptr<AVFormatContext, InputClose>;
using OutputPtr = std::unique_ptr<AVFormatContext, OutputClose>;

std::string MediaTypeName(AVMediaType type) {
    const char* name = av_get_media_type_string(type);
    return name != nullptr ? name : "unknown";
}

std::string CodecName(AVCodecID id) { return avcodec_get_name(id); }

bool IsAttachedPicture(const AVStream& stream) {
    return (stream.disposition & AV_DISPOSITION_ATTACHED_PIC) != 0;
}

// Refused before anything of the stream is decoded.
void CheckDeclaredSize(const std::string& path, const AVFormatContext& input) {
    for (unsigned i = 0; i < input.nb_streams; ++i) {
        const AVCodecParameters& parameters = *input.streams[i]->codecpar;
        if (parameters.codec_type == AVMEDIA_TYPE_VIDEO &&
            !filter::FrameSizeAccepted(parameters.width, parameters.height)) {
            throw ToolError(ExitStatus::kRefusedFrame,
                            path + ": the video declares frames of " +
                                std::to_string(parameters.width) + " x " +
                                std::to_string(parameters.height) +
                                " pixels; the filter takes fewer than " +
                                std::to_string(filter::kPixelLimit) + " pixels a frame");
        }
    }
}

std::string StreamSummary(const AVFormatContext& input) {
    std::string summary;
    for (unsigned i = 0; i < input.nb_streams; ++i) {
        summary +=
            (summary.empty() ? "" : ", ") + MediaTypeName(input.streams[i]->codecpar->codec_type);
    }
    return summary.empty() ? "none" : summary;
}

struct Input {
    InputPtr format;
    AVStream* video = nullptr;
    CodecContextPtr decoder;
    filter::ProcessLimits limits;
    VideoSizing sizing;
};

// Paths are files, whatever they look like: "file:" keeps FFmpeg from
// taking "name:rest" for a protocol, and the input may open nothing but
// files, so that a playlist inside a media file cannot reach the network.
std::string FileUrl(const std::string& path) { return "file:" + path; }

InputPtr OpenContainer(const std::string& path) {
    AVFormatContext* context = nullptr;
    AVDictionary* openOptions = nullptr;
    av_dict_set(&openOptions, "protocol_whitelist", "file", 0);
    const int opened = avformat_open_input(&context, FileUrl(path).c_str(), nullptr, &openOptions);
    av_dict_free(&openOptions);
    if (opened < 0) {
        throw ToolError(ExitStatus::kBadInput,
                        path + ": neither a picture nor a video (" + AvErrorText(opened) + ")");
    }
    InputPtr input(context);
    CheckDeclaredSize(path, *input);
    std::vector<AVDictionary*> options(input->nb_streams, nullptr);
    for (AVDictionary*& streamOptions : options) {
        av_dict_set(&streamOptions, "max_pixels", kMaxPixels.c_str(), 0);
    }
    const int found = avformat_find_stream_info(input.get(), options.data());
    for (AVDictionary*& streamOptions : options) {
        av_dict_free(&streamOptions);
    }
    if (found < 0) {
        throw ToolError(ExitStatus::kBadInput,
                        path + ": cannot read its streams (" + AvErrorText(found) + ")");
    }
    CheckDeclaredSize(path, *input);
    return input;
}

// `jobs`: the workers asked for, 0 for the default.
Input OpenInput(const std::string& path, int jobs) {
    Input input;
    input.format = OpenContainer(path);
    const AVCodec* codec = nullptr;
    const int index =
        av_find_best_stream(input.format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (index < 0 && index != AVERROR_DECODER_NOT_FOUND) {
        throw ToolError(ExitStatus::kBadInput,
                        path + ": no video stream (streams: " + StreamSummary(*input.format) + ")");
    }
    input.video = input.format->streams[std::max(index, 0)];
    if (IsAttachedPicture(*input.video)) {
        throw ToolError(ExitStatus::kBadInput,
                        path + ": no video stream, only an attached picture (streams: " +
                            StreamSummary(*input.format) + ")");
    }
    if (codec == nullptr) {
        throw ToolError(
            ExitStatus::kBadInput,
            path + ": no decoder for its " + CodecName(input.video->codecpar->codec_id) + " video");
    }
    if (input.video->codecpar->format < 0 || input.video->codecpar->width <= 0) {
        throw ToolError(ExitStatus::kBadInput,
                        path + ": neither a picture nor a video (FFmpeg finds a " +
                            CodecName(input.video->codecpar->codec_id) +
                            " stream but decodes no frame of it)");
    }
    input.decoder = NewCodecContext(codec);
    AVCodecContext& decoder = *input.decoder;
    avcodec_parameters_to_context(&decoder, input.video->codecpar);
    decoder.pkt_timebase = input.video->time_base;
    input.limits = filter::CurrentProcessLimits();
    input.sizing = SizeVideo(input.limits, decoder.width, decoder.height, jobs);
    decoder.thread_count = input.sizing.codecThreads;
    decoder.thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    decoder.max_pixels = static_cast<int64_t>(filter::kPixelLimit - 1);
    const int opened = avcodec_open2(&decoder, codec, nullptr);
    if (opened < 0) {
        throw ToolError(ExitStatus::kBadInput, path + ": cannot decode its " +
                                                   CodecName(codec->id) + " video (" +
                                                   AvErrorText(opened) + ")");
    }
    if (decoder.pix_fmt == AV_PIX_FMT_NONE) {
        throw ToolError(ExitStatus::kBadInput, path + ": its video has no known pixel format");
    }
    return input;
}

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

// A stream of the output and where its packets come from.
struct StreamRoute {
    AVStream* output = nullptr;              // null: the stream is not copied
    bool filtered = false;                   // the video the filter runs on
    AudioReencoder* reencoder = nullptr;     // sound the container takes only re-encoded
    SubtitleReencoder* subtitles = nullptr;  // and subtitles
};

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

// Filtered frames in, packets of the output out; the muxer interleaves.
class Output {
public:
    Output(const ToolOptions& options, const std::string& temporary, const Input& input)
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
            throw ToolError(
                ExitStatus::kBadOutput,
                options.output + ": cannot write the container (" + AvErrorText(written) + ")");
        }
    }

    AVPixelFormat encoderFormat() const { return encoder_->pix_fmt; }

    // A filtered frame, or null at the end to drain the encoder.
    void Encode(AVFrame* frame) {
        if (frame != nullptr) {
            frame->pict_type = AV_PICTURE_TYPE_NONE;
            frame->pts = NextTimestamp(*frame);
        }
        EncodeAndWrite(*encoder_, frame, *muxer_, *videoStream_, options_.output);
    }

    // A packet of a stream that is copied or re-encoded; others are left out.
    void Copy(AVPacket& packet, const AVStream& from) {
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

    void Finish() {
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

private:
    // The muxer frees them with its context.
    void CopyChapters(const AVFormatContext& input) {
        if (input.nb_chapters == 0) {
            return;
        }
        muxer_->chapters =
            static_cast<AVChapter**>(av_calloc(input.nb_chapters, sizeof(AVChapter*)));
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
    void Configure(AVCodecContext& context, const Input& input, AVPixelFormat format) {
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

    void OpenVideo(const Input& input, const AVOutputFormat* format) {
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

    void CopyStream(const AVStream& stream, const AVOutputFormat& format) {
        const AVCodecParameters& parameters = *stream.codecpar;
        const AVMediaType type = parameters.codec_type;
        if (type != AVMEDIA_TYPE_AUDIO && type != AVMEDIA_TYPE_SUBTITLE &&
            type != AVMEDIA_TYPE_DATA && type != AVMEDIA_TYPE_VIDEO &&
            type != AVMEDIA_TYPE_ATTACHMENT) {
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
    bool Reencode(const AVStream& stream, const AVOutputFormat& format) {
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
        Note(options_.output + ": " + MediaTypeName(type) + " stream " +
             std::to_string(stream.index) + " (" + CodecName(from) + ") re-encoded as " +
             encoder->name + ": " + LowerExtension(options_.output) + " cannot hold " +
             CodecName(from));
        return true;
    }

    // The frame's own timestamp in the encoder's time base, kept rising:
    // encoders refuse a timestamp that does not.
    int64_t NextTimestamp(const AVFrame& frame) {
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

    void Write(AVPacket& packet) {
        const int written = av_interleaved_write_frame(muxer_.get(), &packet);
        if (written < 0) {
            throw ToolError(ExitStatus::kFailure,
                            options_.output + ": cannot write (" + AvErrorText(written) + ")");
        }
    }

    const ToolOptions& options_;
    OutputPtr muxer_;
    CodecContextPtr encoder_;
    AVStream* videoStream_ = nullptr;
    AVRational inputTimeBase_{1, 1};
    std::optional<int64_t> lastTimestamp_;
    std::vector<StreamRoute> routes_;
    std::vector<std::unique_ptr<AudioReencoder>> reencoders_;
    std::vector<std::unique_ptr<SubtitleReencoder>> subtitles_;
};

double FrameTotal(const Input& input) {
    if (input.video->nb_frames > 0) {
        return static_cast<double>(input.video->nb_frames);
    }
    const AVRational rate = av_guess_frame_rate(input.format.get(), input.video, nullptr);
    if (input.format->duration > 0 && rate.num > 0) {
        return input.format->duration * av_q2d(rate) / AV_TIME_BASE;
    }
    return -1;
}

// Decodes, filters and encodes in order; `frames` counts what was decoded.
class Pipeline {
public:
    Pipeline(const ToolOptions& options, const filter::CoreSettings& settings, Input& input,
             Output& output, HumSubtraction* hum)
        : options_(options),
          hum_(hum),
          tracks_(input.decoder->width, input.decoder->height),
          input_(input),
          output_(output),
          progress_(!options.quiet && MessagesGoToTerminal(), FrameTotal(input)) {
        const AVPixelFormat decoded = input.decoder->pix_fmt;
        const AVPixelFormat working = WorkingFormat(decoded);
        const AVPixelFormat encoded = output.encoderFormat();
        const int workers = input.sizing.workers;
        depth_ = std::size_t(workers) * 2;
        workers_.emplace(workers, [&settings, working, encoded, hum] {
            auto filter = std::make_unique<VideoFrameFilter>(settings, working, encoded);
            if (hum != nullptr) {
                filter->SetLumaCorrection(hum->Correction());
            }
            return filter;
        });
    }

    void Run() {
        PacketPtr packet = NewPacket();
        for (;;) {
            const int read = av_read_frame(input_.format.get(), packet.get());
            if (read == AVERROR_EOF) {
                break;
            }
            if (read < 0) {
                throw ToolError(ExitStatus::kBadInput,
                                options_.input + ": cannot read past frame " +
                                    std::to_string(decoded_) + " (" + AvErrorText(read) + ")");
            }
            if (packet->stream_index == input_.video->index) {
                ++videoPackets_;
                if (brokenPacket_ == 0 && (packet->flags & AV_PKT_FLAG_CORRUPT) != 0) {
                    brokenPacket_ = videoPackets_;
                }
                CheckStartsAgain(*packet);
                if (brokenPacket_ != 0) {
                    av_packet_unref(packet.get());
                    continue;
                }
            }
            NoteEnd(*packet);
            if (packet->stream_index == input_.video->index) {
                Decode(packet.get());
            } else {
                output_.Copy(*packet, *input_.format->streams[packet->stream_index]);
            }
            av_packet_unref(packet.get());
            StopIfInterrupted();
        }
        if (input_.format->pb != nullptr && input_.format->pb->error < 0) {
            throw ToolError(ExitStatus::kBadInput, options_.input + ": cannot read past frame " +
                                                       std::to_string(decoded_) + " (" +
                                                       AvErrorText(input_.format->pb->error) + ")");
        }
        if (brokenPacket_ == videoPackets_) {
            throw ToolError(ExitStatus::kBadInput, options_.input +
                                                       ": the file ends inside frame " +
                                                       std::to_string(brokenPacket_) +
                                                       " (in decoding order; a truncated file?)");
        }
        if (brokenPacket_ != 0) {
            throw ToolError(ExitStatus::kBadInput,
                            options_.input + ": frame " + std::to_string(brokenPacket_) +
                                " is damaged (in decoding order) and the file goes on after it");
        }
        CheckEndsWhereDeclared();
        Decode(nullptr);
        WriteReady(0);
        if (written_ == 0) {
            throw ToolError(ExitStatus::kBadInput, options_.input + ": a video without a frame");
        }
        output_.Finish();
        progress_.Update(written_, true);
    }

private:
    void Decode(const AVPacket* packet) {
        damaged_.BeforePacket(*input_.decoder);
        const int sent = avcodec_send_packet(input_.decoder.get(), packet);
        if (sent < 0 && sent != AVERROR_EOF) {
            DecoderFails(sent);
        }
        for (;;) {
            FramePtr frame = NewFrame();
            const int received = avcodec_receive_frame(input_.decoder.get(), frame.get());
            if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) {
                return;
            }
            if (received < 0) {
                DecoderFails(received);
            }
            CheckFrame(*frame);
            damaged_.Check(*frame, decoded_ + 1, input_.video->time_base);
            if (hum_ != nullptr) {
                HumSubtraction::Number(*frame, decoded_);
            }
            ++decoded_;
            workers_->Submit(std::move(frame));
            WriteReady(depth_);
        }
    }

    // Files joined one after another (cat a.ts b.ts): the video's decoding
    // timestamps, which only rise within one, start again. The demuxer may
    // find the packet before the seam broken; past a broken packet the
    // video is only read on, not decoded, to tell a seam from a cut-off end.
    void CheckStartsAgain(const AVPacket& packet) {
        if (packet.dts == AV_NOPTS_VALUE) {
            return;
        }
        if (lastVideoDts_) {
            // Muxers that wobble step back a frame or two; a seam goes
            // back to the start, here more than a quarter of a second.
            const AVRational base = input_.video->time_base;
            const int64_t quarter = base.num > 0 ? std::max(1, base.den / base.num / 4) : 1;
            const bool back = brokenPacket_ != 0 ? packet.dts <= *lastVideoDts_
                                                 : packet.dts < *lastVideoDts_ - quarter;
            if (back) {
                throw ToolError(ExitStatus::kBadInput,
                                ConcatenatedStreams(options_.input, videoPackets_));
            }
        }
        if (brokenPacket_ == 0) {
            lastVideoDts_ = packet.dts;
        }
    }

    // The latest end of any packet read, in AV_TIME_BASE units.
    void NoteEnd(const AVPacket& packet) {
        const int64_t time = packet.pts != AV_NOPTS_VALUE ? packet.pts : packet.dts;
        if (time == AV_NOPTS_VALUE) {
            return;
        }
        const AVRational base = input_.format->streams[packet.stream_index]->time_base;
        latestEnd_ = std::max(latestEnd_, av_rescale_q(time + std::max<int64_t>(packet.duration, 0),
                                                       base, AV_TIME_BASE_Q));
    }

    // A container whose header gives its duration (Matroska, MP4) but whose
    // streams stop well short of it has been cut off; its demuxer just
    // reports the end of the file.
    void CheckEndsWhereDeclared() const {
        const AVFormatContext& format = *input_.format;
        if (format.duration <= 0 || latestEnd_ == INT64_MIN ||
            format.duration_estimation_method == AVFMT_DURATION_FROM_BITRATE) {
            return;
        }
        const int64_t start = format.start_time != AV_NOPTS_VALUE ? format.start_time : 0;
        const int64_t slack = std::max<int64_t>(AV_TIME_BASE / 2, format.duration / 50);
        if (latestEnd_ - start < format.duration - slack) {
            char text[128];
            std::snprintf(text, sizeof text,
                          ": the streams end at %.2f s of the %.2f s the file declares "
                          "(a truncated file?)",
                          double(latestEnd_ - start) / AV_TIME_BASE,
                          double(format.duration) / AV_TIME_BASE);
            throw ToolError(ExitStatus::kBadInput, options_.input + text);
        }
    }

    [[noreturn]] void DecoderFails(int error) {
        if (error == AVERROR(ENOMEM)) {
            throw std::bad_alloc();
        }
        throw ToolError(ExitStatus::kBadInput, options_.input + ": decoding fails at frame " +
                                                   std::to_string(decoded_ + 1) + " (" +
                                                   AvErrorText(error) + ")");
    }

    // The encoder takes one size; the first frame's is the stream's.
    void CheckFrame(const AVFrame& frame) {
        if (frame.width != input_.decoder->width || frame.height != input_.decoder->height) {
            throw ToolError(ExitStatus::kBadInput,
                            options_.input + ": frame " + std::to_string(decoded_ + 1) + " is " +
                                std::to_string(frame.width) + " x " + std::to_string(frame.height) +
                                " pixels, the stream " + std::to_string(input_.decoder->width) +
                                " x " + std::to_string(input_.decoder->height) +
                                "; fftfilter keeps one size");
        }
    }

    // Encodes finished frames in order until at most `kept` are in flight.
    void WriteReady(std::size_t kept) {
        while (workers_->InFlight() > kept) {
            FramePtr filtered;
            try {
                filtered = workers_->TakeOldest(&removed_);
            } catch (const ToolError& error) {
                throw ToolError(error.status(), options_.input + ": frame " +
                                                    std::to_string(written_ + 1) + ": " +
                                                    error.what());
            }
            output_.Encode(filtered.get());
            AddRemoved(tracks_, removed_);
            progress_.Update(++written_, false);
            StopIfInterrupted();
        }
    }

public:
    const PatternTracks& tracks() const { return tracks_; }

private:
    const ToolOptions& options_;
    HumSubtraction* hum_;
    PatternTracks tracks_;
    std::vector<filter::RemovedPeak> removed_;
    Input& input_;
    Output& output_;
    ProgressLine progress_;
    DamagedFrames damaged_{options_.input, options_.strict};
    std::optional<OrderedWorkers> workers_;
    std::size_t depth_ = 2;
    long decoded_ = 0;
    long written_ = 0;
    long videoPackets_ = 0;
    long brokenPacket_ = 0;  // the video packet found broken, counted from 1
    std::optional<int64_t> lastVideoDts_;
    int64_t latestEnd_ = INT64_MIN;
};

}  // namespace

bool IsVideoExtension(const std::string& path) { return OutputFormatFor(path) != nullptr; }

void FilterVideo(const ToolOptions& options, const filter::CoreSettings& settings) {
    Input input = OpenInput(options.input, options.jobs);
    if (OutputFormatFor(options.output) == nullptr) {
        throw ToolError(ExitStatus::kBadOutput,
                        options.output + ": the input is a video; give a video extension");
    }
    NoteEmptyBand(options.input, settings, input.decoder->width, input.decoder->height);
    const std::string sizing =
        SizingNote(input.sizing, input.limits, input.decoder->width, input.decoder->height);
    if (!sizing.empty()) {
        Note(options.input + ": " + sizing);
    }
    std::optional<HumSubtraction> hum;
    if (options.hum) {
        hum.emplace(FitVideoHum(options.input));
        std::fputs(("fftfilter: " + hum->Report(options.input)).c_str(), Messages());
    }
    TemporaryOutput temporary(options.output);
    try {
        Output output(options, temporary.path().string(), input);
        Pipeline pipeline(options, settings, input, output,
                          hum && hum->Removes() ? &*hum : nullptr);
        pipeline.Run();
        if (settings.automatic) {
            std::fputs(AutoSummary(options.input, pipeline.tracks()).c_str(), Messages());
        }
    } catch (const std::bad_alloc&) {
        throw ToolError(ExitStatus::kFailure,
                        options.input + ": " +
                            OutOfMemory(input.decoder->width, input.decoder->height, input.sizing,
                                        input.limits));
    } catch (const ToolError& error) {
        // Encoders such as libx264 report a failed allocation as a generic
        // error: where the estimate said the memory is short, say so.
        if (input.sizing.fits || error.status() == ExitStatus::kInterrupted) {
            throw;
        }
        throw ToolError(error.status(), std::string(error.what()) + "; likely " +
                                            OutOfMemory(input.decoder->width, input.decoder->height,
                                                        input.sizing, input.limits));
    }
    StopIfInterrupted();
    temporary.Commit();
}

long ForEachVideoFrame(const std::string& path, long count,
                       const std::function<void(const AVFrame&)>& take) {
    Input input = OpenInput(path, 0);
    AVCodecContext& decoder = *input.decoder;
    PacketPtr packet = NewPacket();
    FramePtr frame = NewFrame();
    long handed = 0;
    const auto fails = [&path, &handed](const std::string& what, int error) {
        return ToolError(ExitStatus::kBadInput, path + ": " + what + " at frame " +
                                                    std::to_string(handed + 1) + " (" +
                                                    AvErrorText(error) + ")");
    };
    // Takes what the decoder has ready; false once enough are handed.
    const auto receive = [&]() {
        for (;;) {
            const int received = avcodec_receive_frame(&decoder, frame.get());
            if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) {
                return true;
            }
            if (received < 0) {
                throw fails("decoding fails", received);
            }
            if (frame->width != decoder.width || frame->height != decoder.height) {
                throw ToolError(ExitStatus::kBadInput,
                                path + ": frame " + std::to_string(handed + 1) +
                                    " changes the size; fftfilter keeps one size");
            }
            take(*frame);
            av_frame_unref(frame.get());
            StopIfInterrupted();
            if (++handed >= count) {
                return false;
            }
        }
    };
    bool wanted = count > 0;
    while (wanted) {
        const int read = av_read_frame(input.format.get(), packet.get());
        if (read == AVERROR_EOF) {
            break;
        }
        if (read < 0) {
            throw fails("cannot read", read);
        }
        if (packet->stream_index == input.video->index) {
            const int sent = avcodec_send_packet(&decoder, packet.get());
            if (sent < 0) {
                throw fails("decoding fails", sent);
            }
            wanted = receive();
        }
        av_packet_unref(packet.get());
    }
    if (wanted) {
        avcodec_send_packet(&decoder, nullptr);
        receive();
    }
    if (handed == 0 && count > 0) {
        throw ToolError(ExitStatus::kBadInput, path + ": a video without a frame");
    }
    return handed;
}

}  // namespace fftfilter
