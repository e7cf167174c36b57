// SPDX-License-Identifier: GPL-2.0-or-later
#include "filter/work_area.h"

#include <cstddef>

namespace filter {

void ReleaseBuffers(WorkArea& area) {
    if (area.spatialBuffer != nullptr) {
        fftw_free(area.spatialBuffer);
    }
    if (area.spectrumBuffer != nullptr) {
        fftw_free(area.spectrumBuffer);
    }
    // Resetting the whole struct nulls both pointers and sets the size back to -1 x -1, so a
    // second release frees nothing.
    area = WorkArea{};
}

bool EnsureBuffers(WorkArea& area, int32_t width, int32_t height) {
    // The size is recorded only once both allocations have succeeded, so a match means both
    // buffers exist.
    if (width == area.cachedWidth && height == area.cachedHeight) {
        return true;
    }
    ReleaseBuffers(area);
    // The caller has checked that the product fits well within size_t.
    const std::size_t bytes =
        static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * sizeof(fftw_complex);
    area.spatialBuffer = static_cast<fftw_complex*>(fftw_malloc(bytes));
    area.spectrumBuffer = static_cast<fftw_complex*>(fftw_malloc(bytes));
    if (area.spatialBuffer == nullptr || area.spectrumBuffer == nullptr) {
        // One of the two may have succeeded; it is freed here, and the size stays unset so the
        // next call tries again.
        ReleaseBuffers(area);
        return false;
    }
    area.cachedWidth = width;
    area.cachedHeight = height;
    return true;
}

}  // namespace filter
