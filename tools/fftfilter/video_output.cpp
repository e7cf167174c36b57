// SPDX-License-Identifier: GPL-2.0-or-later
#include "tools/fftfilter/video_output.h"

#include <algorithm>
#include <new>

#include "tools/fftfilter/audio_reencoder.h"
#include "tools/fftfilter/extension.h"
#include "tools/fftfilter/picture.h"
#include "tools/fftfilter/subtitle_reencoder.h"
#include "tools/fftfilter/tool_error.h"
#include "tools/fftfilter/video_messages.h"

namespace fftfilter {
namespace {

// Writes the output container: the filtered video through an encoder, and the other streams
// copied, re-encoded or left out. The VideoOutput constructor settles a route for each input
// stream and then writes the header, since a muxer needs all its streams before that. Afterwards
// Encode takes the filtered frames and Copy looks up each remaining packet's route by its input
// stream index. Finish has to come last: it empties the encoders, writes the trailer and closes
// the file. FFmpeg failures on the way end in a ToolError or std::bad_alloc, and the muxer's
// deleter cleans up.
void CopyStreamDetails(const AVStream& from, AVStream& to) {
    to.disposition = from.disposition;
    to.avg_frame_rate = from.avg_frame_rate;
    to.r_frame_rate = from.r_frame_rate;
    to.sample_aspect_ratio = from.sample_aspect_ratio;
    av_dict_copy(&to.metadata, from.metadata, 0);
    for (int i = 0; i < from.nb_side_data; ++i) {
        const AVPacketSideData& side = from.side_data[i];
        // The new buffer belongs to the output stream, so the bytes are copied into it and nothing
        // is shared with the input, which frees its own.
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
        // Only a clear yes counts: the query gives 0 for no and a negative value when the muxer
        // cannot tell. The first match wins, so the order of the list is the order of preference.
        if (avformat_query_codec(&format, id, FF_COMPLIANCE_NORMAL) == 1) {
            return id;
        }
    }
    return AV_CODEC_ID_NONE;
}

}  // namespace

const AVOutputFormat* OutputFormatFor(const std::string& path) {
    // Pictures are sorted out first because FFmpeg has muxers for picture extensions as well and
    // could offer one of them.
    if (IsPictureExtension(path)) {
        return nullptr;
    }
    const AVOutputFormat* format = av_guess_format(nullptr, path.c_str(), nullptr);
    // Null tells the caller that this is no video output: an unknown extension, a format without
    // video such as a pure sound one, or one that does not write to an ordinary file.
    if (format == nullptr || format->video_codec == AV_CODEC_ID_NONE ||
        (format->flags & AVFMT_NOFILE) != 0) {
        return nullptr;
    }
    return format;
}

void VideoOutput::OutputClose::operator()(AVFormatContext* context) const {
    if ((context->oformat->flags & AVFMT_NOFILE) == 0) {
        // Does nothing when Finish has already closed the file, since avio_closep leaves the
        // pointer null. It matters when an error ends the work before that.
        avio_closep(&context->pb);
    }
    avformat_free_context(context);
}

VideoOutput::VideoOutput(const ToolOptions& options, const AVOutputFormat& format,
                         const std::string& temporary, const VideoInput& input)
    : options_(options) {
    AVFormatContext* context = nullptr;
    if (avformat_alloc_output_context2(&context, &format, nullptr, temporary.c_str()) < 0) {
        throw std::bad_alloc();
    }
    // Owned at once, so that a throw from any later step of the constructor still frees the
    // context.
    muxer_.reset(context);
    av_dict_copy(&muxer_->metadata, input.format->metadata, 0);
    CopyChapters(*input.format);
    // Sized before any stream is opened, because OpenVideo, CopyStream and Reencode store into it
    // by input index. A route they leave untouched means that the stream is left out.
    routes_.resize(input.format->nb_streams);
    for (unsigned i = 0; i < input.format->nb_streams; ++i) {
        AVStream& stream = *input.format->streams[i];
        if (&stream == input.video) {
            OpenVideo(input);
        } else {
            CopyStream(stream, format);
        }
    }
    const int opened = avio_open(&muxer_->pb, FileUrl(temporary).c_str(), AVIO_FLAG_WRITE);
    // A failed opening passes its code on, so one check covers both steps. The message names the
    // output the user asked for, not the temporary file.
    const int written = opened < 0 ? opened : avformat_write_header(muxer_.get(), nullptr);
    if (written < 0) {
        throw ToolError(ExitStatus::kBadOutput, options.output + ": cannot write the container (" +
                                                    AvErrorText(written) + ")");
    }
}

void VideoOutput::Encode(AVFrame* frame) { encoder_->Encode(frame, *muxer_, *videoStream_); }

void VideoOutput::Copy(AVPacket& packet, const AVStream& from) {
    const StreamRoute& route = routes_[packet.stream_index];
    // The re-encoders are asked first because their routes have no output set here; the test for a
    // null output would drop their packets.
    if (route.reencoder != nullptr) {
        route.reencoder->Send(&packet);
        return;
    }
    if (route.subtitles != nullptr) {
        route.subtitles->Send(packet);
        return;
    }
    // The video's original packets are dropped as well: its frames arrive filtered through Encode,
    // and writing both would put the video in twice.
    if (route.output == nullptr || route.filtered) {
        return;
    }
    // The output's time base is read for each packet and not assumed equal to the input's, because
    // avformat_write_header may replace the one that CopyStream asked for.
    av_packet_rescale_ts(&packet, from.time_base, route.output->time_base);
    // The numbers differ once a stream is left out: with input stream 1 dropped, input stream 2
    // can be output stream 1.
    packet.stream_index = route.output->index;
    // The byte position refers to the input file and means nothing in the output.
    packet.pos = -1;
    Write(packet);
}

void VideoOutput::Finish() {
    // Null marks the end for the video encoder, as it does for the sound re-encoders below. Both
    // must hand over their last packets before the trailer, after which the muxer takes no more.
    Encode(nullptr);
    for (const auto& reencoder : reencoders_) {
        reencoder->Send(nullptr);
    }
    const int written = av_write_trailer(muxer_.get());
    // Closed even when the trailer failed. The result counts too, as buffered bytes may reach the
    // disk only now and a full disk shows here. If both fail, the trailer's error is the one
    // reported.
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
    // FFmpeg's own allocator is required here, as the context releases this memory with its
    // matching free.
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
        // The count rises only once a chapter is complete, so if an allocation fails halfway the
        // context frees just those already stored.
        muxer_->chapters[muxer_->nb_chapters++] = chapter;
    }
}

