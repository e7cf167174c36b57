// SPDX-License-Identifier: GPL-2.0-or-later
#include "tools/fftfilter/video.h"

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "tools/fftfilter/av_support.h"
#include "tools/fftfilter/hum_pass.h"
#include "tools/fftfilter/interrupt.h"
#include "tools/fftfilter/messages.h"
#include "tools/fftfilter/ordered_workers.h"
#include "tools/fftfilter/pattern_tracks.h"
#include "tools/fftfilter/temporary_output.h"
#include "tools/fftfilter/tool_error.h"
#include "tools/fftfilter/video_frame_filter.h"
#include "tools/fftfilter/video_input.h"
#include "tools/fftfilter/video_messages.h"
#include "tools/fftfilter/video_output.h"
#include "tools/fftfilter/video_progress.h"
#include "tools/fftfilter/video_sizing.h"

namespace fftfilter {
namespace {

// Decodes, filters and encodes in order; `frames` counts what was decoded.
class Pipeline {
public:
    Pipeline(const ToolOptions& options, const filter::CoreSettings& settings, VideoInput& input,
             VideoOutput& output, HumSubtraction* hum)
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
        depth_ = std::size_t(workers) * 2;
        workers_.emplace(workers, [&settings, working, encoded, hum] {
            auto filter = std::make_unique<VideoFrameFilter>(settings, working, encoded);
            if (hum != nullptr) {
                filter->SetLumaCorrection(hum->Correction());
            }
            return filter;
        });
    }

    void Run() {
        reader_.Read(
            [this](FramePtr frame, long index) {
                if (hum_ != nullptr) {
                    HumSubtraction::Number(*frame, index);
                }
                workers_->Submit(std::move(frame));
                WriteReady(depth_);
                return true;
            },
            [this](AVPacket& packet, const AVStream& stream) { output_.Copy(packet, stream); });
        WriteReady(0);
        output_.Finish();
        progress_.Update(written_, true);
    }

private:
    // Encodes finished frames in order until at most `kept` are in flight.
    void WriteReady(std::size_t kept) {
        while (workers_->InFlight() > kept) {
            FramePtr filtered;
            try {
                filtered = workers_->TakeOldest(&removed_);
            } catch (const ToolError& error) {
                throw ToolError(error.status(), options_.input + ": frame " +
                                                    std::to_string(written_ + 1) + ": " +
                                                    error.what());
            }
            output_.Encode(filtered.get());
            AddRemoved(tracks_, removed_);
            progress_.Update(++written_, false);
            StopIfInterrupted();
        }
    }

public:
    const PatternTracks& tracks() const { return tracks_; }

private:
    const ToolOptions& options_;
    HumSubtraction* hum_;
    PatternTracks tracks_;
    std::vector<filter::RemovedPeak> removed_;
    VideoInput& input_;
    VideoOutput& output_;
    ProgressLine progress_;
    VideoReader reader_{options_.input, input_, VideoReading::kWhole, options_.strict};
    std::optional<OrderedWorkers> workers_;
    std::size_t depth_ = 2;
    long written_ = 0;
};

}  // namespace

bool IsVideoExtension(const std::string& path) { return OutputFormatFor(path) != nullptr; }

void FilterVideo(const ToolOptions& options, const filter::CoreSettings& settings) {
    VideoInput input = OpenVideoInput(options.input, options.jobs);
    if (OutputFormatFor(options.output) == nullptr) {
        throw ToolError(ExitStatus::kBadOutput,
                        options.output + ": the input is a video; give a video extension");
    }
    NoteEmptyBand(options.input, settings, input.decoder->width, input.decoder->height);
    const std::string sizing =
        SizingNote(input.sizing, input.limits, input.decoder->width, input.decoder->height);
    if (!sizing.empty()) {
        Note(options.input + ": " + sizing);
    }
    std::optional<HumSubtraction> hum;
    if (options.hum) {
        hum.emplace(FitVideoHum(options.input));
        std::fputs(("fftfilter: " + hum->Report(options.input)).c_str(), Messages());
    }
    TemporaryOutput temporary(options.output);
    try {
        VideoOutput output(options, temporary.path().string(), input);
        Pipeline pipeline(options, settings, input, output,
                          hum && hum->Removes() ? &*hum : nullptr);
        pipeline.Run();
        if (settings.automatic) {
            std::fputs(AutoSummary(options.input, pipeline.tracks()).c_str(), Messages());
        }
    } catch (const std::bad_alloc&) {
        throw ToolError(ExitStatus::kFailure,
                        options.input + ": " +
                            OutOfMemory(input.decoder->width, input.decoder->height, input.sizing,
                                        input.limits));
    } catch (const ToolError& error) {
        // Encoders such as libx264 report a failed allocation as a generic
        // error: where the estimate said the memory is short, say so.
        if (input.sizing.fits || error.status() == ExitStatus::kInterrupted) {
            throw;
        }
        throw ToolError(error.status(), std::string(error.what()) + "; likely " +
                                            OutOfMemory(input.decoder->width, input.decoder->height,
                                                        input.sizing, input.limits));
    }
    StopIfInterrupted();
    temporary.Commit();
}

long ForEachVideoFrame(const std::string& path, long count,
                       const std::function<void(const AVFrame&)>& take) {
    VideoInput input = OpenVideoInput(path, 0);
    if (count <= 0) {
        return 0;
    }
    long handed = 0;
    VideoReader reader(path, input, VideoReading::kFramesOnly, false);
    reader.Read(
        [&](FramePtr frame, long index) {
            take(*frame);
            StopIfInterrupted();
            handed = index + 1;
            return handed < count;
        },
        {});
    return handed;
}

}  // namespace fftfilter
