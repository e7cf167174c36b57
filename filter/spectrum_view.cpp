// SPDX-License-Identifier: GPL-2.0-or-later
#include "filter/spectrum_view.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "filter/band_set.h"
#include "filter/frame_pixels.h"
#include "filter/workers.h"

namespace filter {
namespace {

// Paints a half spectrum as a grey logarithmic picture with the zero frequency in the middle, then
// draws band outlines, peak rings and a ruler over it. PaintGrey writes the rows in parallel
// blocks of kBlockRows, and the marks follow on the calling thread through Canvas, which drops
// whatever falls outside the frame. Bins and display positions differ by half the frame size,
// wrapped around; CentredPosition and CentredPoint go from bin to display, and PaintGrey goes the
// other way. The grey pass overwrites the picture, so it has to come before the marks.
constexpr int32_t kBlockRows = 16;

// A colour of 8-bit RGB as the host's samples (BT.601, 4096 for 255).
constexpr int16_t Nearest(double value) {
    // The cast truncates towards zero, so half a unit is first added away from zero: -3.7 becomes
    // -4.2 and then -4.
    return static_cast<int16_t>(value >= 0.0 ? value + 0.5 : value - 0.5);
}
constexpr YcPixel FromRgb(double red, double green, double blue) {
    const double luma = 0.299 * red + 0.587 * green + 0.114 * blue;
    const double unit = 4096.0 / 255.0;
    // The divisors are 2 * (1 - 0.114) and 2 * (1 - 0.299), which keep each colour difference
    // within half a unit either way, about -2048 to 2048. White gives (4096, 0, 0).
    return YcPixel{Nearest(luma * unit), Nearest((blue - luma) / 1.772 * unit),
                   Nearest((red - luma) / 1.402 * unit)};
}

constexpr YcPixel kBandColour = FromRgb(0, 220, 255);     // cyan
constexpr YcPixel kMirrorColour = FromRgb(255, 80, 255);  // magenta
constexpr YcPixel kPeakColour = FromRgb(255, 200, 0);     // amber
constexpr YcPixel kRulerColour = FromRgb(255, 255, 255);

// Digits 0-9, 3 x 5 pixels, a row of three bits each, top row first.
constexpr std::array<std::array<uint8_t, 5>, 10> kDigits = {{
    {7, 5, 5, 5, 7},
    {2, 6, 2, 2, 7},
    {7, 1, 7, 4, 7},
    {7, 1, 7, 1, 7},
    {5, 5, 7, 1, 1},
    {7, 4, 7, 1, 7},
    {7, 4, 7, 5, 7},
    {7, 1, 1, 1, 1},
    {7, 5, 7, 5, 7},
    {7, 5, 7, 1, 7},
}};

// Draws onto the frame, every write cut to it.
class Canvas {
public:
    explicit Canvas(const FrameView& frame) : frame_(frame) {}

    int32_t width() const { return frame_.width; }
    int32_t height() const { return frame_.height; }

    // Coordinates are 64-bit and tested before they are narrowed, so callers may pass positions
    // left of or above the frame.
    void Put(int64_t x, int64_t y, YcPixel colour) const {
        if (x >= 0 && y >= 0 && x < frame_.width && y < frame_.height) {
            frame_.TargetRow(int32_t(y))[x] = colour;
        }
    }

    // The pixels of the box darkened to a third, so that a label reads on
    // a bright part of the spectrum.
    void Darken(int64_t left, int64_t top, int64_t right, int64_t bottom) const {
        for (int64_t y = std::max<int64_t>(top, 0); y < std::min<int64_t>(bottom, height()); ++y) {
            YcPixel* row = frame_.TargetRow(int32_t(y));
            for (int64_t x = std::max<int64_t>(left, 0); x < std::min<int64_t>(right, width());
                 ++x) {
                // Only the luma changes, so a coloured mark under the box keeps its colour
                // differences. A pixel covered by two boxes is darkened twice.
                row[x].luma = int16_t(row[x].luma / 3);
            }
        }
    }

