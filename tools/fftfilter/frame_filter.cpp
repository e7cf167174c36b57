// SPDX-License-Identifier: GPL-2.0-or-later
#include "tools/fftfilter/frame_filter.h"

#include <cstdint>
#include <cstdio>
#include <limits>
#include <span>
#include <string>
#include <type_traits>

#include "colour/picture_rows.h"
#include "colour/rgb8_mapping.h"
#include "colour/sample_mapping.h"
#include "filter/band_set.h"
#include "tools/fftfilter/messages.h"
#include "tools/fftfilter/tool_error.h"

namespace fftfilter {
namespace {

using colour::GreyFromHostPixel;
using colour::HostPixelFromGrey;
using colour::HostPixelFromRgb;
using colour::Rgb;
using colour::RgbFromHostPixel;

// The top of the sample range handed to the mappings: 255 for 8-bit samples, 65535 for 16-bit
// ones.
template <typename Sample>
constexpr int32_t kMaximum = std::numeric_limits<Sample>::max();

// OpenCV keeps colour samples in blue, green, red (, alpha) order.
colour::Rgb8Layout LayoutOf(const cv::Mat& picture) {
    // Called for colour pictures, where a count other than 3 means 4 channels.
    return picture.channels() == 3 ? colour::Rgb8Layout::kBgr : colour::Rgb8Layout::kBgra;
}

template <typename Byte>
colour::SampleRows<Byte> RowsOf(Byte* first, const cv::Mat& picture) {
    // The step is the distance in bytes between row starts. It can be more than the pixels take
    // up, as in a view of part of a larger picture, so it is not worked out from the width.
    return {first, static_cast<std::ptrdiff_t>(picture.step[0])};
}

// A grey picture, or a 16-bit colour one, through the per-pixel mapping;
// alpha passes from the picture to the result.
template <typename Sample>
class PictureRows final : public filter::RowSource, public filter::RowSink {
public:
    // Keeps references to both pictures, which must outlive this object.
    PictureRows(const cv::Mat& picture, cv::Mat& result) : picture_(picture), result_(result) {}

