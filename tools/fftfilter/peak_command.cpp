// SPDX-License-Identifier: GPL-2.0-or-later
#include "tools/fftfilter/peak_command.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "filter/adapter_settings.h"
#include "filter/band.h"
#include "filter/filter_core.h"
#include "peaks/peak_finder.h"
#include "tools/fftfilter/extension.h"
#include "tools/fftfilter/frame_filter.h"
#include "tools/fftfilter/interrupt.h"
#include "tools/fftfilter/peak_report.h"
#include "tools/fftfilter/picture.h"
#include "tools/fftfilter/spectrum_picture.h"
#include "tools/fftfilter/temporary_output.h"
#include "tools/fftfilter/tool_error.h"
#include "tools/fftfilter/video.h"
#include "tools/fftfilter/video_frame_filter.h"

namespace fftfilter {
namespace {

using peaks::FindFramePeaks;
using peaks::FindPeaks;
using peaks::LocateOnPaddedFrame;
using peaks::PeakSearch;
using peaks::SpectrumMagnitudes;

// Finds peaks in the averaged spectrum of a picture or of a video's first frames, and prints them
// as text or JSON. ReadInput loads each frame as host pixels and hands it to LumaSpectra, which
// feeds one spectrum of the plain frame and, where the width is not aligned, one of the padded
// frame. RunPeakFinder searches the plain spectrum, looks up each peak again in the padded one,
// writes the optional picture and prints the report last.
int32_t PaddedWidth(int32_t width) {
    // Rounds up to a multiple of the alignment: if that were 32, 1930 would become 1952 and 1920
    // would stay. The sum is taken in 64 bits so that it cannot overflow.
    return int32_t((int64_t{width} + kFfmpegRowAlignment - 1) / kFfmpegRowAlignment *
                   kFfmpegRowAlignment);
}

// The frames' planes (luma, then the colour planes of colour frames), as
// the filter reads their rows, into the spectrum of the frame
// itself and of the frame padded for FFmpeg, whose added columns repeat
// the last one (fillborders' smear): a black pad would put its own edges
// across the frequencies of vertical stripes.
class PlaneSpectra {
public:
    static constexpr int kPlanes = 3;

    void Add(const filter::RowSource& rows) {
        if (planes_ == 0) {
            Start(rows);
        }
        const int32_t width = rows.width();
        for (int32_t row = 0; row < rows.height(); ++row) {
            const YcPixel* pixels = rows.Read(row, row_.data());
            for (int plane = 0; plane < planes_; ++plane) {
                double* line = &samples_[plane][std::size_t(row) * std::size_t(width)];
                for (int32_t column = 0; column < width; ++column) {
                    line[column] = Sample(pixels[column], plane);
                }
            }
        }
        for (int plane = 0; plane < planes_; ++plane) {
            AddPlane(width, plane);
        }
    }

    // Nothing for a colour plane of grey frames.
    const SpectrumMagnitudes* spectrum(int plane) const {
        return plane < planes_ ? &spectra_[plane] : nullptr;
    }
    // The last frame's luma, row by row.
    const std::vector<double>& luma() const { return samples_[0]; }
    const SpectrumMagnitudes& paddedSpectrum(int plane) const {
        return paddedWidth_ != spectra_[plane].width() ? padded_[plane] : spectra_[plane];
    }
    int32_t paddedWidth() const { return paddedWidth_; }

private:
    static int16_t Sample(const YcPixel& pixel, int plane) {
        return plane == 0 ? pixel.luma : plane == 1 ? pixel.chroma1 : pixel.chroma2;
    }

    void Start(const filter::RowSource& rows) {
        const int32_t width = rows.width();
        const int32_t height = rows.height();
        if (!filter::FrameSizeAccepted(width, height)) {
            throw ToolError(ExitStatus::kRefusedFrame, "frames of " + std::to_string(width) +
                                                           " x " + std::to_string(height) +
                                                           " pixels; the filter takes fewer than " +
                                                           std::to_string(filter::kPixelLimit));
        }
        row_.resize(std::size_t(width));
        bool colour = false;
        for (int32_t row = 0; row < height && !colour; ++row) {
            const YcPixel* pixels = rows.Read(row, row_.data());
            for (int32_t column = 0; column < width && !colour; ++column) {
                colour = pixels[column].chroma1 != 0 || pixels[column].chroma2 != 0;
            }
        }
        planes_ = colour ? kPlanes : 1;
        paddedWidth_ = PaddedWidth(width);
        for (int plane = 0; plane < planes_; ++plane) {
            spectra_.emplace_back(width, height);
            if (paddedWidth_ != width) {
                padded_.emplace_back(paddedWidth_, height);
            }
            samples_[plane].assign(std::size_t(width) * std::size_t(height), 0.0);
        }
        paddedSamples_.assign(std::size_t(paddedWidth_) * std::size_t(height), 0.0);
    }

