// SPDX-License-Identifier: GPL-2.0-or-later
// A text subtitle stream the output's container does not hold as it is
// (SubRip into MP4): each event decoded and encoded again with the
// container's default subtitle encoder (mov_text for MP4, ASS for
// Matroska, WebVTT for WebM). Picture subtitles cannot become text.
#pragma once

#include <string>

#include "tools/fftfilter/av_support.h"

namespace fftfilter {

class SubtitleReencoder {
public:
    // Whether both codecs are text subtitles, which is what this can do.
    static bool Handles(AVCodecID from, AVCodecID to);

    // Adds the new stream to `muxer` (before its header is written).
    SubtitleReencoder(const AVStream& input, AVFormatContext& muxer, const AVCodec& encoder,
                      const std::string& output);

    void Send(const AVPacket& packet);

private:
    Reencoding r_;
};

}  // namespace fftfilter
