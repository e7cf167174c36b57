// SPDX-License-Identifier: GPL-2.0-or-later
#include "tools/fftfilter/spectrum_picture.h"

#include <algorithm>
#include <cmath>
#include <string>

#include <opencv2/imgproc.hpp>

#include "filter/band_set.h"
#include "filter/spectrum_view.h"

namespace fftfilter {
namespace {

using peaks::kNearZeroBins;
using peaks::SignedFrequency;

// Small spectra are scaled up to about this many pixels across.
constexpr int kLeastPictureSize = 480;
// Room for the tick labels and the legend, in pixels.
constexpr int kLeftMargin = 64, kTopMargin = 40, kRightMargin = 40, kLineHeight = 18;
// TickStep keeps steps at least this far apart, and TickIndices drops a label that lies within
// half of it of one already kept.
constexpr int kLeastTickSpacing = 70;  // pixels between two labelled ticks

// OpenCV takes colours as blue, green, red, so (0, 200, 255) is full red with much green and no
// blue.
const cv::Scalar kBackground(40, 40, 40);
const cv::Scalar kText(230, 230, 230);
const cv::Scalar kPeakColour(0, 200, 255);     // amber
const cv::Scalar kBandColour(255, 220, 0);     // cyan
const cv::Scalar kMirrorColour(255, 80, 255);  // magenta
constexpr int kFont = cv::FONT_HERSHEY_SIMPLEX;
constexpr double kFontScale = 0.45;

// The centred layout: display column u shows bin (u - W / 2) mod W.
struct Layout {
    // Width and height count bins, not pixels; scale is the side in pixels of the square that
    // shows one bin.
    int32_t width;
    int32_t height;
    int scale;

