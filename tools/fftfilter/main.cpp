// SPDX-License-Identifier: GPL-2.0-or-later
// fftfilter INPUT OUTPUT [options]: runs the filter over a picture or a
// video, with the settings its description table offers a host.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>

#include <fftw3.h>
#include <opencv2/core.hpp>
#include <opencv2/core/utils/logger.hpp>

#include "filter/adapter_messages.h"
#include "host/filter_api.h"
#include "tools/fftfilter/command_line.h"
#include "tools/fftfilter/frame_filter.h"
#include "tools/fftfilter/interrupt.h"
#include "tools/fftfilter/messages.h"
#include "tools/fftfilter/peak_command.h"
#include "tools/fftfilter/picture.h"
#include "tools/fftfilter/temporary_output.h"
#include "tools/fftfilter/tool_error.h"
#include "tools/fftfilter/video.h"

namespace {

using fftfilter::ExitStatus;
using fftfilter::ToolError;

// Checks the command line's files, runs the peak finder, the picture filter or the video filter,
// and turns what goes wrong into one line on stderr and an exit status. main prepares the
// process-wide state first: messages, logging, FFTW's planner and signals. Run then parses, checks
// input and output before any costly work, and picks the path. Errors travel up as ToolError, and
// Run adds a file name where the message lacks one.
void CheckReadable(const std::string& path) {
    // Opening a folder as a stream can succeed on Linux, and the failed read would then be
    // reported as an empty file.
    if (std::filesystem::is_directory(path)) {
        throw ToolError(ExitStatus::kBadInput, path + ": is a folder, not a file");
    }
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        throw ToolError(ExitStatus::kBadInput, path + ": cannot read: " + std::strerror(errno));
    }
    // Peeking reads one byte at most, enough to tell an empty file before a decoder sees it.
    if (file.peek() == std::ifstream::traits_type::eof()) {
        throw ToolError(ExitStatus::kBadInput, path + ": the file is empty");
    }
}

void CheckOutputExtension(const std::string& output) {
    if (!fftfilter::IsPictureExtension(output) && !fftfilter::IsVideoExtension(output)) {
        throw ToolError(ExitStatus::kBadOutput,
                        output + ": unknown output extension '" +
                            std::filesystem::path(output).extension().string() +
                            "' (see --help for the formats)");
    }
}

// A signal that ends the run may first make a write or a read fail (SIGPIPE,
// SIGXFSZ, an interrupted call): the signal is what the run reports.
[[noreturn]] void ReportFailure(const std::string& named, const std::string& input) {
    try {
        if (fftfilter::InterruptingSignal() != 0) {
            fftfilter::StopIfInterrupted();
        }
        throw;
    } catch (const ToolError& error) {
        if (!fftfilter::IsInterruption(error.status())) {
            throw;
        }
        throw ToolError(error.status(), named + ": " + error.what());
    } catch (const std::bad_alloc&) {
        throw ToolError(ExitStatus::kFailure, input + ": not enough memory");
    } catch (const cv::Exception& error) {
        // OpenCV's own allocations say so with an error code of their own.
        if (error.code == cv::Error::StsNoMem) {
            throw ToolError(ExitStatus::kFailure, input + ": not enough memory");
        }
        throw;
    }
}

// Before any work, and before anything is written.
void RefuseTheInputAsAnyOutput(const fftfilter::ToolOptions& options) {
    if (options.peaks.find) {
        if (options.peaks.picture) {
            fftfilter::RefuseTheInputAsOutput(options.input, *options.peaks.picture,
                                              "--peaks-picture ");
        }
        return;
    }
    fftfilter::RefuseTheInputAsOutput(options.input, options.output, "");
}

int Run(int argc, char** argv) {
    // The options follow the filter's own description table.
    const auto options = fftfilter::ParseCommandLine(*GetFilterTable(), argc, argv);
    if (!options) {
        return 0;
    }
    CheckReadable(options->input);
    RefuseTheInputAsAnyOutput(*options);
    const bool peaks = options->peaks.find;
    if (!peaks) {
        CheckOutputExtension(options->output);
    }
    if (options->crf && fftfilter::IsPictureExtension(options->output)) {
        throw ToolError(ExitStatus::kUsage, "--crf: " + options->output +
                                                " is a picture; --crf sets a video encoder's "
                                                "quality");
    }
    if (options->hum && (peaks || fftfilter::LooksLikePicture(options->input))) {
        throw ToolError(ExitStatus::kUsage, "--hum: fits bars over a video's frames; " +
                                                (peaks ? std::string("--peaks does not filter")
                                                       : options->input + " is a picture"));
    }
    const filter::AdapterSettings& settings = options->settings;
    const std::string& named = peaks ? options->input : options->output;
    try {
        if (peaks) {
            fftfilter::RunPeakFinder(*options, argv);
        } else if (fftfilter::LooksLikePicture(options->input)) {
            // Costs a restart where the limit is not set yet, so only for pictures.
            fftfilter::LimitPictureSizes(argv);
            fftfilter::FilterPicture(*options, settings);
        } else {
            fftfilter::FilterVideo(*options, settings);
        }
    } catch (...) {
        ReportFailure(named, options->input);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Has to come before the next line: until it has run, Messages() is stderr itself, which this
    // call then points at /dev/null.
    fftfilter::SilenceLibraries();
    filter::SetMessages(fftfilter::Messages(), "fftfilter");
    cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);
    // Each video worker has a filter instance of its own; they share FFTW's
    // planner.
    fftw_make_planner_thread_safe();
    // Before Run, so that a signal during parsing or checking already sets the flag instead of
    // ending the process.
    fftfilter::CatchInterrupts();
    try {
        return Run(argc, argv);
    } catch (const ToolError& error) {
        std::fprintf(fftfilter::Messages(), "fftfilter: %s\n", error.what());
        // A ToolError brings its own exit status; other exceptions end as kFailure.
        return static_cast<int>(error.status());
    } catch (const std::exception& error) {
        std::fprintf(fftfilter::Messages(), "fftfilter: %s\n", error.what());
        return static_cast<int>(ExitStatus::kFailure);
    } catch (...) {
        std::fprintf(fftfilter::Messages(), "fftfilter: an unexpected error\n");
        return static_cast<int>(ExitStatus::kFailure);
    }
}