    // Takes the characters 0 to 9 only, since each one indexes kDigits directly. The box is
    // darkened first, as darkening afterwards would dim the digits too. Each digit takes 4 * scale
    // columns, the last of them a gap: "120" at scale 2 is 24 wide and 10 high, with a margin of 2
    // around it.
    void Text(const std::string& digits, int64_t left, int64_t top, int32_t scale) const {
        Darken(left - scale, top - scale, left + TextWidth(digits, scale), top + 6 * scale);
        for (std::size_t i = 0; i < digits.size(); ++i) {
            const auto& glyph = kDigits[std::size_t(digits[i] - '0')];
            const int64_t glyphLeft = left + int64_t(i) * 4 * scale;
            for (int32_t y = 0; y < 5 * scale; ++y) {
                for (int32_t x = 0; x < 3 * scale; ++x) {
                    // Bit 2 is the left column, and each bit becomes a square of scale x scale
                    // pixels. The top row of the digit 1 is 2, binary 010, so only its middle
                    // column is lit.
                    if ((glyph[std::size_t(y / scale)] >> (2 - x / scale)) & 1) {
                        Put(glyphLeft + x, top + y, kRulerColour);
                    }
                }
            }
        }
    }

    static int64_t TextWidth(const std::string& digits, int32_t scale) {
        return int64_t(digits.size()) * 4 * scale;
    }

private:
    FrameView frame_;
};

// The box just outside the band's bins, solid or dotted.
void Outline(const Canvas& canvas, const BandRect& band, YcPixel colour, bool solid) {
    // Dotted lines have two pixels on and two off. The pattern follows the display position, not
    // the corner of the box.
    const auto dot = [solid](int64_t along) { return solid || (along / 2) % 2 == 0; };
    // Bins next to each other can lie at opposite edges of the display, so a band is cut at the
    // seam on each axis and may need up to four boxes. At width 8, columns 2 to 5 split into 2..3,
    // shown at 6..7, and 4..5, shown at 0..1.
    for (const Span& columns : ContiguousRuns(band.left, band.right, canvas.width())) {
        for (const Span& rows : ContiguousRuns(band.top, band.bottom, canvas.height())) {
            const int64_t left = CentredPosition(columns.first, canvas.width()) - 1;
            // The end of a run is exclusive, so the last bin is end - 1. The extra pixel puts the
            // line outside the band, and Put drops it where that is off the frame.
            const int64_t right = CentredPosition(columns.end - 1, canvas.width()) + 1;
            const int64_t top = CentredPosition(rows.first, canvas.height()) - 1;
            const int64_t bottom = CentredPosition(rows.end - 1, canvas.height()) + 1;
            for (int64_t x = left; x <= right; ++x) {
                if (dot(x)) {
                    canvas.Put(x, top, colour);
                    canvas.Put(x, bottom, colour);
                }
            }
            for (int64_t y = top; y <= bottom; ++y) {
                if (dot(y)) {
                    canvas.Put(left, y, colour);
                    canvas.Put(right, y, colour);
                }
            }
        }
    }
}

void OutlineBands(const Canvas& canvas, const ViewMarks& marks) {
    for (const BandRect& given : marks.bands) {
        const BandRect band = ClampBand(given, canvas.width(), canvas.height());
        if (band.Empty()) {
            continue;
        }
        if (marks.mirror) {
            // The mirrors are drawn before the band itself, so the band's colour wins where the
            // two overlap.
            for (const BandRect& mirror : MirroredBand(band, canvas.width(), canvas.height())) {
                Outline(canvas, mirror, kMirrorColour, marks.bandsInUse);
            }
        }
        Outline(canvas, band, kBandColour, marks.bandsInUse);
    }
}

// The display position of a fractional bin, or false when it lies out of
// any reasonable range (a NaN, an infinity, a huge value).
bool CentredPoint(double index, int32_t size, double& position) {
    // Written as a negated comparison so that a NaN, which compares false with everything, is
    // refused as well.
    if (!(std::fabs(index) < 1e9)) {
        return false;
    }
    // fmod keeps the sign of its first operand, hence the correction after it. At size 8, index
    // -5.5 becomes -1.5 and then 6.5.
    position = std::fmod(index + size / 2, double(size));
    if (position < 0.0) {
        position += size;
    }
    return true;
}

void Ring(const Canvas& canvas, double centreX, double centreY, int32_t radius, int32_t thickness) {
    const double inner = radius - thickness / 2.0;
    const double outer = radius + thickness / 2.0;
    const auto left = int64_t(std::floor(centreX - outer));
    const auto top = int64_t(std::floor(centreY - outer));
    // Scans the square around the ring and keeps the pixels whose distance lies within half the
    // thickness of the radius. Radius 5 and thickness 1 keep distances from 4.5 to 5.5. A ring at
    // the frame's edge is cut off and doesn't continue on the other side.
    for (int64_t y = top; y <= top + int64_t(2 * outer) + 1; ++y) {
        for (int64_t x = left; x <= left + int64_t(2 * outer) + 1; ++x) {
            const double distance = std::hypot(double(x) - centreX, double(y) - centreY);
            if (distance >= inner && distance <= outer) {
                canvas.Put(x, y, kPeakColour);
            }
        }
    }
}

// A ring around each removed peak and its conjugate.
void RingPeaks(const Canvas& canvas, std::span<const RemovedPeak> removed, int32_t scale) {
    for (const RemovedPeak& peak : removed) {
        // The spectrum of a real image has the same magnitude at the negated bin, so a pattern
        // shows as two points. At width 16, column 3.5 is ringed at 11.5 and at 4.5.
        for (const double sign : {1.0, -1.0}) {
            double x = 0.0;
            double y = 0.0;
            if (CentredPoint(sign * peak.column, canvas.width(), x) &&
                CentredPoint(sign * peak.row, canvas.height(), y)) {
                Ring(canvas, x, y, 3 * scale + 2, scale);
            }
        }
    }
}

// The signed frequencies the ruler marks on an axis, from the most
// negative to the most positive: multiples of the step.
std::vector<int32_t> RulerFrequencies(int32_t size, int32_t step) {
    std::vector<int32_t> frequencies;
    // Integer division truncates towards zero, so the first mark is a multiple of the step that is
    // still on the axis, and 0 is among the marks. Size 720 with step 50 runs from -350 to 350.
    for (int32_t f = -(size / 2) / step * step; f <= (size - 1) / 2; f += step) {
        frequencies.push_back(f);
    }
    return frequencies;
}

// The remainder of a negative number is negative in C++, so the size is added before the second
// one: -50 at size 720 gives 670.
int32_t Wrapped(int32_t frequency, int32_t size) { return (frequency % size + size) % size; }

// Ticks along the top and left edges, each labelled with the index the
// band's x and y take for it: negative frequencies are size - f.
void DrawRuler(const Canvas& canvas, int32_t scale) {
    // Room for a four-digit label and a gap, 20 * scale pixels in all. At scale 2 that is 40,
    // which RulerStep raises to 50.
    const int32_t least = int32_t(Canvas::TextWidth("0000", scale)) + 4 * scale;
    const int32_t width = canvas.width();
    const int32_t height = canvas.height();
    const int32_t step = RulerStep(least);
    int64_t nextFree = 0;
    for (const int32_t f : RulerFrequencies(width, step)) {
        const int32_t u = CentredPosition(f, width);
        for (int32_t y = 0; y < 2 * scale; ++y) {
            for (int32_t t = 0; t < scale; ++t) {
                canvas.Put(u + t, y, kRulerColour);
            }
        }
        const std::string label = std::to_string(Wrapped(f, width));
        const int64_t left = u - Canvas::TextWidth(label, scale) / 2;
        // A label that would overlap the one before it or cross the frame's edge is left out,
        // while its tick stays. At width 720 and scale 2, frequency -350 has its tick at 10 and
        // its label "370" would start at -2, so it is dropped.
        if (left >= nextFree && left + Canvas::TextWidth(label, scale) <= width) {
            canvas.Text(label, left, 3 * scale, scale);
            nextFree = left + Canvas::TextWidth(label, scale) + 2 * scale;
        }
    }
    // Row labels sit just below their tick, so that the tick does not read
    // as a minus sign.
    int64_t nextRow = 10 * scale;  // below the top edge's labels
    for (const int32_t f : RulerFrequencies(height, step)) {
        const int32_t v = CentredPosition(f, height);
        for (int32_t x = 0; x < 3 * scale; ++x) {
            for (int32_t t = 0; t < scale; ++t) {
                canvas.Put(x, v + t, kRulerColour);
            }
        }
        const std::string label = std::to_string(Wrapped(f, height));
        const int64_t top = v + 3 * scale;
        // The top labels' dark boxes end at 9 * scale and a row label's box begins one scale above
        // its digits, so 10 * scale is the first free row. The advance of 7 * scale likewise lets
        // two neighbouring boxes touch without overlapping.
        if (top >= nextRow && top + 5 * scale <= height) {
            canvas.Text(label, scale, top, scale);
            nextRow = top + 7 * scale;
        }
    }
}

void PaintGrey(const HalfSpectrumRows& spectrum, const FrameView& frame, int32_t threads) {
    const int32_t width = frame.width;
    const int32_t height = frame.height;
    const double pixelCount = double(width) * double(height);
    // Each block writes only its own target rows and reads the shared spectrum, so the blocks need
    // no lock between them.
    ParallelFor(BlockCount(height, kBlockRows), threads, [&](int32_t block, int32_t) {
        const int32_t end = std::min(height, (block + 1) * kBlockRows);
        for (int32_t v = block * kBlockRows; v < end; ++v) {
            // The inverse of CentredPosition: at height 480, display row 0 shows bin row 240 and
            // display row 240 shows bin row 0.
            const int32_t row = (v + height - height / 2) % height;
            const fftw_complex* direct = spectrum.Row(row);
            // The modulo maps row 0 to itself; without it the row asked for would be height, one
            // past the last.
            const fftw_complex* conjugate = spectrum.Row((height - row) % height);
            YcPixel* pixels = frame.TargetRow(v);
            for (int32_t u = 0; u < width; ++u) {
                const int32_t column = (u + width - width / 2) % width;
                // Only columns 0 to width / 2 are stored. The others come from the conjugate bin,
                // negated on both axes: at width 8, column 6 reads column 2 of the mirrored row.
                // The imaginary part's sign needs no change because ViewLuma uses the magnitude
                // alone.
                const fftw_complex& value =
                    column <= width / 2 ? direct[column] : conjugate[width - column];
                pixels[u] = YcPixel{ViewLuma(value, pixelCount), 0, 0};
            }
            ClearPixels(pixels, width, frame.pitch);
        }
    });
}

}  // namespace

int16_t ViewLuma(const fftw_complex& coefficient, double pixelCount) {
    // FFTW's transforms are unnormalised, so dividing by the pixel count keeps the brightness of a
    // pattern independent of the frame size.
    const double amplitude = std::hypot(coefficient[0], coefficient[1]) / pixelCount;
    if (!(amplitude > 0.0)) {
        return 0;  // zero, or a NaN from a broken frame
    }
    const double share =
        (std::log10(amplitude) - kViewLowestDecade) / (kViewHighestDecade - kViewLowestDecade);
    // Amplitudes outside the two decades are clamped to black or to 4096, an infinite one
    // included. One halfway between them on the log scale gives 2048.
    return static_cast<int16_t>(std::lround(std::clamp(share, 0.0, 1.0) * 4096.0));
}

int32_t CentredPosition(int64_t index, int32_t size) {
    // The second modulo makes negative indices work, so a signed frequency and its wrapped bin
    // land on the same place: at size 8, both -1 and 7 give 3, and 0 gives 4.
    return int32_t(((index + size / 2) % size + size) % size);
}

std::vector<Span> ContiguousRuns(int32_t first, int32_t end, int32_t size) {
    // The first bin shown at position 0, where the display order wraps: 4 for size 8, 3 for size
    // 5. The range is expected to lie within 0..size; an empty one yields no runs.
    const int32_t seam = size - size / 2;
    std::vector<Span> runs;
    if (first < std::min(end, seam)) {
        runs.push_back(Span{first, std::min(end, seam)});
    }
    if (std::max(first, seam) < end) {
        runs.push_back(Span{std::max(first, seam), end});
    }
    return runs;
}

int32_t RulerStep(int32_t least) {
    for (int32_t power = 1;; power *= 10) {
        // Tries 1, 2, 5, 10, 20, 50 and so on, and takes the first that is large enough: 20 stays
        // 20, and 60 becomes 100.
        for (const int32_t factor : {1, 2, 5}) {
            if (factor * power >= least) {
                return factor * power;
            }
        }
    }
}

void PaintSpectrumView(const HalfSpectrumRows& spectrum, const FrameView& frame,
                       const ViewMarks& marks, int32_t threads) {
    PaintGrey(spectrum, frame, threads);
    const Canvas canvas(frame);
    // Marks and digits grow with the frame, so that they stay readable
    // on a preview scaled down from it.
    const int32_t scale = std::max(1, std::min(frame.width, frame.height) / 240);
    // Later marks cover earlier ones, so the ruler comes last and its labels stay readable over
    // outlines and rings.
    OutlineBands(canvas, marks);
    RingPeaks(canvas, marks.removed, scale);
    DrawRuler(canvas, scale);
}

}  // namespace filter