    // Integer division decides where zero lies for odd sizes: a width of 5 gives 2, so the columns
    // show bins 3, 4, 0, 1, 2.
    int32_t CentreX() const { return width / 2; }
    int32_t CentreY() const { return height / 2; }
    int DisplayColumn(int64_t index) const {
        return kLeftMargin + filter::CentredPosition(index, width) * scale;
    }
    int DisplayRow(int64_t index) const {
        return kTopMargin + filter::CentredPosition(index, height) * scale;
    }
};

// The factor is whole so that each bin becomes an equal square. A 100 x 50 spectrum gets 480 / 100
// = 4; from 241 bins on the longer side the factor is 1, and above 480 the quotient is 0, which
// max lifts to 1. The longer side must not be 0.
Layout LayoutFor(int32_t width, int32_t height) {
    return Layout{width, height, std::max(1, kLeastPictureSize / std::max(width, height))};
}

// log10 of every magnitude, centred.
cv::Mat LogMagnitudes(const SpectrumMagnitudes& spectrum, const Layout& layout) {
    cv::Mat values(spectrum.height(), spectrum.width(), CV_64F);
    for (int32_t row = 0; row < spectrum.height(); ++row) {
        auto* line = values.ptr<double>(row);
        for (int32_t column = 0; column < spectrum.width(); ++column) {
            // Left of and above the centre the indices are negative, so this relies on At taking
            // them modulo the size: at width 512, display column 0 asks for bin -256.
            const double magnitude =
                spectrum.At(int64_t{column} - layout.CentreX(), int64_t{row} - layout.CentreY());
            // Adding 1 keeps a zero magnitude at 0 instead of minus infinity. GreySpectrum adds
            // the same 1 to the peaks' magnitudes, and both must agree for the stretch to fit.
            line[column] = std::log10(magnitude + 1.0);
        }
    }
    return values;
}

// Works on a copy, as nth_element reorders it and the matrix must keep its layout. The position is
// cut to a whole index: with 10 values and a share of 0.2, 0.2 * 9 = 1.8 gives index 1, the second
// smallest. The values must be CV_64F and not empty.
double Percentile(const cv::Mat& values, double share) {
    std::vector<double> all(values.begin<double>(), values.end<double>());
    const auto at = all.begin() + std::ptrdiff_t(share * double(all.size() - 1));
    std::nth_element(all.begin(), at, all.end());
    return *at;
}

// White at the strongest peak (or, without one, the largest magnitude away
// from the zero frequency), black at the faintest fifth of the bins, so
// that the background stays dark and the peaks stand out.
cv::Mat GreySpectrum(const SpectrumMagnitudes& spectrum, const std::vector<Peak>& peaks,
                     const Layout& layout) {
    const cv::Mat values = LogMagnitudes(spectrum, layout);
    double top = 0;
    for (const Peak& peak : peaks) {
        top = std::max(top, std::log10(peak.magnitude + 1.0));
    }
    // Top is still 0 when no peaks were given. The search then skips the box around the zero
    // frequency, whose magnitudes would otherwise set the scale and leave the rest of the picture
    // dark.
    if (top == 0) {
        for (int32_t y = 0; y < spectrum.height(); ++y) {
            for (int32_t x = 0; x < spectrum.width(); ++x) {
                if (std::abs(SignedFrequency(x, spectrum.width())) > kNearZeroBins ||
                    std::abs(SignedFrequency(y, spectrum.height())) > kNearZeroBins) {
                    top = std::max(top, std::log10(spectrum.At(x, y) + 1.0));
                }
            }
        }
    }
    const double bottom = Percentile(values, 0.2);
    // A flat spectrum, all zeros for example, has no range; 1.0 avoids a division by zero.
    const double range = top > bottom ? top - bottom : 1.0;
    cv::Mat grey;
    // Maps bottom to 0 and top to 255, and convertTo saturates what lies outside, such as a zero
    // frequency above top. With bottom 2 and top 5 the factor is 85 and the offset -170, so 4
    // becomes 170.
    values.convertTo(grey, CV_8U, 255.0 / range, -255.0 * bottom / range);
    cv::Mat scaled;
    // Nearest neighbour keeps bins as sharp squares, exactly where DisplayColumn and DisplayRow
    // place them.
    cv::resize(grey, scaled, cv::Size(), layout.scale, layout.scale, cv::INTER_NEAREST);
    cv::Mat colour;
    cv::cvtColor(scaled, colour, cv::COLOR_GRAY2BGR);
    return colour;
}

// 1, 2 or 5 times a power of ten, at least kLeastTickSpacing pixels apart.
int32_t TickStep(int scale) {
    // Tries 1, 2, 5, 10, 20, 50 and so on, and takes the first that is wide enough. At scale 1
    // that is 100; at scale 2, 20 bins span 40 pixels and 50 span 100, so the step is 50.
    for (int32_t power = 1;; power *= 10) {
        for (const int32_t factor : {1, 2, 5}) {
            if (int64_t{factor} * power * scale >= kLeastTickSpacing) {
                return factor * power;
            }
        }
    }
}

// The point is the left end of the text's baseline, as putText takes it; centring moves it
// horizontally only.
void Label(cv::Mat& picture, const std::string& text, cv::Point at, const cv::Scalar& colour,
           bool centred = true) {
    int baseline = 0;
    const cv::Size size = cv::getTextSize(text, kFont, kFontScale, 1, &baseline);
    if (centred) {
        at.x -= size.width / 2;
    }
    cv::putText(picture, text, at, kFont, kFontScale, colour, 1, cv::LINE_AA);
}

// Ends the text at end.x, and lowers the baseline by half the text's height so that the digits are
// centred on the tick at end.y.
void LabelRight(cv::Mat& picture, const std::string& text, cv::Point end) {
    int baseline = 0;
    const cv::Size size = cv::getTextSize(text, kFont, kFontScale, 1, &baseline);
    cv::putText(picture, text, cv::Point(end.x - size.width, end.y + size.height / 2), kFont,
                kFontScale, kText, 1, cv::LINE_AA);
}

// The indices labelled along an axis: the multiples of the step, as -x and
// -y take them (the negative frequencies to the left of and above the
// zero are the high indices), leaving out those that would crowd a
// smaller one on the display.
std::vector<int32_t> TickIndices(int32_t size, int32_t centre, int scale) {
    // For 512 bins at scale 1 the step is 100 and zero is at position 256. Index 500 falls at
    // position 244, 12 pixels from zero, and is left out; 0, 100, 200, 300 and 400 stay. Going up
    // from 0 is what lets the smaller index win, and zero is always labelled.
    const int32_t step = TickStep(scale);
    const auto position = [size, centre](int32_t index) { return (index + centre) % size; };
    std::vector<int32_t> kept;
    for (int32_t index = 0; index < size; index += step) {
        const bool crowded = std::any_of(kept.begin(), kept.end(), [&](int32_t other) {
            return std::abs(position(index) - position(other)) * scale < kLeastTickSpacing / 2;
        });
        if (!crowded) {
            kept.push_back(index);
        }
    }
    return kept;
}

void DrawTicks(cv::Mat& picture, const Layout& layout) {
    // Ticks point at the middle of a bin's square, not at its left or top edge.
    const int half = layout.scale / 2;
    const int bottom = kTopMargin + layout.height * layout.scale;
    const int right = kLeftMargin + layout.width * layout.scale;
    for (const int32_t x : TickIndices(layout.width, layout.CentreX(), layout.scale)) {
        const int u = layout.DisplayColumn(x) + half;
        cv::line(picture, {u, kTopMargin - 6}, {u, kTopMargin - 1}, kText);
        cv::line(picture, {u, bottom}, {u, bottom + 5}, kText);
        Label(picture, std::to_string(x), {u, kTopMargin - 10}, kText);
    }
    for (const int32_t y : TickIndices(layout.height, layout.CentreY(), layout.scale)) {
        const int v = layout.DisplayRow(y) + half;
        cv::line(picture, {kLeftMargin - 6, v}, {kLeftMargin - 1, v}, kText);
        cv::line(picture, {right, v}, {right + 5, v}, kText);
        LabelRight(picture, std::to_string(y), {kLeftMargin - 9, v});
    }
    Label(picture, "x", {right + 20, kTopMargin - 10}, kText);
    Label(picture, "y", {kLeftMargin - 30, bottom + 14}, kText);
}

// The words in lines that fit the width.
std::vector<std::string> Wrap(const std::string& text, int width) {
    // Starts with one empty line, so the result is never empty and lines.back() is valid from the
    // first word on.
    std::vector<std::string> lines(1);
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t space = text.find(' ', start);
        const std::string word = text.substr(start, space - start);
        const std::string longer = lines.back().empty() ? word : lines.back() + " " + word;
        int baseline = 0;
        // A word goes onto an empty line without being measured, so one wider than the width gets
        // a line of its own instead of looping or being cut.
        if (!lines.back().empty() &&
            cv::getTextSize(longer, kFont, kFontScale, 1, &baseline).width > width) {
            lines.push_back(word);
        } else {
            lines.back() = longer;
        }
        start = space == std::string::npos ? text.size() : space + 1;
    }
    return lines;
}

constexpr const char* kLegend =
    "x, y: the spectrum's column and row, as -x and -y take them; the zero frequency is 0, 0 in "
    "the middle. Circles: the peaks found, thick on the bin listed, thin on its conjugate. "
    "Boxes: the bands given (cyan) and their mirror (magenta).";

void OutlineBand(cv::Mat& picture, const Layout& layout, filter::BandRect band,
                 const cv::Scalar& colour) {
    // A rectangle is drawn from the first and last bin of a run alone, so each run must be
    // unbroken on the centred display. A band that passes the display's edge gives several runs
    // and so several boxes.
    for (const filter::Span& columns :
         filter::ContiguousRuns(band.left, band.right, layout.width)) {
        for (const filter::Span& rows :
             filter::ContiguousRuns(band.top, band.bottom, layout.height)) {
            // The corners lie one pixel outside the bins' squares, so that the outline does not
            // cover the bins it marks, even at scale 1.
            const cv::Point from(layout.DisplayColumn(columns.first) - 1,
                                 layout.DisplayRow(rows.first) - 1);
            const cv::Point to(layout.DisplayColumn(columns.end - 1) + layout.scale,
                               layout.DisplayRow(rows.end - 1) + layout.scale);
            cv::rectangle(picture, from, to, colour, 1);
        }
    }
}

void CirclePeak(cv::Mat& picture, const Layout& layout, int32_t x, int32_t y, int number,
                int thickness) {
    const int half = layout.scale / 2;
    const cv::Point centre(layout.DisplayColumn(x) + half, layout.DisplayRow(y) + half);
    const int radius = 9 + layout.scale;
    cv::circle(picture, centre, radius, kPeakColour, thickness, cv::LINE_AA);
    Label(picture, std::to_string(number), {centre.x + radius + 2, centre.y - radius}, kPeakColour,
          false);
}

}  // namespace

