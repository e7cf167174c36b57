// SPDX-License-Identifier: GPL-2.0-or-later
// The adapters' filter instance around the transforms: the frames it
// refuses as the module does, a frame size that changes between frames, the
// union of bands and its mirror.
#include <algorithm>
#include <random>
#include <span>
#include <vector>

#include <gtest/gtest.h>

#include "core_frames.h"
#include "filter/band_set.h"
#include "testkit/decoy_frame.h"

namespace {

using filter::BandRect;
using filter::Span;

// A base that the tests alter: one band near the zero frequency, removed, with colour kept. The
// three mode values are spectrum, band use and keepColour, in that order.
filter::AdapterSettings LowPass() {
    filter::AdapterSettings settings;
    settings.bands = {filter::BandFromCentre(2, 2, 1, 1)};
    settings.mode = {false, filter::BandUse::kRemove, true};
    return settings;
}

// Geometry is given as width, height, pitch. A negative side is refused, while a zero side counts
// as an empty frame, a status of its own. A pitch of 3 under a width of 4 is refused, and so are
// frames whose sides are valid but whose pixel count is too large: 16384 x 8192 is 2^27 pixels,
// 2^20 x 2^10 is 2^30.
TEST(CoreInstance, RefusesWhatTheModuleRefuses) {
    struct Case {
        testkit::Geometry geometry;
        filter::FrameStatus status;
    };
    const Case cases[] = {
        {{-1, 4, 4}, filter::FrameStatus::kRefused},
        {{4, -1, 4}, filter::FrameStatus::kRefused},
        {{0, 4, 4}, filter::FrameStatus::kEmpty},
        {{4, 0, 4}, filter::FrameStatus::kEmpty},
        {{4, 4, 3}, filter::FrameStatus::kRefused},
        {{16384, 8192, 16384}, filter::FrameStatus::kRefused},
        {{1 << 20, 1 << 10, 1 << 20}, filter::FrameStatus::kRefused},
    };
    for (const Case& c : cases) {
        testkit::DecoyFrame decoy(c.geometry);
        // A new instance for each case, so that a status cannot come from what an earlier geometry
        // left behind.
        filter::FilterInstance instance;
        const filter::FrameView view{decoy.source.data(), decoy.target.data(), c.geometry.width,
                                     c.geometry.height, c.geometry.pitch};
        EXPECT_EQ(instance.Filter(view, LowPass()), c.status) << c.geometry.width;
        // The status alone is not enough: a frame turned down must also leave the caller's buffers
        // as they were.
        EXPECT_TRUE(decoy.Untouched());
    }
}

// Every change of width or height plans again; the results are those of a
// fresh instance.
TEST(CoreInstance, FrameSizeChangesBetweenFrames) {
    struct Size {
        int32_t width, height;
    };
    // Lives through the whole list of sizes, and through both modes at each size, so buffers or
    // plans left from the previous frame would show against the fresh instance.
    filter::FilterInstance kept;
    std::mt19937 random(3);
    // 24 x 16 and 16 x 24 both have 384 pixels, so a check on the pixel count alone would miss
    // that change. The list then comes back to the first size, drops to a single pixel and grows
    // to odd sides.
    for (const Size size : {Size{24, 16}, Size{16, 24}, Size{24, 16}, Size{1, 1}, Size{25, 17}}) {
        const std::vector<int32_t> luma = tests::PictureLuma(size.width, size.height, random);
        for (const bool spectrum : {false, true}) {
            filter::AdapterSettings settings = LowPass();
            settings.mode.spectrum = spectrum;
            testkit::HostFrame first(size.width, size.height, size.width + 3);
            testkit::HostFrame second(size.width, size.height, size.width + 3);
            tests::FillFrame(first, luma);
            tests::FillFrame(second, luma);
            // Made anew for each frame, so it has no earlier size or mode to carry over and can
            // serve as the expected result.
            filter::FilterInstance fresh;
            ASSERT_EQ(tests::RunCore(kept, first, settings, 2), filter::FrameStatus::kFiltered);
            ASSERT_EQ(tests::RunCore(fresh, second, settings, 2), filter::FrameStatus::kFiltered);
            EXPECT_EQ(tests::TargetLuma(first), tests::TargetLuma(second));
        }
    }
    // Release must give back the work memory without waiting for the destructor; the instance is
    // still alive when its size is read.
    kept.Release();
    EXPECT_EQ(kept.WorkBytes(), 0u);
}

// With nothing to remove the luma comes back as it was.
TEST(CoreInstance, NothingToRemoveGivesTheLumaBack) {
    std::mt19937 random(9);
    const std::vector<int32_t> luma = tests::RandomLuma(13, 7, random);
    for (const auto use : {filter::BandUse::kNone, filter::BandUse::kRemove}) {
        filter::AdapterSettings settings;
        // The centre is column 40 with a half-width of 3, far to the right of a 13-column frame.
        // The clamped band is therefore empty, and kRemove must act like kNone.
        settings.bands = {filter::BandFromCentre(40, 2, 3, 3)};
        settings.mode = {false, use, false};
        testkit::HostFrame frame(13, 7, 16);
        tests::FillFrame(frame, luma);
        filter::FilterInstance instance;
        ASSERT_EQ(tests::RunCore(instance, frame, settings, 1), filter::FrameStatus::kFiltered);
        // An exact comparison: the way through the transforms and back must restore each integer,
        // with no tolerance of one.
        EXPECT_EQ(tests::TargetLuma(frame), tests::SourceLuma(frame));
        EXPECT_TRUE(tests::ColourAndPaddingAsTheModules(frame, settings.mode));
    }
}

TEST(BandSet, MirrorSpansOfAHalfOpenRange) {
    struct Case {
        std::vector<Span> spans;
        int32_t length;
        std::vector<Span> mirrored;
    };
    const Case cases[] = {
        {{{0, 1}}, 10, {{0, 1}}},  {{{0, 3}}, 10, {{0, 1}, {8, 10}}},
        {{{2, 5}}, 10, {{6, 9}}},  {{{0, 10}}, 10, {{0, 10}}},
        {{{9, 10}}, 10, {{1, 2}}}, {{{1, 3}, {7, 9}}, 10, {{2, 4}, {8, 10}}},
        {{{0, 1}}, 1, {{0, 1}}},   {{{3, 3}}, 10, {}},
    };
    for (const Case& c : cases) {
        std::vector<Span> mirrored;
        filter::MirrorSpans(c.spans, c.length, mirrored);
        // front() needs at least one input span, so a new case must not have an empty list; {3, 3}
        // stands for the empty range.
        EXPECT_EQ(mirrored, c.mirrored) << c.spans.front().first << " of " << c.length;
    }
}

// Every coefficient is inside the mirrored union exactly when it or its
// conjugate is inside one of the bands, by row and by column alike.
TEST(BandSet, MirroredUnionHoldsEachCoefficientOrItsConjugate) {
    std::mt19937 random(17);
    for (int round = 0; round < 50; ++round) {
        // Sides run from 1 to 19 and from 1 to 13, so lengths of 1, where each index is its own
        // mirror, come up too.
        const int32_t width = 1 + int32_t(random() % 19), height = 1 + int32_t(random() % 13);
        std::vector<BandRect> bands;
        for (int k = 0; k < 3; ++k) {
            // Centres run from -5 to 24 and from -5 to 14, and half-sizes from -1 to 4 and from -1
            // to 3. The bands can thus be empty, overlap, cross an edge or lie wholly outside the
            // frame.
            const int32_t x = int32_t(random() % 30) - 5, y = int32_t(random() % 20) - 5;
            bands.push_back(
                filter::BandFromCentre(x, y, int32_t(random() % 6) - 1, int32_t(random() % 5) - 1));
        }
        // The expected answer, worked out without BandSet: each band is clamped by itself and
        // tested as half-open ranges, so an empty or outside band holds nothing.
        auto inside = [&](int32_t r, int32_t c) {
            for (const BandRect& band : bands) {
                const BandRect cut = filter::ClampBand(band, width, height);
                if (c >= cut.left && c < cut.right && r >= cut.top && r < cut.bottom) return true;
            }
            return false;
        };
        for (const bool mirror : {false, true}) {
            const filter::BandSet set(bands, mirror, width, height);
            std::vector<Span> spans;
            for (int32_t r = 0; r < height; ++r) {
                set.RowSpans(r, spans);
                for (int32_t c = 0; c < width; ++c) {
                    bool byRow = false;
                    for (const Span& span : spans)
                        byRow = byRow || (c >= span.first && c < span.end);
                    // The remainder keeps row 0 and column 0 in place: with a height of 13, row 4
                    // pairs with row 9, but row 0 gives 13 % 13 = 0. Without it the index would
                    // fall one past the end.
                    const bool expected = inside(r, c) || (mirror && inside((height - r) % height,
                                                                            (width - c) % width));
                    ASSERT_EQ(byRow, expected) << r << "," << c << " of " << width << "x" << height
                                               << (mirror ? " mirrored" : "");
                }
            }
            // Columns are held to the row spans, not to the bands. The rows were checked against
            // the bands just above, so agreement here proves the columns as well.
            for (int32_t c = 0; c < width; ++c) {
                set.ColumnSpans(c, spans);
                for (int32_t r = 0; r < height; ++r) {
                    bool byColumn = false;
                    for (const Span& span : spans) {
                        byColumn = byColumn || (r >= span.first && r < span.end);
                    }
                    set.RowSpans(r, spans);  // reused below; take the column's again
                    bool byRow = false;
                    for (const Span& span : spans)
                        byRow = byRow || (c >= span.first && c < span.end);
                    set.ColumnSpans(c, spans);
                    ASSERT_EQ(byColumn, byRow) << r << "," << c;
                }
            }
        }
    }
}

}  // namespace

