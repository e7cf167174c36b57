// SPDX-License-Identifier: GPL-2.0-or-later
#include "tools/fftfilter/peak_command.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "filter/band.h"
#include "filter/core_settings.h"
#include "filter/filter_core.h"
#include "tools/fftfilter/extension.h"
#include "tools/fftfilter/frame_filter.h"
#include "tools/fftfilter/interrupt.h"
#include "tools/fftfilter/peak_finder.h"
#include "tools/fftfilter/peak_report.h"
#include "tools/fftfilter/picture.h"
#include "tools/fftfilter/spectrum_picture.h"
#include "tools/fftfilter/temporary_output.h"
#include "tools/fftfilter/tool_error.h"
#include "tools/fftfilter/video.h"
#include "tools/fftfilter/video_frame_filter.h"

namespace fftfilter {
namespace {

int32_t PaddedWidth(int32_t width) {
    return int32_t((int64_t{width} + kFfmpegRowAlignment - 1) / kFfmpegRowAlignment *
                   kFfmpegRowAlignment);
}

// The frames' luma, as the filter's host frame holds it, into the spectrum
// of the frame itself and of the frame padded for FFmpeg, whose added
// columns repeat the last one (fillborders' smear): a black pad would put
// its own edges across the frequencies of vertical stripes.
class LumaSpectra {
public:
    void Add(hostkit::HostFrame& frame) {
        if (!spectrum_) {
            Start(frame.width(), frame.height());
        }
        const int32_t width = spectrum_->width();
        for (int32_t row = 0; row < frame.height(); ++row) {
            for (int32_t column = 0; column < width; ++column) {
                const double luma = frame.source(row, column).luma;
                luma_[std::size_t(row) * std::size_t(width) + std::size_t(column)] = luma;
            }
            const double* line = &luma_[std::size_t(row) * std::size_t(width)];
            double* paddedLine = &padded_[std::size_t(row) * std::size_t(paddedWidth_)];
            std::copy(line, line + width, paddedLine);
            std::fill(paddedLine + width, paddedLine + paddedWidth_, line[width - 1]);
        }
        spectrum_->Add(luma_);
        if (paddedSpectrum_) {
            paddedSpectrum_->Add(padded_);
        }
    }

    const SpectrumMagnitudes& spectrum() const { return *spectrum_; }
    // The last frame's luma, row by row.
    const std::vector<double>& luma() const { return luma_; }
    const SpectrumMagnitudes& paddedSpectrum() const {
        return paddedSpectrum_ ? *paddedSpectrum_ : *spectrum_;
    }
    int32_t paddedWidth() const { return paddedWidth_; }

private:
    void Start(int32_t width, int32_t height) {
        if (!filter::FrameSizeAccepted(width, height)) {
            throw ToolError(ExitStatus::kRefusedFrame, "frames of " + std::to_string(width) +
                                                           " x " + std::to_string(height) +
                                                           " pixels; the filter takes fewer than " +
                                                           std::to_string(filter::kPixelLimit));
        }
        spectrum_ = std::make_unique<SpectrumMagnitudes>(width, height);
        paddedWidth_ = PaddedWidth(width);
        luma_.assign(std::size_t(width) * std::size_t(height), 0.0);
        padded_.assign(std::size_t(paddedWidth_) * std::size_t(height), 0.0);
        if (paddedWidth_ != width) {
            paddedSpectrum_ = std::make_unique<SpectrumMagnitudes>(paddedWidth_, height);
        }
    }

    std::unique_ptr<SpectrumMagnitudes> spectrum_;
    std::unique_ptr<SpectrumMagnitudes> paddedSpectrum_;
    int32_t paddedWidth_ = 0;
    std::vector<double> luma_;
    std::vector<double> padded_;
};

// Any option may name the input's own trouble; the report names the file.
template <typename Work>
void NamingInput(const std::string& input, Work work) {
    try {
        work();
    } catch (const ToolError& error) {
        const std::string what = error.what();
        if (what.rfind(input + ":", 0) == 0 || error.status() == ExitStatus::kInterrupted) {
            throw;
        }
        throw ToolError(error.status(), input + ": " + what);
    }
}

// A video's peaks in each frame on its own, followed from frame to frame.
class FramePeaks {
public:
    explicit FramePeaks(const PeakSearch& search) : search_(search) {}

