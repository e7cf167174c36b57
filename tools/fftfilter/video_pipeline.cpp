// SPDX-License-Identifier: GPL-2.0-or-later
#include "tools/fftfilter/video_pipeline.h"

#include <memory>
#include <string>

#include "tools/fftfilter/interrupt.h"
#include "tools/fftfilter/messages.h"
#include "tools/fftfilter/tool_error.h"
#include "tools/fftfilter/video_frame_filter.h"

namespace fftfilter {

// Frames pass from the reader to the workers and come back oldest first for encoding, while
// packets of other streams go straight to the output. The constructor gives each worker its own
// filter, set up for the decoder's and encoder's pixel formats. Run() submits frames, and
// WriteReady() takes them back, which bounds how many are held at once.
VideoPipeline::VideoPipeline(const ToolOptions& options, const filter::AdapterSettings& settings,
                             VideoInput& input, VideoOutput& output, HumSubtraction* hum)
    : options_(options),
      hum_(hum),
      tracks_(input.decoder->width, input.decoder->height),
      input_(input),
      output_(output),
      progress_(!options.quiet && MessagesGoToTerminal(), FrameTotal(input)) {
    const AVPixelFormat decoded = input.decoder->pix_fmt;
    const AVPixelFormat working = WorkingFormat(decoded);
    const AVPixelFormat encoded = output.encoderFormat();
    const int workers = input.sizing.workers;
    // Two frames per worker: with 4 workers the ninth frame submitted makes WriteReady() take the
    // oldest back first.
    depth_ = std::size_t(workers) * 2;
    workers_.emplace(workers, [&settings, working, encoded, hum] {
        auto filter = std::make_unique<VideoFrameFilter>(settings, working, encoded);
        if (hum != nullptr) {
            filter->SetLumaCorrection(hum->Correction());
        }
        return filter;
    });
}

void VideoPipeline::Run() {
    reader_.Read(
        [this](FramePtr frame, long index) {
            if (hum_ != nullptr) {
                // The index must be on the frame before Submit() takes ownership of it.
                HumSubtraction::Number(*frame, index);
            }
            workers_->Submit(std::move(frame));
            WriteReady(depth_);
            return true;
        },
        [this](AVPacket& packet, const AVStream& stream) { output_.Copy(packet, stream); });
    // Every frame still in flight has to reach the encoder before Finish() drains it and writes
    // the trailer.
    WriteReady(0);
    output_.Finish();
    progress_.Update(written_, true);
}

// Encodes finished frames in order until at most `kept` are in flight.
void VideoPipeline::WriteReady(std::size_t kept) {
    while (workers_->InFlight() > kept) {
        FramePtr filtered;
        try {
            filtered = workers_->TakeOldest(&removed_);
        } catch (const ToolError& error) {
            // Frames come back in order, so after 41 written the failing one is frame 42. Other
            // exceptions pass through unchanged.
            throw ToolError(error.status(), options_.input + ": frame " +
                                                std::to_string(written_ + 1) + ": " + error.what());
        }
        output_.Encode(filtered.get());
        AddRemoved(tracks_, removed_);
        progress_.Update(++written_, false);
        StopIfInterrupted();
    }
}

}  // namespace fftfilter