// A frame in a format of its own: rows handed out only through scratch
// rows, written only through Store, each row read and stored within the
// frame. The core's output through it must be its output on host pixels,
// in every mode, the ones that need host pixels of its own included.
class CopyingRows final : public filter::RowSource, public filter::RowSink {
public:
    // Stored pixels start at -9, so a row the core never stores differs from the expected output
    // instead of passing as zeros.
    explicit CopyingRows(testkit::HostFrame& frame)
        : frame_(frame),
          stored_(std::size_t(frame.width()) * frame.height(), YcPixel{-9, -9, -9}) {}

    int32_t width() const override { return frame_.width(); }
    int32_t height() const override { return frame_.height(); }
    // Returns the scratch row, never a pointer into the frame, so the core has to work from a copy
    // that its next read into the same scratch replaces.
    const YcPixel* Read(int32_t row, YcPixel* scratch) const override {
        EXPECT_TRUE(row >= 0 && row < height());
        std::copy_n(&frame_.source(row, 0), width(), scratch);
        return scratch;
    }
    // The row number is not needed, as nothing reaches the result until Store is called with the
    // finished row. The fill of -5 makes a pixel the core fails to write show up in the
    // comparison.
    std::span<YcPixel> Target(int32_t, YcPixel* scratch) override {
        std::fill_n(scratch, width(), YcPixel{-5, -5, -5});  // no leftovers to rely on
        return {scratch, std::size_t(width())};
    }
    void Store(int32_t row, const YcPixel* pixels) override {
        EXPECT_TRUE(row >= 0 && row < height());
        std::copy_n(pixels, width(), stored_.begin() + std::ptrdiff_t{row} * width());
    }
    const YcPixel& stored(int32_t row, int32_t column) const {
        return stored_[std::size_t(row) * width() + column];
    }

private:
    testkit::HostFrame& frame_;
    std::vector<YcPixel> stored_;
};