void VideoOutput::OpenVideo(const VideoInput& input) {
    // The encoder comes before the stream, because the stream's parameters are read from the
    // encoder's context and not from the input: codec and pixel format may differ.
    encoder_.emplace(options_, input, *muxer_);
    videoStream_ = avformat_new_stream(muxer_.get(), nullptr);
    if (videoStream_ == nullptr ||
        avcodec_parameters_from_context(videoStream_->codecpar, &encoder_->context()) < 0) {
        throw std::bad_alloc();
    }
    CopyStreamDetails(*input.video, *videoStream_);
    videoStream_->time_base = encoder_->context().time_base;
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
    // Anything but a clear no passes the query, including a muxer that cannot tell. Sound has to
    // pass a trial header as well. Attachments were settled above, and a stream without a known
    // codec is never held.
    const bool held =
        type == AVMEDIA_TYPE_ATTACHMENT ||
        (parameters.codec_id != AV_CODEC_ID_NONE &&
         avformat_query_codec(&format, parameters.codec_id, FF_COMPLIANCE_NORMAL) != 0 &&
         (type != AVMEDIA_TYPE_AUDIO || MuxerTakes(format, parameters)));
    if (!held && Reencode(stream, format)) {
        return;
    }
    // Sound that can be neither copied nor re-encoded stops the whole output, while other streams
    // are only left out with a note.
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
    // Only a wish: the muxer may pick another when it writes the header, and Copy converts to
    // whatever it chose.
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
    // Also null when no codec was found above, since no encoder has that id.
    const AVCodec* encoder = avcodec_find_encoder(id);
    if (encoder == nullptr) {
        return false;
    }
    StreamRoute& route = routes_[stream.index];
    if (type == AVMEDIA_TYPE_AUDIO) {
        reencoders_.push_back(
            std::make_unique<AudioReencoder>(stream, *muxer_, *encoder, options_.output));
        // The route keeps a plain pointer. It stays valid while the list grows, because the list
        // holds unique_ptrs and only those move.
        route.reencoder = reencoders_.back().get();
    } else if (type == AVMEDIA_TYPE_SUBTITLE && SubtitleReencoder::Handles(from, id)) {
        subtitles_.push_back(
            std::make_unique<SubtitleReencoder>(stream, *muxer_, *encoder, options_.output));
        route.subtitles = subtitles_.back().get();
    } else {
        // Covers other stream types and subtitles that cannot be converted between the two codecs.
        // Nothing has been stored in the route yet, so the caller can still leave the stream out.
        return false;
    }
    Note(options_.output + ": " + MediaTypeName(type) + " stream " + std::to_string(stream.index) +
         " (" + CodecName(from) + ") re-encoded as " + encoder->name + ": " +
         LowerExtension(options_.output) + " cannot hold " + CodecName(from));
    return true;
}

void VideoOutput::Write(AVPacket& packet) {
    // The muxer may hold packets back to interleave the streams by time, and it takes over the
    // packet's data, so the caller must not use the contents afterwards.
    const int written = av_interleaved_write_frame(muxer_.get(), &packet);
    if (written < 0) {
        throw ToolError(ExitStatus::kFailure,
                        options_.output + ": cannot write (" + AvErrorText(written) + ")");
    }
}

// Defined here, where AudioReencoder and SubtitleReencoder are complete types, as unique_ptr needs
// in order to delete them.
VideoOutput::~VideoOutput() = default;

}  // namespace fftfilter
