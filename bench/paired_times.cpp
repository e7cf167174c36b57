// SPDX-License-Identifier: GPL-2.0-or-later
#include "bench/paired_times.h"

#include <algorithm>

namespace bench {
namespace {

// Times module and bare frames in pairs and reduces them to medians. TimeOnePair appends one time
// to each of two vectors, so equal indexes belong to the same pair, and Ratio divides index by
// index before taking its median. Median takes its vector by value because nth_element reorders
// it.
double Median(std::vector<double> values) {
    if (values.empty()) return 0.0;
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    // Nothing before middle is larger than *middle now, so the maximum there is the other central
    // value: {4, 1, 3, 2} gives 3 and 2, hence 2.5.
    if (values.size() % 2 == 1) return *middle;
    return (*middle + *std::max_element(values.begin(), middle)) / 2;
}

}  // namespace

bool PairedTimes::TimeOnePair(FrameCase& frameCase) {
    double moduleTime = 0.0;
    double bareTime = 0.0;
    auto timeModule = [&] {
        const double start = NowMilliseconds();
        const bool done = frameCase.RunModule();
        moduleTime = NowMilliseconds() - start;
        return done;
    };
    auto timeBare = [&] {
        const double start = NowMilliseconds();
        frameCase.RunBare();
        bareTime = NowMilliseconds() - start;
    };
    // With 0, 2 or 4 pairs recorded the module runs first, otherwise the bare work does.
    const bool moduleFirst = module_.size() % 2 == 0;
    if (moduleFirst && !timeModule()) return false;
    timeBare();
    if (!moduleFirst && !timeModule()) return false;
    module_.push_back(moduleTime);
    bare_.push_back(bareTime);
    return true;
}

double PairedTimes::ModuleMedian() const { return Median(module_); }
double PairedTimes::BareMedian() const { return Median(bare_); }

double PairedTimes::Ratio() const {
    std::vector<double> ratios(module_.size());
    std::transform(module_.begin(), module_.end(), bare_.begin(), ratios.begin(),
                   [](double module, double bare) { return module / bare; });
    return Median(ratios);
}

}  // namespace bench