// Takes its layout from LayoutFor as DrawSpectrumPicture does, so the two agree as long as both
// use the same margins and scale.
cv::Point BinPosition(int32_t x, int32_t y, int32_t width, int32_t height) {
    const Layout layout = LayoutFor(width, height);
    return {layout.DisplayColumn(x), layout.DisplayRow(y)};
}

cv::Mat DrawSpectrumPicture(const SpectrumMagnitudes& spectrum, const std::vector<Peak>& peaks,
                            const OutlinedBands& outlined) {
    const Layout layout = LayoutFor(spectrum.width(), spectrum.height());
    const cv::Mat grey = GreySpectrum(spectrum, peaks, layout);
    const int width = grey.cols + kLeftMargin + kRightMargin;
    // The legend starts at the left margin and may run into the right one, ending 8 pixels before
    // the picture's edge.
    const std::vector<std::string> legend = Wrap(kLegend, width - kLeftMargin - 8);
    // The 24 pixels below the spectrum leave room for the bottom ticks and the \"y\" label, whose
    // baseline is 14 pixels down.
    const int legendTop = kTopMargin + grey.rows + 24;
    cv::Mat picture(legendTop + int(legend.size()) * kLineHeight, width, CV_8UC3, kBackground);
    for (std::size_t line = 0; line < legend.size(); ++line) {
        Label(picture, legend[line], {kLeftMargin, legendTop + 12 + int(line) * kLineHeight}, kText,
              false);
    }
    grey.copyTo(picture(cv::Rect(kLeftMargin, kTopMargin, grey.cols, grey.rows)));
    DrawTicks(picture, layout);
    for (const filter::BandRect& given : outlined.bands) {
        // The bands come uncut, so they are clamped to the spectrum first; one that lies wholly
        // outside becomes empty and is skipped.
        const filter::BandRect band = filter::ClampBand(given, layout.width, layout.height);
        if (band.Empty()) {
            continue;
        }
        // The mirror is drawn first, so that where the two outlines meet the given band's colour
        // stays on top.
        if (outlined.mirror) {
            for (const filter::BandRect& mirror :
                 filter::MirroredBand(band, layout.width, layout.height)) {
                OutlineBand(picture, layout, mirror, kMirrorColour);
            }
        }
        OutlineBand(picture, layout, band, kBandColour);
    }
    for (std::size_t i = 0; i < peaks.size(); ++i) {
        const int number = int(i) + 1;
        // A peak and its conjugate share one number. The listed bin comes last, so its thick
        // circle lies over the thin one where they overlap.
        CirclePeak(picture, layout, peaks[i].conjugateX, peaks[i].conjugateY, number, 1);
        CirclePeak(picture, layout, peaks[i].x, peaks[i].y, number, 2);
    }
    return picture;
}

}  // namespace fftfilter
