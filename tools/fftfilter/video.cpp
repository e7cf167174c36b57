#include "tools/fftfilter/video.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>

#include <opencv2/videoio.hpp>

#include "tools/fftfilter/extension.h"
#include "tools/fftfilter/frame_filter.h"
#include "tools/fftfilter/interrupt.h"
#include "tools/fftfilter/messages.h"
#include "tools/fftfilter/temporary_output.h"
#include "tools/fftfilter/tool_error.h"

namespace fftfilter {
namespace {

// A codec per container, each checked to encode and decode with Debian's
// OpenCV and FFmpeg.
struct Container {
    const char* extension;
    const char* fourcc;
};
constexpr Container kContainers[] = {
    {".avi", "MJPG"}, {".mp4", "mp4v"}, {".m4v", "mp4v"}, {".mov", "mp4v"},
    {".mkv", "FFV1"}, {".webm", "VP80"}, {".wmv", "WMV2"},
};

constexpr double kFallbackFramesPerSecond = 25.0;

std::optional<std::string> CodecFor(const std::string& path) {
    const std::string extension = LowerExtension(path);
    for (const Container& container : kContainers) {
        if (extension == container.extension) {
            return container.fourcc;
        }
    }
    return std::nullopt;
}

int FourccCode(const std::string& fourcc) {
    return cv::VideoWriter::fourcc(fourcc[0], fourcc[1], fourcc[2], fourcc[3]);
}

// "frame 120 of 300  48.2 fps  0:04 left", redrawn in place a few times a
// second on a terminal.
class ProgressLine {
public:
    // A total below 1 is unknown (some containers do not say).
    ProgressLine(bool shown, double total) : shown_(shown), total_(total >= 1 ? total : -1) {}

    void Update(long done, bool last) {
        const auto now = Clock::now();
        if (!shown_ || (!last && now - drawn_ < std::chrono::milliseconds(250))) {
            return;
        }
        drawn_ = now;
        const double seconds = std::chrono::duration<double>(now - start_).count();
        const double rate = seconds > 0 ? done / seconds : 0;
        std::string line = "\rframe " + std::to_string(done);
        if (total_ >= done) {
            line += " of " + std::to_string(static_cast<long>(total_));
        }
        char figures[64];
        std::snprintf(figures, sizeof figures, "  %.1f fps", rate);
        line += figures;
        if (total_ > done && rate > 0) {
            const long left = std::lround((total_ - done) / rate);
            std::snprintf(figures, sizeof figures, "  %ld:%02ld left", left / 60, left % 60);
            line += figures;
        }
        line += "\033[K";  // clear what a longer line left behind
        if (last) {
            line += '\n';
            finished_ = true;
        }
        std::fputs(line.c_str(), Messages());
        std::fflush(Messages());
    }

    // Ends a line cut short, so that a message after it starts afresh.
    ~ProgressLine() {
        if (drawn_ != Clock::time_point{} && !finished_) {
            std::fputc('\n', Messages());
        }
    }

private:
    using Clock = std::chrono::steady_clock;
    bool shown_;
    double total_;
    Clock::time_point start_ = Clock::now();
    Clock::time_point drawn_{};
    bool finished_ = false;
};

cv::VideoCapture OpenVideo(const std::string& path) {
    cv::VideoCapture capture;
    try {
        capture.open(path, cv::CAP_FFMPEG);
    } catch (const cv::Exception&) {
        capture.release();
    }
    return capture;
}

}  // namespace

bool IsVideoExtension(const std::string& path) { return CodecFor(path).has_value(); }

// FFmpeg opens some files it cannot decode (a text file named .png, say);
// a video is what yields a frame.
bool LooksLikeVideo(const std::string& path) {
    cv::VideoCapture capture = OpenVideo(path);
    cv::Mat frame;
    return capture.isOpened() && capture.read(frame) && !frame.empty();
}

void FilterVideo(const ToolOptions& options, FilterTable& table) {
    cv::VideoCapture capture = OpenVideo(options.input);
    cv::Mat frame;
    if (!capture.isOpened() || !capture.read(frame) || frame.empty()) {
        throw ToolError(ExitStatus::kBadInput, options.input + ": a video without a frame");
    }
    const std::optional<std::string> codec = options.fourcc ? options.fourcc : CodecFor(options.output);
    if (!codec) {
        throw ToolError(ExitStatus::kBadOutput,
                        options.output + ": the input is a video; give a video extension");
    }
    double framesPerSecond = capture.get(cv::CAP_PROP_FPS);
    if (!(framesPerSecond > 0) || !std::isfinite(framesPerSecond)) {
        framesPerSecond = kFallbackFramesPerSecond;
    }
    TemporaryOutput output(options.output);
    cv::VideoWriter writer;
    try {
        writer.open(output.path().string(), cv::CAP_FFMPEG, FourccCode(*codec), framesPerSecond,
                    frame.size(), true);
    } catch (const cv::Exception&) {
        writer.release();
    }
    if (!writer.isOpened()) {
        throw ToolError(ExitStatus::kBadOutput,
                        options.output + ": cannot encode video with codec " + *codec);
    }

    ProgressLine progress(!options.quiet && MessagesGoToTerminal(),
                          capture.get(cv::CAP_PROP_FRAME_COUNT));
    long done = 0;
    {
        FrameFilter filter(table, options.settings);
        do {
            try {
                writer.write(filter.Filter(frame));
            } catch (const ToolError& error) {
                throw ToolError(error.status(), options.input + ": frame " +
                                                    std::to_string(done + 1) + ": " + error.what());
            }
            progress.Update(++done, false);
            StopIfInterrupted();
        } while (capture.read(frame) && !frame.empty());
    }
    progress.Update(done, true);
    writer.release();
    StopIfInterrupted();
    output.Commit();
}

}  // namespace fftfilter
