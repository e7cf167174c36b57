// SPDX-License-Identifier: GPL-2.0-or-later
#include "tools/fftfilter/video_input.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <vector>

#include "filter/filter_core.h"
#include "tools/fftfilter/interrupt.h"
#include "tools/fftfilter/tool_error.h"
#include "tools/fftfilter/video_messages.h"

namespace fftfilter {
namespace {

// Decoders refuse frames this large before allocating them.
const std::string kMaxPixels = std::to_string(filter::kPixelLimit - 1);

// FFmpeg presents cover art, such as that inside a sound file, as a video stream with this flag
// set. A stream of video type is therefore not yet proof of a moving picture.
bool IsAttachedPicture(const AVStream& stream) {
    return (stream.disposition & AV_DISPOSITION_ATTACHED_PIC) != 0;
}

// Refused before anything of the stream is decoded.
void CheckDeclaredSize(const std::string& path, const AVFormatContext& input) {
    // Every video stream is checked, not only the one picked later, because probing may decode any
    // of them.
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
    // An empty summary means the container lists no streams; "none" keeps the parentheses in the
    // callers' messages from standing empty.
    return summary.empty() ? "none" : summary;
}

// The input may open nothing but files, so that a playlist inside a media
// file cannot reach the network.
InputPtr OpenContainer(const std::string& path) {
    AVFormatContext* context = nullptr;
    AVDictionary* openOptions = nullptr;
    av_dict_set(&openOptions, "protocol_whitelist", "file", 0);
    const int opened = avformat_open_input(&context, FileUrl(path).c_str(), nullptr, &openOptions);
    // avformat_open_input leaves the options it did not use in the dictionary, so it is freed
    // whether or not the opening worked.
    av_dict_free(&openOptions);
    if (opened < 0) {
        throw ToolError(ExitStatus::kBadInput,
                        path + ": neither a picture nor a video (" + AvErrorText(opened) + ")");
    }
    // Ownership is taken only after success: on failure FFmpeg has already freed the context
    // itself. From here on, any throw closes the file through InputPtr.
    InputPtr input(context);
    CheckDeclaredSize(path, *input);
    // avformat_find_stream_info takes one dictionary per stream, in stream order. Probing opens
    // decoders of its own, so the pixel limit has to reach them this way; the limit set later in
    // OpenVideoInput covers only the reader's decoder.
    std::vector<AVDictionary*> options(input->nb_streams, nullptr);
    for (AVDictionary*& streamOptions : options) {
        av_dict_set(&streamOptions, "max_pixels", kMaxPixels.c_str(), 0);
    }
    const int found = avformat_find_stream_info(input.get(), options.data());
    // Freed before the result is looked at, so that the throw below does not leak them.
    for (AVDictionary*& streamOptions : options) {
        av_dict_free(&streamOptions);
    }
    if (found < 0) {
        throw ToolError(ExitStatus::kBadInput,
                        path + ": cannot read its streams (" + AvErrorText(found) + ")");
    }
    // Asked again because some containers, MPEG-TS among them, carry no frame size in their
    // headers. Their size is known only after probing has looked into the stream itself.
    CheckDeclaredSize(path, *input);
    return input;
}

}  // namespace

std::string FileUrl(const std::string& path) { return "file:" + path; }

VideoInput OpenVideoInput(const std::string& path, int jobs) {
    VideoInput input;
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
    // The format stays at -1 and the width at 0 when probing recognised a codec but never got a
    // usable frame out of it. Opening the decoder could still succeed, so such a file is refused
    // here with a message of its own.
    if (input.video->codecpar->format < 0 || input.video->codecpar->width <= 0) {
        throw ToolError(ExitStatus::kBadInput,
                        path + ": neither a picture nor a video (FFmpeg finds a " +
                            CodecName(input.video->codecpar->codec_id) +
                            " stream but decodes no frame of it)");
    }
    input.decoder = NewCodecContext(codec);
    AVCodecContext& decoder = *input.decoder;
    avcodec_parameters_to_context(&decoder, input.video->codecpar);
    // Packets reach the decoder with timestamps in the stream's time base; the decoder cannot know
    // that unit unless it is told.
    decoder.pkt_timebase = input.video->time_base;
    input.limits = filter::CurrentProcessLimits();
    // The sizing needs the frame size that was just copied into the context, and has to be settled
    // before avcodec_open2, which starts the decoder's threads from thread_count and thread_type.
    // Changing either after the opening has no effect on them.
    input.sizing = SizeVideo(input.limits, decoder.width, decoder.height, jobs);
    decoder.thread_count = input.sizing.codecThreads;
    decoder.thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    // FFmpeg accepts frames of exactly max_pixels, while the filter takes fewer than kPixelLimit,
    // hence the one less. It also holds for frames that turn out larger than the stream declared.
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

double FrameTotal(const VideoInput& input) {
    // The container's own count comes first, and 0 there means unknown. Otherwise the total is
    // estimated from the duration, which is in AV_TIME_BASE units (microseconds): 10,000,000 at 25
    // frames a second gives 10,000,000 * 25 / 1,000,000 = 250. The estimate may have a fraction.
    if (input.video->nb_frames > 0) {
        return static_cast<double>(input.video->nb_frames);
    }
    const AVRational rate = av_guess_frame_rate(input.format.get(), input.video, nullptr);
    if (input.format->duration > 0 && rate.num > 0) {
        return input.format->duration * av_q2d(rate) / AV_TIME_BASE;
    }
    return -1;
}

VideoReader::VideoReader(const std::string& path, VideoInput& input, VideoReading reading,
                         bool strict)
    : path_(path),
      input_(input),
      reading_(reading),
      width_(input.decoder->width),
      height_(input.decoder->height) {
    // Decode tests damaged_ itself rather than the reading mode, so leaving it empty is what
    // switches the damage checks off for a first look.
    if (reading == VideoReading::kWhole) {
        damaged_.emplace(path, strict);
    }
}

// One packet object is reused for the whole file. In a kWhole reading each video packet is counted
// and checked before it is decoded, and the others go to `other`; a kFramesOnly reading drops the
// others unread. After a broken packet the loop keeps running to the end of the file without
// decoding more video, and CheckWholeFile then decides which error to give.
void VideoReader::Read(const TakeFrame& take, const TakePacket& other) {
    const bool whole = reading_ == VideoReading::kWhole;
    PacketPtr packet = NewPacket();
    for (;;) {
        const int read = av_read_frame(input_.format.get(), packet.get());
        if (read == AVERROR_EOF) {
            break;
        }
        if (read < 0) {
            ReadFails(read);
        }
        // Settled before `other` runs, since that callback gets the packet by mutable reference
        // and may change its stream index. NoteEnd has to come before the callback for the same
        // reason: it reads the timestamps and the stream index.
        const bool video = packet->stream_index == input_.video->index;
        if (whole) {
            if (video && !CountVideoPacket(*packet)) {
                av_packet_unref(packet.get());
                continue;
            }
            NoteEnd(*packet);
            if (!video) {
                other(*packet, *input_.format->streams[packet->stream_index]);
            }
        }
        const bool goOn = !video || Decode(packet.get(), take);
        // av_read_frame fills the packet without releasing what it held, so each round has to drop
        // its reference before the next read.
        av_packet_unref(packet.get());
        if (!goOn) {
            return;
        }
        StopIfInterrupted();
    }
    if (whole) {
        CheckWholeFile();
    }
    // The null packet makes the decoder give up the frames it still holds back for reordering or
    // in its threads. Only after that does a count of 0 mean that there was no frame at all. If
    // `take` stops the reading here, the left side is false and the count is not asked.
    if (Decode(nullptr, take) && decoded_ == 0) {
        throw ToolError(ExitStatus::kBadInput, path_ + ": a video without a frame");
    }
}

// Sends the packet (null: the end) and hands on every frame the decoder
// has ready; false once `take` says stop.
bool VideoReader::Decode(const AVPacket* packet, const TakeFrame& take) {
    if (damaged_) {
        damaged_->BeforePacket(*input_.decoder);
    }
    const int sent = avcodec_send_packet(input_.decoder.get(), packet);
    // A first look takes whatever frames the end still gives.
    const bool endIgnored = packet == nullptr && reading_ == VideoReading::kFramesOnly;
    // AVERROR_EOF means that the decoder has already been told of the end, which is no failure;
    // the loop below collects what is left.
    if (sent < 0 && sent != AVERROR_EOF && !endIgnored) {
        DecoderFails(sent);
    }
    // One packet may give no frame, one or several. Draining until the decoder asks for more input
    // (EAGAIN) also means that the next avcodec_send_packet is not turned away because frames are
    // waiting.
    for (;;) {
        // A new frame for each round, because `take` receives ownership of it and may keep it
        // after the call.
        FramePtr frame = NewFrame();
        const int received = avcodec_receive_frame(input_.decoder.get(), frame.get());
        if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) {
            return true;
        }
        if (received < 0) {
            DecoderFails(received);
        }
        // Size and damage are checked before the frame is counted and handed on, so `take` sees
        // only frames of the expected size. Messages therefore name the frame as decoded_ + 1,
        // counted from 1, while `take` gets the index from 0: the first frame is "frame 1" in an
        // error and index 0 in the callback.
        CheckFrame(*frame);
        if (damaged_) {
            damaged_->Check(*frame, decoded_ + 1, input_.video->time_base);
        }
        const long index = decoded_++;
        if (!take(std::move(frame), index)) {
            return false;
        }
    }
}

// The encoder takes one size, the stream's.
void VideoReader::CheckFrame(const AVFrame& frame) const {
    if (frame.width == width_ && frame.height == height_) {
        return;
    }
    const std::string which = path_ + ": frame " + std::to_string(decoded_ + 1);
    if (reading_ == VideoReading::kFramesOnly) {
        throw ToolError(ExitStatus::kBadInput,
                        which + " changes the size; fftfilter keeps one size");
    }
    throw ToolError(ExitStatus::kBadInput, which + " is " + std::to_string(frame.width) + " x " +
                                               std::to_string(frame.height) +
                                               " pixels, the stream " + std::to_string(width_) +
                                               " x " + std::to_string(height_) +
                                               "; fftfilter keeps one size");
}

void VideoReader::DecoderFails(int error) const {
    // The filtering pass tells a shortage of memory with its sizing.
    if (error == AVERROR(ENOMEM) && reading_ == VideoReading::kWhole) {
        // Left for the caller to catch, since the sizing and limits that belong in the message are
        // not at hand in this method.
        throw std::bad_alloc();
    }
    throw ToolError(ExitStatus::kBadInput, path_ + ": decoding fails at frame " +
                                               std::to_string(decoded_ + 1) + " (" +
                                               AvErrorText(error) + ")");
}

void VideoReader::ReadFails(int error) const {
    if (reading_ == VideoReading::kFramesOnly) {
        throw ToolError(ExitStatus::kBadInput, path_ + ": cannot read at frame " +
                                                   std::to_string(decoded_ + 1) + " (" +
                                                   AvErrorText(error) + ")");
    }
    throw ToolError(ExitStatus::kBadInput, path_ + ": cannot read past frame " +
                                               std::to_string(decoded_) + " (" +
                                               AvErrorText(error) + ")");
}

// Counts the video packet; false once a packet was found broken, past
// which the video is only read on, not decoded, to tell a seam from a
// cut-off end.
bool VideoReader::CountVideoPacket(const AVPacket& packet) {
    ++videoPackets_;
    // Only the first broken packet is kept; later ones change nothing, as no video is decoded
    // after it.
    if (brokenPacket_ == 0 && (packet.flags & AV_PKT_FLAG_CORRUPT) != 0) {
        brokenPacket_ = videoPackets_;
    }
    // Runs after brokenPacket_ is set, so the broken packet itself is already judged by the
    // stricter rule for what follows damage.
    CheckStartsAgain(packet);
    return brokenPacket_ == 0;
}

// Files joined one after another (cat a.ts b.ts): the video's decoding
// timestamps, which only rise within one, start again. The demuxer may
// find the packet before the seam broken.
void VideoReader::CheckStartsAgain(const AVPacket& packet) {
    if (packet.dts == AV_NOPTS_VALUE) {
        return;
    }
    if (lastVideoDts_) {
        // Muxers that wobble step back a frame or two; a seam goes
        // back to the start, here more than a quarter of a second.
        const AVRational base = input_.video->time_base;
        // A quarter of a second in ticks of the stream's time base, at least 1. With 1/90000 it is
        // 90000 / 1 / 4 = 22500 ticks: after a timestamp of 900000, one of 880000 is tolerated and
        // one of 877000 is a seam. With a coarse base of 1/2 the division gives 0 and the 1 takes
        // over.
        const int64_t quarter = base.num > 0 ? std::max(1, base.den / base.num / 4) : 1;
        // After damage there is no tolerance: any timestamp that does not rise above the last good
        // one counts as a new start.
        const bool back = brokenPacket_ != 0 ? packet.dts <= *lastVideoDts_
                                             : packet.dts < *lastVideoDts_ - quarter;
        if (back) {
            throw ToolError(ExitStatus::kBadInput, ConcatenatedStreams(path_, videoPackets_));
        }
    }
    // Frozen once a packet is broken, so that all later packets are compared with the last good
    // timestamp and not with one from damaged data or from beyond the seam.
    if (brokenPacket_ == 0) {
        lastVideoDts_ = packet.dts;
    }
}

// The latest end of any packet read, in AV_TIME_BASE units.
void VideoReader::NoteEnd(const AVPacket& packet) {
    const int64_t time = packet.pts != AV_NOPTS_VALUE ? packet.pts : packet.dts;
    if (time == AV_NOPTS_VALUE) {
        return;
    }
    const AVRational base = input_.format->streams[packet.stream_index]->time_base;
    // The maximum is needed because packets come in decoding order and from several streams, so
    // the last one read need not end last. A packet at 9960 with duration 40 in a base of 1/1000
    // ends at 10,000,000. An unset or negative duration counts as 0.
    latestEnd_ = std::max(latestEnd_, av_rescale_q(time + std::max<int64_t>(packet.duration, 0),
                                                   base, AV_TIME_BASE_Q));
}

// At the end of the file, before the decoder gives its last frames.
void VideoReader::CheckWholeFile() const {
    // A demuxer may report a failed read as a plain end of file; the I/O context still remembers
    // the error. It is asked first, so that a failing disk is not reported as a truncated file.
    if (input_.format->pb != nullptr && input_.format->pb->error < 0) {
        ReadFails(input_.format->pb->error);
    }
    if (brokenPacket_ == videoPackets_) {
        throw ToolError(ExitStatus::kBadInput, path_ + ": the file ends inside frame " +
                                                   std::to_string(brokenPacket_) +
                                                   " (in decoding order; a truncated file?)");
    }
    // Video packets followed the broken one and their timestamps went on rising, or
    // CheckStartsAgain would have thrown before. This is damage in the middle, not a seam or a
    // cut-off end.
    if (brokenPacket_ != 0) {
        throw ToolError(ExitStatus::kBadInput,
                        path_ + ": frame " + std::to_string(brokenPacket_) +
                            " is damaged (in decoding order) and the file goes on after it");
    }
    CheckEndsWhereDeclared();
}

// A container whose header gives its duration (Matroska, MP4) but whose
// streams stop well short of it has been cut off; its demuxer just
// reports the end of the file.
void VideoReader::CheckEndsWhereDeclared() const {
    const AVFormatContext& format = *input_.format;
    // Nothing to compare when no duration is known or no packet had a timestamp. A duration
    // estimated from the bit rate is FFmpeg's guess and not the header's word, so falling short of
    // it proves nothing.
    if (format.duration <= 0 || latestEnd_ == INT64_MIN ||
        format.duration_estimation_method == AVFMT_DURATION_FROM_BITRATE) {
        return;
    }
    const int64_t start = format.start_time != AV_NOPTS_VALUE ? format.start_time : 0;
    // The slack is half a second or 2 % of the duration, whichever is more; they meet at 25 s. A
    // file of 10 s may end at 9.5 s, one of 100 s at 98 s. The start time is taken off first,
    // because timestamps need not begin at 0 while the duration is a length.
    const int64_t slack = std::max<int64_t>(AV_TIME_BASE / 2, format.duration / 50);
    if (latestEnd_ - start < format.duration - slack) {
        char text[128];
        std::snprintf(text, sizeof text,
                      ": the streams end at %.2f s of the %.2f s the file declares "
                      "(a truncated file?)",
                      double(latestEnd_ - start) / AV_TIME_BASE,
                      double(format.duration) / AV_TIME_BASE);
        throw ToolError(ExitStatus::kBadInput, path_ + text);
    }
}

}  // namespace fftfilter
