// SPDX-License-Identifier: GPL-2.0-or-later
// A video's input side: the container opened as a file and nothing else,
// the video stream's decoder sized for the machine, and the one decode
// loop that every reader of a video goes through: the filtering pass, and
// the first readings of --hum's fit and of --peaks over time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

extern "C" {
#include <libavformat/avformat.h>
}

#include "filter/process_limits.h"
#include "tools/fftfilter/av_support.h"
#include "tools/fftfilter/damaged_frames.h"
#include "tools/fftfilter/video_sizing.h"

namespace fftfilter {

struct InputClose {
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
using InputPtr = std::unique_ptr<AVFormatContext, InputClose>;

// Paths are files, whatever they look like: "file:" keeps FFmpeg from
// taking "name:rest" for a protocol.
std::string FileUrl(const std::string& path);

struct VideoInput {
    InputPtr format;
    AVStream* video = nullptr;
    CodecContextPtr decoder;
    filter::ProcessLimits limits;
    VideoSizing sizing;
};

// `jobs`: the workers asked for, 0 for the default. Throws ToolError
// (kBadInput, or kRefusedFrame for frames too large) for a file FFmpeg
// cannot read as a video.
VideoInput OpenVideoInput(const std::string& path, int jobs);

// The frames the video is said to have, below 1 where nothing says.
double FrameTotal(const VideoInput& input);

// What a reading of the video does besides decoding its frames.
enum class VideoReading {
    // The filtering pass: every stream's packets go on, damaged frames are
    // said (with --strict refused), and a file that is cut off, damaged
    // past concealing or joined from several is refused.
    kWhole,
    // A first look at the frames alone, which may stop early; it words a
    // read failure and a change of size more briefly.
    kFramesOnly,
};

// Demuxes the input and decodes its video, one packet at a time.
class VideoReader {
public:
    // A decoded frame and its index (0 first, in output order); false
    // stops the reading.
    using TakeFrame = std::function<bool(FramePtr frame, long index)>;
    // A packet of another stream than the video (kWhole only).
    using TakePacket = std::function<void(AVPacket& packet, const AVStream& stream)>;

    // `path` names the input in messages; `strict` refuses damaged frames.
    VideoReader(const std::string& path, VideoInput& input, VideoReading reading, bool strict);

    // Reads to the end of the file, or until `take` says stop. Throws
    // ToolError(kBadInput) for a video that cannot be read, frames that
    // change size and, read to its end, a video without a frame.
    void Read(const TakeFrame& take, const TakePacket& other);

private:
    bool Decode(const AVPacket* packet, const TakeFrame& take);
    void CheckFrame(const AVFrame& frame) const;
    [[noreturn]] void DecoderFails(int error) const;
    [[noreturn]] void ReadFails(int error) const;
    bool CountVideoPacket(const AVPacket& packet);
    void CheckStartsAgain(const AVPacket& packet);
    void NoteEnd(const AVPacket& packet);
    void CheckWholeFile() const;
    void CheckEndsWhereDeclared() const;

    std::string path_;
    VideoInput& input_;
    VideoReading reading_;
    // The size the encoder and the filter were made for. The decoder's
    // own size follows the frames: some decoders (MJPEG's) take a new
    // size in the middle of the stream.
    int width_;
    int height_;
    std::optional<DamagedFrames> damaged_;  // kWhole only
    long decoded_ = 0;
    long videoPackets_ = 0;
    long brokenPacket_ = 0;  // the video packet found broken, counted from 1
    std::optional<int64_t> lastVideoDts_;
    int64_t latestEnd_ = INT64_MIN;
};

}  // namespace fftfilter
