// SPDX-License-Identifier: GPL-2.0-or-later
// The module as the reference for the adapters' filter instances. Their real
// transforms round differently from the module's complex ones, and the
// output truncates, so a sample may differ from the module's by one where
// the exact value before truncation lies within the transforms' error bound
// of an integer, and nowhere else (docs/accuracy.md derives the bound).
//
// The module's values before truncation come from its own path run in this
// process: FFTW's complex 2-D transforms planned as the module plans them,
// the band mask, the output step. For the settings a host can give the
// module (one band, unmirrored), the reference checks that these values
// truncate to the samples the module itself returns through its table.
// With several bands or mirror, the mask is the union of the bands and,
// mirrored, of their conjugates, written out coefficient by coefficient.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "filter/adapter_settings.h"
#include "testkit/case_settings.h"

namespace testkit {

struct ReferenceCase {
    CaseSettings settings;  // the host's eight values: the first band and the switches
    std::vector<std::array<int32_t, 4>> moreBands = {};  // x, y, half-width, half-height
    bool mirror = false;

    bool ModuleTakesIt() const { return moreBands.empty() && !mirror; }
    filter::AdapterSettings ToCore() const;
};

std::string Describe(const ReferenceCase& referenceCase);
inline void PrintTo(const ReferenceCase& c, std::ostream* out) { *out << Describe(c); }

// A whole frame held to the reference.
struct Agreement {
    std::size_t samples = 0;
    std::size_t differing = 0;  // one apart from the module's, where the rule allows it
    std::size_t mismatches = 0;
    std::string firstMismatch;
    bool onlyRangeChecked = false;  // HighPass on rounding residue: see OnlyRangePromised
};

class ModuleReference {
public:
    // luma: width x height samples, row-major.
    ModuleReference(std::span<const int16_t> luma, int32_t width, int32_t height,
                    const ReferenceCase& referenceCase);

    int32_t width() const { return width_; }
    int32_t height() const { return height_; }

    // The module's sample, and its value before truncation.
    int16_t Sample(std::size_t index) const;
    double Value(std::size_t index) const { return values_[index]; }

    // The samples the rule allows: the module's, and its neighbour where the
    // value lies near an integer.
    std::vector<int16_t> Allowed(std::size_t index) const;
    bool Allows(std::size_t index, int16_t sample) const;

    // HighPass whose band holds nothing but rounding residue (the stretch's
    // range is within a few error bounds of zero): the two paths may give
    // unrelated pictures, and all that is promised is a picture in 0..4096
    // that reaches 0.
    bool OnlyRangePromised() const { return onlyRange_; }

    // For settings the module takes: whether its samples through the table
    // are the truncated values.
    bool ModuleAgrees() const { return moduleAgrees_; }

    // The largest distance allowed between a value and the exact one.
    double LargestBound() const { return largestBound_; }

    Agreement Compare(std::span<const int16_t> luma) const;

private:
    void FilteredValues(std::span<const int16_t> luma, const ReferenceCase& referenceCase);
    void SpectrumValues(std::span<const int16_t> luma, const ReferenceCase& referenceCase);
    bool Inside(int32_t row, int32_t column, const ReferenceCase& referenceCase) const;
    void CheckModule(std::span<const int16_t> luma, const ReferenceCase& referenceCase);

    int32_t width_;
    int32_t height_;
    std::vector<filter::BandRect> bands_;  // cut to the frame
    std::vector<double> values_;
    // Where the module's value, the exact one and any value within the
    // bound of the exact one lie; low == high == 0 for a sample that is 0
    // by construction (cleared, blanked, divided by zero).
    std::vector<double> low_;
    std::vector<double> high_;
    bool onlyRange_ = false;
    bool moduleAgrees_ = true;
    double largestBound_ = 0.0;
};

// ||x|| bound constant of FFTW's error, from bench/accuracy.cpp's measurement.
inline constexpr double kFftwErrorConstant = 1.0;

}  // namespace testkit
