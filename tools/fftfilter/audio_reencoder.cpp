// SPDX-License-Identifier: GPL-2.0-or-later
#include "tools/fftfilter/audio_reencoder.h"

#include <algorithm>
#include <cstdlib>

#include "tools/fftfilter/tool_error.h"

namespace fftfilter {
namespace {

[[noreturn]] void Fail(const std::string& output, const std::string& what, int error) {
    // Does not return, so callers such as Resample and Send need no cleanup or return after it.
    throw ToolError(ExitStatus::kFailure,
                    output + ": re-encoding the sound: " + what + " (" + AvErrorText(error) + ")");
}

// The input's rate where the encoder takes it, else the nearest it does.
int SampleRate(const AVCodec& encoder, int rate) {
    // Without a list of rates the input's own is kept.
    if (encoder.supported_samplerates == nullptr) {
        return rate;
    }
    int best = encoder.supported_samplerates[0];
    // The list ends with 0. Only a strictly smaller distance replaces the best, so on a tie the
    // earlier entry stays: for 22050 and the list 48000, 44100, 32000 the distances are 25950,
    // 22050 and 9950, giving 32000.
    for (const int* candidate = encoder.supported_samplerates; *candidate != 0; ++candidate) {
        if (std::abs(*candidate - rate) < std::abs(best - rate)) {
            best = *candidate;
        }
    }
    return best;
}

// Keeps the decoder's format where the encoder lists it, so that no conversion is needed, else
// takes the encoder's first.
AVSampleFormat SampleFormat(const AVCodec& encoder, AVSampleFormat format) {
    return CodecTakes(encoder.sample_fmts, AV_SAMPLE_FMT_NONE, format) ? format
                                                                       : encoder.sample_fmts[0];
}

}  // namespace

AudioReencoder::AudioReencoder(const AVStream& input, AVFormatContext& muxer,
                               const AVCodec& encoder, const std::string& output)
    : r_(input, muxer, output) {
    r_.encoder = NewCodecContext(&encoder);
    r_.encoder->sample_rate = SampleRate(encoder, r_.decoder->sample_rate);
    r_.encoder->sample_fmt = SampleFormat(encoder, r_.decoder->sample_fmt);
    // A stream that names only its channel count (PCM in AVI, say) gets the
    // usual layout for that count, which encoders such as AAC insist on.
    if (r_.decoder->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
        // Read before the uninit, which clears the count along with the layout.
        const int channels = r_.decoder->ch_layout.nb_channels;
        av_channel_layout_uninit(&r_.decoder->ch_layout);
        av_channel_layout_default(&r_.decoder->ch_layout, channels);
    }
    // Copied after the default is filled in, so both ends of the resampler share one layout and
    // only rate and format can differ.
    av_channel_layout_copy(&r_.encoder->ch_layout, &r_.decoder->ch_layout);
    // One tick is one sample, which lets EncodeFrames advance the timestamp by a plain sample
    // count.
    r_.encoder->time_base = AVRational{1, r_.encoder->sample_rate};
    // Such containers keep the codec headers in the file header, not in the packets; the flag
    // takes effect only if set before the encoder opens.
    if ((muxer.oformat->flags & AVFMT_GLOBALHEADER) != 0) {
        r_.encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    if (const int opened = avcodec_open2(r_.encoder.get(), &encoder, nullptr); opened < 0) {
        Fail(output, std::string("cannot open ") + encoder.name, opened);
    }

    const int made = swr_alloc_set_opts2(
        &resampler_, &r_.encoder->ch_layout, r_.encoder->sample_fmt, r_.encoder->sample_rate,
        &r_.decoder->ch_layout, r_.decoder->sample_fmt, r_.decoder->sample_rate, 0, nullptr);
    if (made < 0 || swr_init(resampler_) < 0) {
        // When the setup succeeded it was swr_init that failed, and its code was not kept, so
        // EINVAL stands in.
        Fail(output, "cannot resample", made < 0 ? made : AVERROR(EINVAL));
    }
    // 4096 samples per channel is only the starting size; the FIFO grows as it is written.
    samples_ = av_audio_fifo_alloc(r_.encoder->sample_fmt, r_.encoder->ch_layout.nb_channels, 4096);
    if (samples_ == nullptr) {
        throw std::bad_alloc();
    }

    r_.AddStream(input);
}

AudioReencoder::~AudioReencoder() {
    av_audio_fifo_free(samples_);
    swr_free(&resampler_);
}

// Decodes one packet, then passes each frame through the resampler and the FIFO to the encoder. A
// packet leaves the loop at EAGAIN with the decoder emptied, ready for the next one. A null packet
// drains the decoder to its end, after which the resampler, FIFO and encoder are flushed in that
// order, each feeding the next.
void AudioReencoder::Send(const AVPacket* packet) {
    const int sent = avcodec_send_packet(r_.decoder.get(), packet);
    if (sent < 0 && sent != AVERROR_EOF) {
        Fail(r_.output, "the decoder fails", sent);
    }
    FramePtr frame = NewFrame();
    for (;;) {
        const int received = avcodec_receive_frame(r_.decoder.get(), frame.get());
        if (received == AVERROR(EAGAIN)) {
            return;
        }
        if (received == AVERROR_EOF) {
            break;
        }
        if (received < 0) {
            Fail(r_.output, "the decoder fails", received);
        }
        // Only the first frame's timestamp is used; later ones follow from the samples written. A
        // start of 500 in milliseconds becomes 24000 at 48000 Hz.
        if (nextTimestamp_ == AV_NOPTS_VALUE) {
            const int64_t start = frame->best_effort_timestamp;
            nextTimestamp_ = start == AV_NOPTS_VALUE
                                 ? 0
                                 : av_rescale_q(start, r_.inputTimeBase, r_.encoder->time_base);
        }
        Resample(frame.get());
        av_frame_unref(frame.get());
        EncodeFrames(false);
    }
    Resample(nullptr);  // what the resampler still holds
    EncodeFrames(true);
    Encode(nullptr);
}

// A null frame feeds no input and draws out the samples the resampler has buffered.
void AudioReencoder::Resample(const AVFrame* frame) {
    const int input = frame != nullptr ? frame->nb_samples : 0;
    // An upper bound that includes samples buffered by earlier calls; swr_convert returns the true
    // count.
    const int room = swr_get_out_samples(resampler_, input);
    if (room <= 0) {
        return;
    }
    uint8_t** converted = nullptr;
    if (av_samples_alloc_array_and_samples(&converted, nullptr, r_.encoder->ch_layout.nb_channels,
                                           room, r_.encoder->sample_fmt, 0) < 0) {
        throw std::bad_alloc();
    }
    const int count = swr_convert(
        resampler_, converted, room,
        frame != nullptr ? const_cast<const uint8_t**>(frame->extended_data) : nullptr, input);
    const int written =
        count > 0 ? av_audio_fifo_write(samples_, reinterpret_cast<void**>(converted), count) : 0;
    // Freed before the check below, since Fail throws. The first pointer owns the sample block for
    // all channels, the second the pointer array.
    av_freep(&converted[0]);
    av_freep(&converted);
    if (count < 0 || written < count) {
        Fail(r_.output, "cannot resample", count < 0 ? count : AVERROR(ENOMEM));
    }
}

// Whole encoder frames; the last one shorter where the encoder takes that.
void AudioReencoder::EncodeFrames(bool last) {
    const bool variable = (r_.encoder->codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE) != 0;
    // Encoders without a fixed frame size get chunks of 1024.
    const int size = r_.encoder->frame_size > 0 && !variable ? r_.encoder->frame_size : 1024;
    // With a size of 1024 and 2500 samples waiting, two frames go out and 452 samples stay for the
    // next call, or form a third frame when this is the last.
    while (av_audio_fifo_size(samples_) >= size || (last && av_audio_fifo_size(samples_) > 0)) {
        const int count = std::min(size, av_audio_fifo_size(samples_));
        FramePtr frame = NewFrame();
        frame->nb_samples = count;
        frame->format = r_.encoder->sample_fmt;
        frame->sample_rate = r_.encoder->sample_rate;
        av_channel_layout_copy(&frame->ch_layout, &r_.encoder->ch_layout);
        const bool shortLast =
            (r_.encoder->codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME) != 0;
        if (!variable && !shortLast) {
            frame->nb_samples = size;  // padded with silence
        }
        if (av_frame_get_buffer(frame.get(), 0) < 0) {
            throw std::bad_alloc();
        }
        // The new buffer is uninitialised, so silence goes in first and the read overwrites the
        // first `count` samples, leaving any padding silent.
        av_samples_set_silence(frame->extended_data, 0, frame->nb_samples,
                               r_.encoder->ch_layout.nb_channels, r_.encoder->sample_fmt);
        av_audio_fifo_read(samples_, reinterpret_cast<void**>(frame->extended_data), count);
        frame->pts = nextTimestamp_;
        // Counts real samples, not padding.
        nextTimestamp_ += count;
        Encode(frame.get());
    }
}

void AudioReencoder::Encode(AVFrame* frame) {
    EncodeAndWrite(*r_.encoder, frame, r_.muxer, *r_.stream, r_.output);
}

}  // namespace fftfilter
