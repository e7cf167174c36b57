// fftfilter INPUT OUTPUT [options]: runs the filter module over a picture or
// a video, playing the host's part through GetFilterTable and its table.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>

#include <opencv2/core/utils/logger.hpp>

#include "hostkit/filter_module.h"
#include "tools/fftfilter/command_line.h"
#include "tools/fftfilter/interrupt.h"
#include "tools/fftfilter/messages.h"
#include "tools/fftfilter/picture.h"
#include "tools/fftfilter/tool_error.h"
#include "tools/fftfilter/video.h"

namespace {

using fftfilter::ExitStatus;
using fftfilter::ToolError;

// $FFT_MODULE, else the module built beside this program.
std::string ModulePath() {
    const char* fromEnvironment = std::getenv("FFT_MODULE");
    if (fromEnvironment != nullptr && *fromEnvironment != '\0') {
        return fromEnvironment;
    }
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    return (error ? std::filesystem::path(FFT_MODULE_FILE_NAME)
                  : program.parent_path() / FFT_MODULE_FILE_NAME)
        .string();
}

void CheckReadable(const std::string& path) {
    if (std::filesystem::is_directory(path)) {
        throw ToolError(ExitStatus::kBadInput, path + ": is a folder, not a file");
    }
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        throw ToolError(ExitStatus::kBadInput, path + ": cannot read: " + std::strerror(errno));
    }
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

int Run(int argc, char** argv) {
    const std::string modulePath = ModulePath();
    hostkit::FilterModule module(modulePath);
    FilterTable& table = *module.table();
    const auto options = fftfilter::ParseCommandLine(table, modulePath, argc, argv);
    if (!options) {
        return 0;
    }
    CheckReadable(options->input);
    CheckOutputExtension(options->output);
    try {
        if (fftfilter::LooksLikePicture(options->input)) {
            fftfilter::FilterPicture(*options, table);
        } else if (fftfilter::LooksLikeVideo(options->input)) {
            fftfilter::FilterVideo(*options, table);
        } else {
            throw ToolError(ExitStatus::kBadInput,
                            options->input + ": neither a picture nor a video that OpenCV reads");
        }
    } catch (const ToolError& error) {
        if (error.status() != ExitStatus::kInterrupted) {
            throw;
        }
        throw ToolError(error.status(), options->output + ": " + error.what());
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    fftfilter::SilenceLibraries();
    cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);
    fftfilter::CatchInterrupts();
    try {
        return Run(argc, argv);
    } catch (const ToolError& error) {
        std::fprintf(fftfilter::Messages(), "fftfilter: %s\n", error.what());
        return static_cast<int>(error.status());
    } catch (const std::exception& error) {
        std::fprintf(fftfilter::Messages(), "fftfilter: %s\n", error.what());
        return static_cast<int>(ExitStatus::kFailure);
    }
}
