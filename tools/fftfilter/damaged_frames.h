// SPDX-License-Identifier: GPL-2.0-or-later
// A decoder that meets damaged data (a corrupt slice, a missing reference)
// may conceal it and hand back a frame that looks whole. Such a frame is
// said on stderr, or with --strict ends the run. The frame says so itself
// where the decoder marks it in time; with frame threads the mark may come
// after the frame is handed back, so the video decoder's error messages
// count too: each packet is numbered through the decoder's reordered
// opaque value, which the message's context and the packet's frame carry.
#pragma once

#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/rational.h>
}

namespace fftfilter {

class DamagedFrames {
public:
    // Listens to FFmpeg's messages from here on.
    DamagedFrames(std::string input, bool strict);

    // Numbers the packet about to be sent to the decoder.
    void BeforePacket(AVCodecContext& decoder);

    // Frame `number` (from 1, in output order) as the decoder returned it;
    // `timeBase` is its stream's. Throws ToolError(kBadInput) with strict.
    void Check(const AVFrame& frame, long number, AVRational timeBase);

private:
    std::string input_;
    bool strict_;
    int64_t packets_ = 0;
    long said_ = 0;
};

}  // namespace fftfilter