    void Add(const LumaSpectra& spectra) {
        const SpectrumMagnitudes& average = spectra.spectrum();
        if (!single_) {
            single_.emplace(average.width(), average.height());
            tracks_.emplace(average.width(), average.height());
        }
        single_->Clear();
        single_->Add(spectra.luma());
        std::vector<PatternAt> patterns;
        for (const Peak& peak : FindPeaks(*single_, search_)) {
            patterns.push_back(PatternAt{peak.cyclesX + peak.offsetX, peak.cyclesY + peak.offsetY});
        }
        tracks_->AddFrame(patterns);
    }

    const std::optional<PatternTracks>& tracks() const { return tracks_; }

private:
    PeakSearch search_;
    std::optional<SpectrumMagnitudes> single_;
    std::optional<PatternTracks> tracks_;
};

void ReadInput(const ToolOptions& options, char** argv, LumaSpectra& spectra, FramePeaks& each,
               bool& video) {
    const filter::CoreSettings settings = DecodeHostSettings(options.settings);
    if (LooksLikePicture(options.input)) {
        LimitPictureSizes(argv);
        const cv::Mat picture = ReadPicture(options.input);
        FrameFilter loader(settings);
        NamingInput(options.input, [&] { spectra.Add(loader.Load(picture)); });
        video = false;
        return;
    }
    std::optional<VideoFrameFilter> loader;
    ForEachVideoFrame(options.input, options.peaks.frames, [&](const AVFrame& frame) {
        if (!loader) {
            const AVPixelFormat working = WorkingFormat(static_cast<AVPixelFormat>(frame.format));
            loader.emplace(settings, working, working);
        }
        NamingInput(options.input, [&] {
            spectra.Add(loader->Load(frame));
            each.Add(spectra);
        });
    });
    video = true;
}

// The bands the command line names, with --band or the range options; the
// default band is not drawn.
OutlinedBands GivenBands(const ToolOptions& options) {
    OutlinedBands outlined;
    outlined.mirror = options.mirror;
    if (!options.bands.empty() || options.peaks.bandGiven) {
        outlined.bands = ToolSettings(options).bands;
    }
    return outlined;
}

std::vector<unsigned char> EncodePng(const cv::Mat& picture) {
    std::vector<unsigned char> bytes;
    if (!cv::imencode(".png", picture, bytes)) {
        throw ToolError(ExitStatus::kFailure, "cannot encode the spectrum picture");
    }
    return bytes;
}

}  // namespace

void RunPeakFinder(const ToolOptions& options, char** argv) {
    std::optional<TemporaryOutput> picture;
    if (options.peaks.picture) {
        if (LowerExtension(*options.peaks.picture) != ".png") {
            throw ToolError(
                ExitStatus::kBadOutput,
                *options.peaks.picture + ": --peaks-picture writes a PNG; name it .png");
        }
        picture.emplace(*options.peaks.picture);
    }
    PeakSearch search;
    search.thresholdDb = options.peaks.thresholdDb.value_or(search.thresholdDb);
    search.mostPeaks = options.peaks.mostPeaks.value_or(search.mostPeaks);
    LumaSpectra spectra;
    FramePeaks each(search);
    PeakReport report;
    ReadInput(options, argv, spectra, each, report.video);
    report.overTime = each.tracks();
    const SpectrumMagnitudes& spectrum = spectra.spectrum();
    report.input = options.input;
    report.width = spectrum.width();
    report.height = spectrum.height();
    report.frames = spectrum.frames();
    report.thresholdDb = search.thresholdDb;
    report.peaks = FindPeaks(spectrum, search);
    report.paddedWidth = spectra.paddedWidth();
    for (const Peak& peak : report.peaks) {
        report.paddedPeaks.push_back(
            report.paddedWidth == report.width
                ? std::optional<Peak>(peak)
                : LocateOnPaddedFrame(spectra.paddedSpectrum(), peak, report.width));
    }
    if (picture) {
        picture->Write(EncodePng(DrawSpectrumPicture(spectrum, report.peaks, GivenBands(options))));
        StopIfInterrupted();
        picture->Commit();
    }
    const std::string text = options.peaks.json ? JsonReport(report) : TextReport(report);
    std::fputs(text.c_str(), stdout);
}

}  // namespace fftfilter
