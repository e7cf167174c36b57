// SPDX-License-Identifier: GPL-2.0-or-later
#include "tools/fftfilter/picture.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <unistd.h>

#include <opencv2/imgcodecs.hpp>

#include "filter/filter_core.h"
#include "tools/fftfilter/extension.h"
#include "tools/fftfilter/interrupt.h"
#include "tools/fftfilter/jpeg_damage.h"
#include "tools/fftfilter/messages.h"
#include "tools/fftfilter/pattern_tracks.h"
#include "tools/fftfilter/picture_metadata.h"
#include "tools/fftfilter/temporary_output.h"
#include "tools/fftfilter/tiff_pages.h"
#include "tools/fftfilter/tool_error.h"

namespace fftfilter {
namespace {

// OpenCV quietly turns 16-bit samples into 8-bit ones (saturating, not
// scaling) for encoders without 16-bit support; these have it.
constexpr const char* kSixteenBitExtensions[] = {".png", ".tif", ".tiff", ".pgm",
                                                 ".ppm", ".pnm", ".pam",  ".jp2"};

// The table follows the order of OpenCV's depth codes, CV_8U (0) to CV_16F (7), so a CV_16UC3
// picture reads "16-bit samples in 3 channel(s)". A code outside 0 to 7 becomes "unknown" and
// never indexes the table.
std::string DescribeType(const cv::Mat& picture) {
    static const char* const kDepths[] = {"8-bit",  "signed 8-bit", "16-bit", "signed 16-bit",
                                          "32-bit", "float",        "double", "half-float"};
    const int depth = picture.depth();
    return std::string(depth >= 0 && depth < 8 ? kDepths[depth] : "unknown") + " samples in " +
           std::to_string(picture.channels()) + " channel(s)";
}

// OpenCV checks the size a picture declares before decoding it, against
// limits the tool sets (see LimitPictureSizes) and throws when it is over.
template <typename Work>
auto Decoding(const std::string& path, Work work) {
    try {
        return work();
    } catch (const cv::Exception& error) {
        const std::string what = error.what();
        // OpenCV names the exceeded limit in the text of its exception, so the text decides the
        // status. The pixel limit must be tested before the shorter prefix below, which matches it
        // too and would report kBadInput instead of kRefusedFrame.
        if (what.find("CV_IO_MAX_IMAGE_PIXELS") != std::string::npos) {
            throw ToolError(ExitStatus::kRefusedFrame,
                            path + ": the picture declares " + std::to_string(filter::kPixelLimit) +
                                " pixels or more; the filter takes fewer");
        }
        if (what.find("CV_IO_MAX_IMAGE_") != std::string::npos) {
            throw ToolError(ExitStatus::kBadInput,
                            path +
                                ": the picture declares a width or height beyond OpenCV's "
                                "limit");
        }
        throw ToolError(ExitStatus::kBadInput, path + ": cannot decode the picture");
    }
}

cv::Mat Decode(const std::string& path) {
    return Decoding(path, [&] { return cv::imread(path, cv::IMREAD_UNCHANGED); });
}

void CheckPictureType(const std::string& path, const cv::Mat& picture) {
    if (!IsSupportedPictureType(picture)) {
        throw ToolError(ExitStatus::kBadInput,
                        path + ": " + DescribeType(picture) +
                            "; fftfilter reads 8 or 16 bits in 1, 3 or 4 channels");
    }
}

// Every page of a multi-page TIFF; the one picture of any other file.
std::vector<cv::Mat> ReadPages(const std::string& path) {
    // Only a TIFF is asked for its page count; any other file counts as one page. A count of 0
    // also goes through ReadPicture, whose check for an empty picture raises the error.
    const std::size_t count =
        IsTiff(path) ? Decoding(path, [&] { return cv::imcount(path, cv::IMREAD_UNCHANGED); }) : 1;
    if (count <= 1) {
        return {ReadPicture(path)};
    }
    std::vector<cv::Mat> pages;
    const bool read =
        Decoding(path, [&] { return cv::imreadmulti(path, pages, cv::IMREAD_UNCHANGED); });
    // The pages decoded so far point at the one that failed: with two of five in the vector the
    // message says page 3 of 5.
    if (!read || pages.size() != count) {
        throw ToolError(ExitStatus::kBadInput, path + ": cannot decode page " +
                                                   std::to_string(pages.size() + 1) + " of " +
                                                   std::to_string(count));
    }
    // All pages are checked before any is filtered, so one page of an unsupported type refuses the
    // whole file.
    for (const cv::Mat& page : pages) {
        CheckPictureType(path, page);
    }
    return pages;
}

void CheckOutputHoldsPages(const std::string& output, std::size_t pages) {
    const std::string extension = LowerExtension(output);
    if (pages > 1 && extension != ".tif" && extension != ".tiff") {
        throw ToolError(ExitStatus::kBadOutput, output + ": " + extension +
                                                    " holds one page and the input has " +
                                                    std::to_string(pages) + " (use .tif)");
    }
}

// Only unsigned 16-bit pages are restricted. Without this check OpenCV would write them with 8
// bits and report success.
void CheckOutputHoldsDepth(const std::string& output, const cv::Mat& picture) {
    if (picture.depth() != CV_16U) {
        return;
    }
    const std::string extension = LowerExtension(output);
    if (std::find(std::begin(kSixteenBitExtensions), std::end(kSixteenBitExtensions), extension) ==
        std::end(kSixteenBitExtensions)) {
        throw ToolError(ExitStatus::kBadOutput,
                        output + ": " + extension +
                            " holds only 8 bits a sample and the input has 16 (use .png, .tif "
                            "or .pgm)");
    }
}

std::vector<unsigned char> Encode(const std::string& output, const cv::Mat& picture) {
    std::vector<unsigned char> bytes;
    bool encoded = false;
    try {
        // The encoder is chosen by the extension of the final name. OpenCV can report a failure by
        // returning false or by throwing; both end in the same ToolError.
        encoded = cv::imencode(LowerExtension(output), picture, bytes);
    } catch (const cv::Exception&) {
        encoded = false;
    }
    if (!encoded) {
        throw ToolError(
            ExitStatus::kBadOutput,
            output + ": cannot encode " + DescribeType(picture) + " as " + LowerExtension(output));
    }
    return bytes;
}

}  // namespace

cv::Mat ReadPicture(const std::string& path) {
    cv::Mat picture = Decode(path);
    // imread returns an empty picture, without throwing, for a file it cannot open or recognise,
    // so Decoding alone does not catch that case.
    if (picture.empty()) {
        throw ToolError(ExitStatus::kBadInput, path + ": cannot decode the picture");
    }
    RefuseDamagedJpeg(path);
    CheckPictureType(path, picture);
    return picture;
}

bool LooksLikePicture(const std::string& path) {
    try {
        // An exception here counts as no picture, so callers get a plain yes or no and need no
        // handler of their own.
        return cv::haveImageReader(path);
    } catch (const cv::Exception&) {
        return false;
    }
}

bool IsPictureExtension(const std::string& path) {
    try {
        // A name without an extension is answered before OpenCV is asked about it.
        return !LowerExtension(path).empty() && cv::haveImageWriter(path);
    } catch (const cv::Exception&) {
        return false;
    }
}

void LimitPictureSizes(char** argv) {
    const char* const name = "OPENCV_IO_MAX_IMAGE_PIXELS";
    // OpenCV accepts a picture of exactly its limit, while the filter takes fewer than kPixelLimit
    // pixels, hence one less.
    const uint64_t limit = filter::kPixelLimit - 1;
    const char* current = std::getenv(name);
    if (current != nullptr) {
        uint64_t value = 0;
        const char* end = current + std::strlen(current);
        const auto parsed = std::from_chars(current, end, value);
        // A value set by the user stands if the whole string is a number from 1 to the limit; "0",
        // "1000x" or an overflowing number is replaced. This test also ends the restart: the new
        // process finds the limit set below and returns here, where otherwise it would exec again
        // without end.
        if (parsed.ec == std::errc() && parsed.ptr == end && value > 0 && value <= limit) {
            return;
        }
    }
    // The environment passes through execv, so the restarted program loads OpenCV with the new
    // limit. /proc/self/exe names the running binary whatever argv[0] says. Open descriptors
    // survive an exec too, so stderr is put back first; execv returns only when it fails, and only
    // then are the libraries silenced again.
    if (setenv(name, std::to_string(limit).c_str(), 1) == 0) {
        RestoreStderr();
        execv("/proc/self/exe", argv);
        SilenceLibraries();
    }
    // Without the exec OpenCV keeps its own limit; the filter still refuses
    // the picture, only later.
}

// Reads every page, checks that the output can hold them, filters them one by one, then encodes
// and commits. The checks on type, extension, page count and depth all come before the temporary
// output is created, so a refused picture never gets that far.
void FilterPicture(const ToolOptions& options, const filter::AdapterSettings& settings) {
    std::vector<cv::Mat> pages = ReadPages(options.input);
    if (!IsPictureExtension(options.output)) {
        throw ToolError(ExitStatus::kBadOutput,
                        options.output + ": the input is a picture; give a picture extension");
    }
    CheckOutputHoldsPages(options.output, pages.size());
    for (const cv::Mat& page : pages) {
        CheckOutputHoldsDepth(options.output, page);
    }
    NoteEmptyBand(options.input, settings, pages.front().cols, pages.front().rows);
    TemporaryOutput output(options.output);
    {
        // One filter serves all pages, and the block ends its life before the pages are encoded.
        FrameFilter filter(settings);
        for (std::size_t index = 0; index < pages.size(); ++index) {
            cv::Mat& page = pages[index];
            try {
                // The size is taken before the call because the filtered picture then replaces the
                // page in the vector, which is what gets encoded later.
                const int32_t columns = page.cols;
                const int32_t rows = page.rows;
                page = filter.Filter(page);
                if (settings.automatic) {
                    // Each page gets its own tracks, so its summary covers the peaks removed from
                    // that page alone.
                    PatternTracks tracks(columns, rows);
                    AddRemoved(tracks, filter.RemovedPeaks());
                    const std::string name = pages.size() > 1 ? options.input + " (page " +
                                                                    std::to_string(index + 1) + ")"
                                                              : options.input;
                    std::fputs(AutoSummary(name, tracks).c_str(), Messages());
                }
            } catch (const ToolError& error) {
                // The status is kept and only the input's name is put in front, as the filter's
                // message does not come from code that is given the path.
                throw ToolError(error.status(), options.input + ": " + error.what());
            }
            StopIfInterrupted();
        }
    }
    // More than one page means a TIFF output here, since CheckOutputHoldsPages has refused the
    // others.
    if (pages.size() > 1) {
        output.Write(TiffPages(options.output, pages));
    } else {
        output.Write(WithMetadata(Encode(options.output, pages.front()),
                                  LowerExtension(options.output), pages.front(),
                                  ReadPictureMetadata(options.input), options.output));
    }
    // Asked once more between writing and Commit, so an interrupt that arrives during encoding is
    // seen before the output is committed.
    StopIfInterrupted();
    output.Commit();
}

}  // namespace fftfilter
