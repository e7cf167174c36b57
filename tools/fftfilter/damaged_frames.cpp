// SPDX-License-Identifier: GPL-2.0-or-later
#include "tools/fftfilter/damaged_frames.h"

#include <cstdio>
#include <mutex>
#include <set>

extern "C" {
#include <libavutil/log.h>
}

#include "tools/fftfilter/messages.h"
#include "tools/fftfilter/tool_error.h"

namespace fftfilter {
namespace {

// A badly damaged stream would otherwise fill the terminal.
constexpr long kMostSaid = 10;

// The packets (by number) whose decoding gave an error message; the
// decoder's threads add to them.
std::mutex damagedLock;
// Check takes a number out again when its frame arrives, so the set holds the damaged packets
// whose frames are still to come.
std::set<int64_t> damagedPackets;

// FFmpeg's contexts begin with a pointer to their AVClass, so the class is compared first; the
// cast to AVCodecContext holds after that test alone.
extern "C" void NoteVideoDecoderErrors(void* object, int level, const char* format,
                                       va_list arguments) {
    if (level <= AV_LOG_ERROR && object != nullptr &&
        *static_cast<const AVClass**>(object) == avcodec_get_class()) {
        const auto& context = *static_cast<const AVCodecContext*>(object);
        // BeforePacket numbers from 1, so a value of 0 or less belongs to a context that it has
        // not numbered.
        if (context.codec_type == AVMEDIA_TYPE_VIDEO && context.codec != nullptr &&
            av_codec_is_decoder(context.codec) != 0 && context.reordered_opaque > 0) {
            const std::lock_guard<std::mutex> hold(damagedLock);
            damagedPackets.insert(context.reordered_opaque);
        }
    }
    // Noted or not, the message goes on to FFmpeg's usual output.
    av_log_default_callback(object, level, format, arguments);
}

// Looks up and removes the number in one locked step, so a second frame with the same number is
// not reported for it again.
bool FromDamagedPacket(const AVFrame& frame) {
    const std::lock_guard<std::mutex> hold(damagedLock);
    return damagedPackets.erase(frame.reordered_opaque) > 0;
}

std::string Describe(const AVFrame& frame, long number, AVRational timeBase) {
    std::string text = "frame " + std::to_string(number);
    const int64_t time =
        frame.best_effort_timestamp != AV_NOPTS_VALUE ? frame.best_effort_timestamp : frame.pts;
    // A frame with no timestamp is told by its number alone. With a time base of 1/90000, a time
    // of 180000 reads "(at 2.000 s)".
    if (time != AV_NOPTS_VALUE && timeBase.den > 0) {
        char seconds[48];
        std::snprintf(seconds, sizeof seconds, " (at %.3f s)", double(time) * av_q2d(timeBase));
        text += seconds;
    }
    const bool missing = (frame.decode_error_flags & FF_DECODE_ERROR_MISSING_REFERENCE) != 0;
    return text + (missing ? " refers to a frame that is missing" : " holds damaged data");
}

}  // namespace

DamagedFrames::DamagedFrames(std::string input, bool strict)
    : input_(std::move(input)), strict_(strict) {
    av_log_set_callback(NoteVideoDecoderErrors);
}

// Call it before the packet is sent, since messages from decoding that packet are told by this
// number.
void DamagedFrames::BeforePacket(AVCodecContext& decoder) { decoder.reordered_opaque = ++packets_; }

void DamagedFrames::Check(const AVFrame& frame, long number, AVRational timeBase) {
    const bool marked = frame.decode_error_flags != 0 || (frame.flags & AV_FRAME_FLAG_CORRUPT) != 0;
    // The lookup stands first so that it runs for marked frames too and clears their numbers from
    // the set.
    if (!FromDamagedPacket(frame) && !marked) {
        return;
    }
    const std::string what = input_ + ": " + Describe(frame, number, timeBase);
    if (strict_) {
        throw ToolError(ExitStatus::kBadInput, what + " (--strict)");
    }
    // Counts on past the limit; the tenth message is the last one printed and says so.
    if (++said_ <= kMostSaid) {
        std::fprintf(Messages(), "fftfilter: %s; the decoder concealed it%s\n", what.c_str(),
                     said_ == kMostSaid ? " (further damaged frames are not listed)" : "");
    }
}

}  // namespace fftfilter
