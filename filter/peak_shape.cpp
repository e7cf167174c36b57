// SPDX-License-Identifier: GPL-2.0-or-later
#include "filter/peak_shape.h"

#include <cmath>
#include <numbers>

namespace filter {

// For an even count this gives the upper of the two middle values, not their mean: 1, 2, 3, 4
// gives 3.
double MedianOf(std::vector<double>& values) {
    if (values.empty()) {
        return 0.0;
    }
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

Reach LeakReach(double offset, int32_t most, double leftOut) {
    const double sine = std::sin(std::numbers::pi * offset);
    const double scale = sine * sine / (std::numbers::pi * std::numbers::pi);
    const auto share = [scale, offset](int32_t m) {
        const double distance = double(m) - offset;
        return scale / (distance * distance);
    };
    Reach reach;
    // A whole number of cycles leaks nowhere, and share(0) would divide zero by zero here.
    if (scale == 0) {
        return reach;
    }
    // The shares of all bins sum to 1, so this is the energy outside the peak's own bin. At offset
    // 0.5 and leftOut 0.1 it falls from 0.595 to 0.189, 0.144 and 0.099, giving after 2 and before
    // 1.
    double outside = 1.0 - share(0);
    while (outside > leftOut && (reach.before < most || reach.after < most)) {
        // A side already at `most` gets -1, below any real share, so the other side is taken.
        const double before = reach.before < most ? share(-(reach.before + 1)) : -1.0;
        const double after = reach.after < most ? share(reach.after + 1) : -1.0;
        if (after >= before) {
            outside -= after;
            ++reach.after;
        } else {
            outside -= before;
            ++reach.before;
        }
    }
    return reach;
}

}  // namespace filter