    int32_t width() const override { return picture_.cols; }
    int32_t height() const override { return picture_.rows; }
    // Maps one row into the caller's scratch, which needs room for a whole row, and returns it.
    // Rgb takes red first, hence the samples in the order 2, 1, 0.
    const YcPixel* Read(int32_t row, YcPixel* scratch) const override {
        const int channels = picture_.channels();
        const Sample* samples = picture_.ptr<Sample>(row);
        for (int column = 0; column < picture_.cols; ++column, samples += channels) {
            scratch[column] =
                channels == 1
                    ? HostPixelFromGrey(samples[0], kMaximum<Sample>)
                    : HostPixelFromRgb(Rgb{samples[2], samples[1], samples[0]}, kMaximum<Sample>);
        }
        return scratch;
    }
    // Offers the scratch and not the result's own memory, because the core writes YcPixel values;
    // Store then maps them to samples.
    std::span<YcPixel> Target(int32_t, YcPixel* scratch) override {
        return {scratch, std::size_t(picture_.cols)};
    }
    // Writes one filtered row as samples. The filter's pixels have no alpha, so the fourth channel
    // is fetched from the source picture; where result and picture are the same, it is written
    // back onto itself.
    void Store(int32_t row, const YcPixel* pixels) override {
        const int channels = picture_.channels();
        const Sample* alpha = picture_.ptr<Sample>(row);
        Sample* samples = result_.ptr<Sample>(row);
        for (int column = 0; column < picture_.cols; ++column, samples += channels) {
            const YcPixel& pixel = pixels[column];
            if (channels == 1) {
                samples[0] = static_cast<Sample>(GreyFromHostPixel(pixel, kMaximum<Sample>));
                continue;
            }
            const Rgb colour = RgbFromHostPixel(pixel, kMaximum<Sample>);
            samples[0] = static_cast<Sample>(colour.blue);
            samples[1] = static_cast<Sample>(colour.green);
            samples[2] = static_cast<Sample>(colour.red);
            if (channels == 4) {
                // Here alpha still points at the row's start while samples has moved along, so the
                // index counts from the row: column 2 of a BGRA row reads sample 11.
                samples[3] = alpha[column * channels + 3];
            }
        }
    }

private:
    const cv::Mat& picture_;
    cv::Mat& result_;
};

// The picture's rows as the core reads and writes them, into `result`
// (of the picture's size and type; it may be the picture).
template <typename Run>
void WithPictureRows(const cv::Mat& picture, cv::Mat& result, const Run& run) {
    // Depth is tested before channels, so 16-bit pictures of 1, 3 or 4 channels share one path.
    // Other depths are read as 8 bits, so callers must hand over types that IsSupportedPictureType
    // accepts.
    if (picture.depth() == CV_16U) {
        PictureRows<uint16_t> rows(picture, result);
        run(rows);
    } else if (picture.channels() == 1) {
        PictureRows<uint8_t> rows(picture, result);
        run(rows);
    } else {
        colour::Rgb8Rows rows(RowsOf(picture.ptr<uint8_t>(0), picture),
                              RowsOf(result.ptr<uint8_t>(0), result), picture.cols, picture.rows,
                              LayoutOf(picture));
        run(rows);
    }
}

[[noreturn]] void Refused(int32_t width, int32_t height) {
    const std::string size = std::to_string(width) + " x " + std::to_string(height) + " pixels";
    // The frames handed over are well-formed, so a frame of an accepted
    // size is refused only when FFTW cannot supply its buffers or plans.
    if (filter::FrameSizeAccepted(width, height)) {
        throw ToolError(ExitStatus::kFailure,
                        "not enough memory for the filter's work buffers of a frame of " + size);
    }
    throw ToolError(ExitStatus::kRefusedFrame, "the filter refused a frame of " + size);
}

}  // namespace

bool IsSupportedPictureType(const cv::Mat& picture) {
    const int channels = picture.channels();
    return (picture.depth() == CV_8U || picture.depth() == CV_16U) &&
           (channels == 1 || channels == 3 || channels == 4);
}

void FilterRows(filter::FilterInstance& instance, const filter::RowSource& source,
                filter::RowSink& sink, const filter::AdapterSettings& settings) {
    // Other statuses count as success. Refused does not return: it throws with an exit status that
    // tells a size the filter rejects from a lack of memory.
    if (instance.Filter(source, sink, settings) == filter::FrameStatus::kRefused) {
        Refused(source.width(), source.height());
    }
}

void NoteEmptyBand(const std::string& input, const filter::AdapterSettings& settings, int32_t width,
                   int32_t height) {
    // Stays silent when no band mode is on or when the bands hold at least one coefficient of a
    // frame of this size.
    const filter::BandUse use = settings.mode.band;
    const std::vector<filter::BandRect> rects = filter::BandRects(settings, width, height);
    if (use == filter::BandUse::kNone ||
        !filter::BandSet(rects, settings.mirror, width, height).Empty()) {
        return;
    }
    const bool spectrum = settings.mode.spectrum;
    // The spectrum view is tested before --auto, so with both on, the message speaks of the
    // spectrum.
    const char* consequence =
        use == filter::BandUse::kKeepOnly
            ? (spectrum ? "HighPass shows none of the spectrum: the output is black"
                        : "HighPass keeps nothing: the output is black")
            : (spectrum             ? "LowPass blanks nothing: the whole spectrum is shown"
               : settings.automatic ? "LowPass removes no band; --auto still takes out the "
                                      "patterns it finds"
                                    : "LowPass removes nothing: the picture comes out as the host "
                                      "gives it, unchanged up to the transforms' rounding");
    // A single band given in bins is reported with its edges below. Several bands, or one given in
    // cycles, get just their count.
    if (settings.bands.size() != 1 || !settings.cycleBands.empty()) {
        std::fprintf(Messages(),
                     "fftfilter: %s: none of the %zu bands holds a coefficient of the %d x %d "
                     "frame; %s\n",
                     input.c_str(), settings.bands.size() + settings.cycleBands.size(), width,
                     height, consequence);
        return;
    }
    const filter::BandRect& band = settings.bands.front();
    std::fprintf(Messages(),
                 "fftfilter: %s: the band holds no coefficient of the %d x %d frame (x - width to "
                 "x + width is %d to %d, y - heigth to y + heigth %d to %d, as int32 sums that "
                 "wrap); %s\n",
                 input.c_str(), width, height, band.left, band.right, band.top, band.bottom,
                 consequence);
}

void ReadPictureRows(const cv::Mat& picture, const RowReader& read) {
    // Copying a cv::Mat shares its samples, so this costs no picture copy and supplies the
    // non-const result that WithPictureRows asks for.
    cv::Mat unwritten = picture;  // a header: the rows are only read
    WithPictureRows(picture, unwritten, [&](const filter::RowSource& rows) { read(rows); });
}

// One object is both source and sink, and its type depends on the picture, hence the generic
// lambda.
void FrameFilter::FilterInto(const cv::Mat& picture, cv::Mat& result) {
    WithPictureRows(picture, result,
                    [&](auto& rows) { FilterRows(instance_, rows, rows, settings_); });
}

cv::Mat FrameFilter::Filter(const cv::Mat& picture) {
    // A new picture of its own, so the input keeps its samples; FilterInto fills it.
    cv::Mat result(picture.size(), picture.type());
    FilterInto(picture, result);
    return result;
}

}  // namespace fftfilter
