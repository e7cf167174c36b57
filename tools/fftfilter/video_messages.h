// SPDX-License-Identifier: GPL-2.0-or-later
// Failure messages for videos that say what failed and what to do, where
// FFmpeg's own error text ("Invalid argument", "Generic error in an
// external library") names neither.
#pragma once

#include <string>

extern "C" {
#include <libavformat/avformat.h>
}

#include "filter/process_limits.h"
#include "tools/fftfilter/video_sizing.h"

namespace fftfilter {

// A line of the tool's own on stderr: "fftfilter: " and the text.
void Note(const std::string& text);

// "audio", "video", or "unknown".
std::string MediaTypeName(AVMediaType type);

// "h264", "pcm_s16le".
std::string CodecName(AVCodecID id);

// Whether the muxer writes a header for a stream like this one: some
// containers name a codec they then refuse (MOV and Opus), and some take
// no sound at all without saying so to avformat_query_codec (GIF).
bool MuxerTakes(const AVOutputFormat& format, const AVCodecParameters& stream);

// The container holds no sound of the stream's codec and none can be
// encoded for it.
std::string SoundNotHeld(const std::string& output, int index, AVCodecID codec);

// Why an encoder refused to open at this size and format, with the crop
// and the pad that fit, when its chroma subsampling needs sizes the frame
// does not have; "" otherwise.
std::string SubsampledSizeAdvice(const char* encoder, AVPixelFormat format, int width, int height);

// Memory ran out while filtering frames of this size with this sizing:
// "out of memory with ...", and what to do.
std::string OutOfMemory(int width, int height, const VideoSizing& sizing,
                        const filter::ProcessLimits& limits);

// The video's timestamps start again after a packet the demuxer found
// broken: several streams were joined one after another (cat a.ts b.ts).
std::string ConcatenatedStreams(const std::string& input, long packet);

}  // namespace fftfilter
