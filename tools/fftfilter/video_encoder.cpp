// SPDX-License-Identifier: GPL-2.0-or-later
#include "tools/fftfilter/video_encoder.h"

#include <charconv>
#include <new>

extern "C" {
#include <libavutil/opt.h>
}

#include "tools/fftfilter/extension.h"
#include "tools/fftfilter/tool_error.h"
#include "tools/fftfilter/video_frame_filter.h"
#include "tools/fftfilter/video_messages.h"

namespace fftfilter {
namespace {

// Sets up one video encoder and feeds it the filtered frames. The constructor settles the codec
// first, then checks the crf against it, chooses a pixel format it takes, copies the input's
// parameters and opens it, trying a second time base if the first is refused. Encode then gives
// each frame a timestamp and passes it on to be encoded and written. The last timestamp is kept
// between calls, so frames must arrive in output order and one at a time, with a null frame after
// the last.
const AVCodec* ChooseEncoder(const ToolOptions& options, const AVOutputFormat& format) {
    const std::string extension = LowerExtension(options.output);
    if (options.codec) {
        const AVCodec* named = avcodec_find_encoder_by_name(options.codec->c_str());
        // The lookup by name also finds audio and subtitle encoders, so the type is checked as
        // well.
        if (named == nullptr || named->type != AVMEDIA_TYPE_VIDEO) {
            throw ToolError(ExitStatus::kBadOutput, options.output + ": no video encoder named '" +
                                                        *options.codec +
                                                        "' (ffmpeg -encoders lists them)");
        }
        // Only a plain 0 means the container cannot hold the codec. FFmpeg answers with a negative
        // value when it does not know, and that is let through.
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
    // Keeping the decoded format spares the frames a conversion on their way to the encoder.
    if (CodecTakes(encoder.pix_fmts, AV_PIX_FMT_NONE, decoded)) {
        return decoded;
    }
    const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(decoded);
    const bool alpha = descriptor != nullptr && (descriptor->flags & AV_PIX_FMT_FLAG_ALPHA) != 0;
    // The flag makes a lost alpha channel count against a candidate, so a source with transparency
    // leans towards a format that keeps it. A source without alpha passes 0.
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
// An encoder that is not in this table gets no range check here; its own crf option decides.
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
        // The whole name is compared, so libvpx-vp9 does not fall under libvpx's narrower range.
        if (std::string(encoder.name) != scale.encoder) {
            continue;
        }
        double value = 0.0;
        const std::string& text = *options.crf;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        // The text must be used up to its end: "23abc" reads as 23 but stops at the "a", so it
        // does not count as a number and goes on to SetQuality.
        const bool number = error == std::errc() && end == text.data() + text.size();
        // Written as a negated "inside" test so that "nan", which from_chars reads as a number, is
        // refused too. For libx264 "17.5" passes and "52" throws.
        if (number && !(value >= scale.lowest && value <= scale.highest)) {
            throw ToolError(ExitStatus::kUsage, "--crf: " + text + " is outside " + scale.encoder +
                                                    "'s range " + std::to_string(scale.lowest) +
                                                    ".." + std::to_string(scale.highest) +
                                                    " (lower is better)");
        }
    }
}

// Needs a context already allocated for its encoder, since crf is one of the encoder's private
// options, and must run before the open, which reads it.
void SetQuality(const ToolOptions& options, AVCodecContext& encoder) {
    if (!options.crf) {
        return;
    }
    if (encoder.priv_data == nullptr ||
        av_opt_find(encoder.priv_data, "crf", nullptr, 0, 0) == nullptr) {
        throw ToolError(ExitStatus::kBadOutput,
                        options.output + ": --crf: " + encoder.codec->name + " has no crf setting");
    }
    // Text that CheckCrfScale left alone is judged here: a negative result means that the option
    // could not parse it or that it lies outside the option's limits.
    const int set = av_opt_set(encoder.priv_data, "crf", options.crf->c_str(), 0);
    if (set < 0) {
        throw ToolError(ExitStatus::kUsage, "--crf: '" + *options.crf + "' is not a quality " +
                                                encoder.codec->name + " takes (" +
                                                AvErrorText(set) + ")");
    }
    encoder.bit_rate = 0;  // constant quality, not a bit rate
}

// Size, pixel format, rates and colour tags as the input's.
void Configure(AVCodecContext& context, const VideoInput& input, AVPixelFormat format,
               const AVFormatContext& muxer, const ToolOptions& options) {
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
    // Must follow the copied tags, because it overwrites colour space and range when the frames
    // change between RGB and YUV. Otherwise the input's tags stay.
    TagColourConversion(context, decoder.pix_fmt, format);
    context.chroma_sample_location = decoder.chroma_sample_location;
    context.field_order = decoder.field_order;
    context.thread_count = input.sizing.codecThreads;
    // Some containers, MP4 among them, store the codec's headers once in the file header instead
    // of in the stream. The encoder must know before it opens.
    if ((muxer.oformat->flags & AVFMT_GLOBALHEADER) != 0) {
        context.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    SetQuality(options, context);
}

}  // namespace

// Keeps a reference to the options, which must outlive the encoder.
VideoEncoder::VideoEncoder(const ToolOptions& options, const VideoInput& input,
                           const AVFormatContext& muxer)
    : options_(options) {
    const AVCodec* encoder = ChooseEncoder(options_, *muxer.oformat);
    CheckCrfScale(options_, *encoder);
    const AVPixelFormat pixels = EncoderFormat(options_, *encoder, input.decoder->pix_fmt);
    inputTimeBase_ = input.video->time_base;
    // The input's own time base keeps every timestamp. AVI, which counts
    // frames rather than keeping timestamps, and encoders that cannot
    // take it (mpeg4 takes no denominator above 65535) get the frame
    // rate's.
    encoder_ = NewCodecContext(encoder);
    Configure(*encoder_, input, pixels, muxer, options_);
    // The length of one frame: 25/1 frames a second gives 1/25. An unknown rate has a numerator of
    // 0 and falls back to the input's time base.
    const AVRational frameTime =
        encoder_->framerate.num > 0 ? av_inv_q(encoder_->framerate) : inputTimeBase_;
    const bool countsFrames = std::string(muxer.oformat->name) == "avi";
    encoder_->time_base = countsFrames ? frameTime : inputTimeBase_;
    int opened = avcodec_open2(encoder_.get(), encoder, nullptr);
    // A second try makes sense only with a different time base; if both are equal, the first error
    // stands.
    if (opened < 0 && av_cmp_q(frameTime, encoder_->time_base) != 0) {
        // The retry starts from a fresh context, so everything Configure sets, crf included, has
        // to be set again.
        encoder_ = NewCodecContext(encoder);
        Configure(*encoder_, input, pixels, muxer, options_);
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
    // The advice is worked out in either case but used only after a failed open; when it is empty,
    // the general message below is thrown.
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
}

void VideoEncoder::Encode(AVFrame* frame, AVFormatContext& muxer, const AVStream& stream) {
    if (frame != nullptr) {
        // The decoder leaves its own picture type on the frame, and an encoder would take that as
        // a demand for the same type. Clearing it lets the encoder choose.
        frame->pict_type = AV_PICTURE_TYPE_NONE;
        frame->pts = NextTimestamp(*frame);
    }
    EncodeAndWrite(*encoder_, frame, muxer, stream, options_.output);
}

// The frame's own timestamp in the encoder's time base, kept rising:
// encoders refuse a timestamp that does not.
int64_t VideoEncoder::NextTimestamp(const AVFrame& frame) {
    int64_t timestamp = frame.best_effort_timestamp;
    if (timestamp == AV_NOPTS_VALUE) {
        timestamp = frame.pts;
    }
    // The marker for a missing timestamp is not rescaled, so the test below still recognises it.
    // From 1/90000 to 1/25, 3600 becomes 1.
    if (timestamp != AV_NOPTS_VALUE) {
        timestamp = av_rescale_q(timestamp, inputTimeBase_, encoder_->time_base);
    }
    // With 7 as the last timestamp, an incoming 7, 5 or missing one becomes 8. A first frame
    // without a timestamp starts at 0.
    if (timestamp == AV_NOPTS_VALUE || (lastTimestamp_ && timestamp <= *lastTimestamp_)) {
        timestamp = lastTimestamp_ ? *lastTimestamp_ + 1 : 0;
    }
    // Stores the adjusted value, not the input's, so a run of repeated timestamps keeps climbing
    // by one.
    lastTimestamp_ = timestamp;
    return timestamp;
}

}  // namespace fftfilter
