// SPDX-License-Identifier: GPL-2.0-or-later
// A sound stream the output's container does not hold as it is (AAC into
// WebM): decoded, resampled to what the container's default encoder for
// sound takes, and encoded again in frames of that encoder's size.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

extern "C" {
#include <libavutil/audio_fifo.h>
#include <libswresample/swresample.h>
}

#include "tools/fftfilter/av_support.h"

namespace fftfilter {

class AudioReencoder {
public:
    // Adds the new stream to `muxer` (before its header is written). Throws
    // ToolError when there is no decoder or encoder for it.
    AudioReencoder(const AVStream& input, AVFormatContext& muxer, const AVCodec& encoder,
                   const std::string& output);
    ~AudioReencoder();
    AudioReencoder(const AudioReencoder&) = delete;
    AudioReencoder& operator=(const AudioReencoder&) = delete;

    // A packet of the input stream, or null at the end to drain it all.
    void Send(const AVPacket* packet);

private:
    void Resample(const AVFrame* frame);
    void EncodeFrames(bool last);
    void Encode(AVFrame* frame);

    Reencoding r_;
    SwrContext* resampler_ = nullptr;
    AVAudioFifo* samples_ = nullptr;
    int64_t nextTimestamp_ = AV_NOPTS_VALUE;  // in the encoder's time base, 1/rate
};

}  // namespace fftfilter
