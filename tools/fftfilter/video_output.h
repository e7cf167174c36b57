// SPDX-License-Identifier: GPL-2.0-or-later
// A video's output side: the muxer, which takes the filtered frames'
// packets from the video's encoder and every other stream of the input
// the container holds, copied as they are or re-encoded where it holds
// them only so.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

#include "tools/fftfilter/av_support.h"
#include "tools/fftfilter/command_line.h"
#include "tools/fftfilter/video_encoder.h"
#include "tools/fftfilter/video_input.h"

namespace fftfilter {

class AudioReencoder;
class SubtitleReencoder;

// The container for the output's extension; null for a picture's or where
// FFmpeg has no video container for it.
const AVOutputFormat* OutputFormatFor(const std::string& path);

// Filtered frames in, packets of the output out; the muxer interleaves.
class VideoOutput {
public:
    // Opens the encoder and writes the header of `format`, the output's
    // container (OutputFormatFor), into `temporary`. Throws ToolError
    // (kBadOutput, kUsage for --crf) where the output cannot take the
    // video or a stream it must hold.
    VideoOutput(const ToolOptions& options, const AVOutputFormat& format,
                const std::string& temporary, const VideoInput& input);
    ~VideoOutput();
    VideoOutput(const VideoOutput&) = delete;
    VideoOutput& operator=(const VideoOutput&) = delete;

    AVPixelFormat encoderFormat() const { return encoder_->pixelFormat(); }

    // A filtered frame, or null at the end to drain the encoder.
    void Encode(AVFrame* frame);

    // A packet of a stream that is copied or re-encoded; others are left out.
    void Copy(AVPacket& packet, const AVStream& from);

    // Drains the encoders and writes the container's trailer.
    void Finish();

private:
    struct OutputClose {
        void operator()(AVFormatContext* context) const;
    };
    using OutputPtr = std::unique_ptr<AVFormatContext, OutputClose>;

    // A stream of the output and where its packets come from.
    struct StreamRoute {
        AVStream* output = nullptr;              // null: the stream is not copied
        bool filtered = false;                   // the video the filter runs on
        AudioReencoder* reencoder = nullptr;     // sound the container takes only re-encoded
        SubtitleReencoder* subtitles = nullptr;  // and subtitles
    };

    void CopyChapters(const AVFormatContext& input);
    void OpenVideo(const VideoInput& input);
    void CopyStream(const AVStream& stream, const AVOutputFormat& format);
    bool Reencode(const AVStream& stream, const AVOutputFormat& format);
    void Write(AVPacket& packet);

    const ToolOptions& options_;
    OutputPtr muxer_;
    std::optional<VideoEncoder> encoder_;
    AVStream* videoStream_ = nullptr;
    std::vector<StreamRoute> routes_;
    std::vector<std::unique_ptr<AudioReencoder>> reencoders_;
    std::vector<std::unique_ptr<SubtitleReencoder>> subtitles_;
};

}  // namespace fftfilter