// Runs each mode twice on the same picture, once on host pixels and once through CopyingRows, and
// compares luma and both chroma values. Two instances are used so that neither run can lean on the
// other's buffers.
TEST(CoreInstance, RowsGiveWhatHostPixelsGive) {
    using filter::BandUse;
    struct Case {
        const char* name;
        filter::FilterMode mode;
        bool chroma = false, automatic = false, view = false;
    };
    const Case cases[] = {
        {"lowpass", {false, BandUse::kRemove, true}},
        {"highpass without colour", {false, BandUse::kKeepOnly, false}},
        {"nothing to remove", {false, BandUse::kNone, true}},
        {"spectrum, band blanked", {true, BandUse::kRemove, true}},
        {"spectrum view", {true, BandUse::kKeepOnly, true}, false, false, true},
        {"chroma", {false, BandUse::kRemove, true}, true},
        {"automatic", {false, BandUse::kNone, true}, false, true},
    };
    std::mt19937 random(41);
    const int32_t width = 29, height = 17;
    const std::vector<int32_t> luma = tests::PictureLuma(width, height, random);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the band is kept from LowPass; the mode and the three flags are replaced by the
        // case's own.
        filter::AdapterSettings settings = LowPass();
        settings.mode = c.mode;
        settings.chroma = c.chroma;
        settings.automatic = c.automatic;
        settings.view = c.view;
        testkit::HostFrame pixels(width, height, width + 3);
        // The pitch equals the width here, unlike the host frame's width + 3, because rows passed
        // through the interface have no padding.
        testkit::HostFrame rowsFrame(width, height, width);
        tests::FillFrame(pixels, luma);
        tests::FillFrame(rowsFrame, luma);
        filter::FilterInstance onPixels, onRows;
        ASSERT_EQ(tests::RunCore(onPixels, pixels, settings, 2), filter::FrameStatus::kFiltered);
        CopyingRows rows(rowsFrame);
        // The same object is both source and sink. That works because reads come from the frame's
        // source and stores go to a separate vector, so a stored row cannot change a later read.
        ASSERT_EQ(onRows.Filter(rows, rows, settings, 2), filter::FrameStatus::kFiltered);
        // Differences are counted and checked once, so a broken mode gives one failure with a
        // total, not one for each of the 493 pixels.
        int wrong = 0;
        for (int32_t r = 0; r < height; ++r) {
            for (int32_t k = 0; k < width; ++k) {
                const YcPixel& a = pixels.target(r, k);
                const YcPixel& b = rows.stored(r, k);
                wrong += a.luma != b.luma || a.chroma1 != b.chroma1 || a.chroma2 != b.chroma2;
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}
