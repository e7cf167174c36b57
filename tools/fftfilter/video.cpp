// SPDX-License-Identifier: GPL-2.0-or-later
#include "tools/fftfilter/video.h"

#include <cstdio>
#include <optional>
#include <string>

#include "tools/fftfilter/frame_filter.h"
#include "tools/fftfilter/hum_pass.h"
#include "tools/fftfilter/interrupt.h"
#include "tools/fftfilter/messages.h"
#include "tools/fftfilter/pattern_tracks.h"
#include "tools/fftfilter/temporary_output.h"
#include "tools/fftfilter/tool_error.h"
#include "tools/fftfilter/video_input.h"
#include "tools/fftfilter/video_messages.h"
#include "tools/fftfilter/video_output.h"
#include "tools/fftfilter/video_pipeline.h"
#include "tools/fftfilter/video_sizing.h"

namespace fftfilter {

// Filters a whole video into a temporary output, and separately walks a video's first frames for a
// callback. Filtering opens the input, checks the container, prints its notes and fits the
// optional hum before the temporary exists; the pipeline then runs, and the commit is the last
// step. Both paths poll for an interrupt, which leaves by exception.
bool IsVideoExtension(const std::string& path) { return OutputFormatFor(path) != nullptr; }

void FilterVideo(const ToolOptions& options, const filter::AdapterSettings& settings) {
    VideoInput input = OpenVideoInput(options.input, options.jobs);
    const AVOutputFormat* container = OutputFormatFor(options.output);
    if (container == nullptr) {
        throw ToolError(ExitStatus::kBadOutput,
                        options.output + ": the input is a video; give a video extension");
    }
    NoteEmptyBand(options.input, settings, input.decoder->width, input.decoder->height);
    const std::string sizing =
        SizingNote(input.sizing, input.limits, input.decoder->width, input.decoder->height);
    if (!sizing.empty()) {
        Note(options.input + ": " + sizing);
    }
    // Lives outside the try block because the pipeline gets a bare pointer to it. The report is
    // printed even when there is nothing to remove; the pipeline then gets null.
    std::optional<HumSubtraction> hum;
    if (options.hum) {
        hum.emplace(FitVideoHum(options.input));
        std::fputs(("fftfilter: " + hum->Report(options.input)).c_str(), Messages());
    }
    TemporaryOutput temporary(options.output);
    // The output and pipeline are destroyed when this block ends, so both are gone before the
    // commit. The input is declared outside, so the handlers can still read its size.
    try {
        VideoOutput output(options, *container, temporary.path().string(), input);
        VideoPipeline pipeline(options, settings, input, output,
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
            // Rethrown as it is: an interruption keeps its own status and gets no memory hint.
            throw;
        }
        throw ToolError(error.status(), std::string(error.what()) + "; likely " +
                                            OutOfMemory(input.decoder->width, input.decoder->height,
                                                        input.sizing, input.limits));
    }
    // An interrupt that arrives after the pipeline has finished still throws here, ahead of the
    // commit.
    StopIfInterrupted();
    temporary.Commit();
}

long ForEachVideoFrame(const std::string& path, long count,
                       const std::function<void(const AVFrame&)>& take) {
    VideoInput input = OpenVideoInput(path, 0);
    // The callback compares only after taking a frame, so a count of 0 would otherwise hand one
    // over. The file is opened even so, and a failure to open it still surfaces.
    if (count <= 0) {
        return 0;
    }
    long handed = 0;
    VideoReader reader(path, input, VideoReading::kFramesOnly, false);
    reader.Read(
        [&](FramePtr frame, long index) {
            take(*frame);
            StopIfInterrupted();
            // With a count of 3, index 2 makes this 3 and the callback returns false. A shorter
            // video leaves the number it really had.
            handed = index + 1;
            return handed < count;
        },
        {});
    return handed;
}

}  // namespace fftfilter
