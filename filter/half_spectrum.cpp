// SPDX-License-Identifier: GPL-2.0-or-later
#include "filter/half_spectrum.h"

#include <cstring>
#include <mutex>

#include "filter/planner_lock.h"

namespace filter {
namespace {

// Adding multiple - 1 before the truncating division rounds up, and exact multiples stay put: a
// frame 720 wide has 361 columns, (361 + 7) / 8 * 8 = 368.
constexpr int32_t RoundUp(int32_t value, int32_t multiple) {
    return (value + multiple - 1) / multiple * multiple;
}

// The caller must hold PlannerMutex. Nulling the handle lets Release run again without destroying
// a plan twice.
void Destroy(fftw_plan& plan) {
    if (plan != nullptr) {
        fftw_destroy_plan(plan);
        plan = nullptr;
    }
}

}  // namespace

std::size_t HalfSpectrum::Bytes() const {
    return std::size_t(stride_) * std::size_t(paddedRows_) * sizeof(fftw_complex);
}

bool HalfSpectrum::Prepare(int32_t width, int32_t height) {
    if (buffer_ != nullptr && width == width_ && height == height_) {
        return true;
    }
    // Has to come before the new sizes are stored, because it sets them to zero.
    Release();
    width_ = width;
    height_ = height;
    // Rows and column blocks start 128 bytes apart, so every block has the
    // alignment of the buffer's start, where the plans were made: FFTW's
    // new-array execution asks for that.
    stride_ = RoundUp(columns(), kBlockColumns);
    paddedRows_ = RoundUp(height, kBlockRows);
    buffer_ = static_cast<fftw_complex*>(fftw_malloc(Bytes()));
    if (buffer_ == nullptr) {
        Release();
        return false;
    }
    // FFTW_ESTIMATE planning leaves the arrays untouched, so these zeros survive it in the
    // padding.
    std::memset(buffer_, 0, Bytes());
    double* real = RealRow(0);
    {
        // The scope must end before the failure path below: Release takes this same mutex, which
        // is not recursive.
        const std::lock_guard lock(PlannerMutex());
        // Real rows lie 2 * stride_ apart because that distance counts doubles, two to each
        // complex value.
        forwardRows_ = fftw_plan_many_dft_r2c(1, &width_, kBlockRows, real, nullptr, 1, 2 * stride_,
                                              buffer_, nullptr, 1, stride_, FFTW_ESTIMATE);
        inverseRows_ = fftw_plan_many_dft_c2r(1, &width_, kBlockRows, buffer_, nullptr, 1, stride_,
                                              real, nullptr, 1, 2 * stride_, FFTW_ESTIMATE);
        // Neighbouring columns are 1 apart and their elements stride_ apart. The length is
        // height_, so padding rows stay out of the column transforms.
        forwardColumns_ =
            fftw_plan_many_dft(1, &height_, kBlockColumns, buffer_, nullptr, stride_, 1, buffer_,
                               nullptr, stride_, 1, FFTW_FORWARD, FFTW_ESTIMATE);
        inverseColumns_ =
            fftw_plan_many_dft(1, &height_, kBlockColumns, buffer_, nullptr, stride_, 1, buffer_,
                               nullptr, stride_, 1, FFTW_BACKWARD, FFTW_ESTIMATE);
    }
    if (forwardRows_ == nullptr || inverseRows_ == nullptr || forwardColumns_ == nullptr ||
        inverseColumns_ == nullptr) {
        Release();
        return false;
    }
    return true;
}

void HalfSpectrum::Release() {
    // One plan is enough to need the lock, as Prepare may have failed halfway; Destroy skips the
    // null ones.
    if (forwardRows_ != nullptr || inverseRows_ != nullptr || forwardColumns_ != nullptr ||
        inverseColumns_ != nullptr) {
        const std::lock_guard lock(PlannerMutex());
        Destroy(forwardRows_);
        Destroy(inverseRows_);
        Destroy(forwardColumns_);
        Destroy(inverseColumns_);
    }
    if (buffer_ != nullptr) {
        fftw_free(buffer_);
        buffer_ = nullptr;
    }
    width_ = height_ = stride_ = paddedRows_ = 0;
}

void HalfSpectrum::ForwardRows(int32_t block) const {
    const int32_t row = block * kBlockRows;
    fftw_execute_dft_r2c(forwardRows_, RealRow(row), Row(row));
}

void HalfSpectrum::InverseRows(int32_t block) const {
    const int32_t row = block * kBlockRows;
    fftw_execute_dft_c2r(inverseRows_, Row(row), RealRow(row));
}

// Each column crosses every row block, so all ForwardRows calls must have finished first. Block 3
// starts at column 24.
void HalfSpectrum::ForwardColumns(int32_t block) const {
    fftw_complex* first = Column(block * kBlockColumns);
    fftw_execute_dft(forwardColumns_, first, first);
}

// All column blocks must be done before InverseRows, which overwrites the coefficients with real
// values.
void HalfSpectrum::InverseColumns(int32_t block) const {
    fftw_complex* first = Column(block * kBlockColumns);
    fftw_execute_dft(inverseColumns_, first, first);
}

}  // namespace filter