    // The plane's samples into its spectra, and padded into the padded ones.
    void AddPlane(int32_t width, int plane) {
        const std::vector<double>& samples = samples_[plane];
        if (paddedWidth_ != width) {
            for (std::size_t row = 0; row < samples.size() / std::size_t(width); ++row) {
                const double* line = &samples[row * std::size_t(width)];
                double* paddedLine = &paddedSamples_[row * std::size_t(paddedWidth_)];
                std::copy(line, line + width, paddedLine);
                std::fill(paddedLine + width, paddedLine + paddedWidth_, line[width - 1]);
            }
        }
        spectra_[plane].Add(samples);
        if (paddedWidth_ != width) {
            padded_[plane].Add(paddedSamples_);
        }
    }

    int planes_ = 0;
    std::vector<YcPixel> row_;  // the row being read
    std::vector<SpectrumMagnitudes> spectra_;
    std::vector<SpectrumMagnitudes> padded_;
    int32_t paddedWidth_ = 0;
    std::vector<double> samples_[kPlanes];  // by plane, row by row
    std::vector<double> paddedSamples_;
};

// Any option may name the input's own trouble; the report names the file.
template <typename Work>
void NamingInput(const std::string& input, Work work) {
    try {
        work();
    } catch (const ToolError& error) {
        const std::string what = error.what();
        if (what.rfind(input + ":", 0) == 0 || IsInterruption(error.status())) {
            throw;
        }
        throw ToolError(error.status(), input + ": " + what);
    }
}

// A video's peaks in each frame on its own, followed from frame to frame.
class FramePeaks {
public:
    explicit FramePeaks(const PeakSearch& search) : search_(search) {}

    void Add(const PlaneSpectra& spectra) {
        const SpectrumMagnitudes& average = *spectra.spectrum(0);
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

void ReadInput(const ToolOptions& options, PlaneSpectra& spectra, FramePeaks& each, bool& video) {
    const auto add = [&](const filter::RowSource& rows) { spectra.Add(rows); };
    if (LooksLikePicture(options.input)) {
        const cv::Mat picture = ReadPicture(options.input);
        NamingInput(options.input, [&] { ReadPictureRows(picture, add); });
        video = false;
        return;
    }
    // The loader only brings the frames to the rows the filter would read:
    // its band and mode are all it is given.
    const filter::AdapterSettings settings{options.settings.bands, options.settings.mode};
    std::optional<VideoFrameFilter> loader;
    ForEachVideoFrame(options.input, options.peaks.frames, [&](const AVFrame& frame) {
        if (!loader) {
            // Through the colour path, whose host pixels carry the colour.
            const AVPixelFormat working =
                WorkingFormat(static_cast<AVPixelFormat>(frame.format), true);
            loader.emplace(settings, working, working);
        }
        NamingInput(options.input, [&] {
            loader->ReadRows(frame, add);
            each.Add(spectra);
        });
    });
    video = true;
}

// The bands the command line names, with --band (in bins or cycles) or the
// range options, on a frame of this size; the default band is not drawn.
OutlinedBands GivenBands(const ToolOptions& options, int32_t width, int32_t height) {
    OutlinedBands outlined;
    outlined.mirror = options.settings.mirror;
    if (options.peaks.bandGiven) {
        outlined.bands = filter::BandRects(options.settings, width, height);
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
    // The restart comes before anything is written.
    if (LooksLikePicture(options.input)) {
        LimitPictureSizes(argv);
    }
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
    const int32_t listed = options.peaks.mostPeaks.value_or(search.mostPeaks);
    // Each frame's own peaks, as many as are listed.
    search.mostPeaks = listed;
    FramePeaks each(search);
    // Every peak that qualifies, to tell how many were left out.
    search.mostPeaks = PeakOptions::kMostPeaks;
    PlaneSpectra spectra;
    PeakReport report;
    ReadInput(options, spectra, each, report.video);
    report.overTime = each.tracks();
    const SpectrumMagnitudes& spectrum = *spectra.spectrum(0);
    report.input = options.input;
    report.output =
        options.output.empty() ? RepairName(options.input, report.video) : options.output;
    report.width = spectrum.width();
    report.height = spectrum.height();
    report.frames = spectrum.frames();
    report.thresholdDb = search.thresholdDb;
    const std::vector<Peak> found =
        FindFramePeaks(spectrum, spectra.spectrum(int(PeakPlane::kChroma1)),
                       spectra.spectrum(int(PeakPlane::kChroma2)), search);
    SelectPeaks(found, listed, report);
    report.paddedWidth = spectra.paddedWidth();
    for (const Peak& peak : report.peaks) {
        std::optional<Peak> padded =
            report.paddedWidth == report.width
                ? std::optional<Peak>(peak)
                : LocateOnPaddedFrame(spectra.paddedSpectrum(int(peak.plane)), peak, report.width);
        if (padded) {
            padded->plane = peak.plane;
            padded->inColour = peak.inColour;
        }
        report.paddedPeaks.push_back(padded);
    }
    if (picture) {
        picture->Write(EncodePng(DrawSpectrumPicture(
            spectrum, report.peaks, GivenBands(options, spectrum.width(), spectrum.height()))));
    }
    const std::string text = options.peaks.json ? JsonReport(report) : TextReport(report);
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
    // A reader that closes the pipe early (SIGPIPE) ends the run before the
    // picture is put in place.
    StopIfInterrupted();
    if (picture) {
        picture->Commit();
    }
}

}  // namespace fftfilter
