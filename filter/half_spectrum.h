// SPDX-License-Identifier: GPL-2.0-or-later
// The half spectrum of a real frame (columns 0..W/2, the rest being their
// conjugates) in one buffer, with the plans that take a frame into it and
// back, kept while the frame size stays.
//
// The 2-D transform is done as row passes and column passes, each block of
// rows or columns executed with one and the same plan on its own part of
// the buffer, so that the bits of every coefficient are the same whichever
// thread runs which block. Every block has the same shape: the buffer has
// padding rows and columns, zero from the start, that are transformed along
// and never read.
#pragma once

#include <cstddef>
#include <cstdint>

#include <fftw3.h>

namespace filter {

class HalfSpectrum {
public:
    static constexpr int32_t kBlockRows = 4;
    static constexpr int32_t kBlockColumns = 8;

    HalfSpectrum() = default;
    ~HalfSpectrum() { Release(); }
    HalfSpectrum(const HalfSpectrum&) = delete;
    HalfSpectrum& operator=(const HalfSpectrum&) = delete;

    // The buffer and plans for a width x height frame (both positive),
    // made anew when the size changes. False when FFTW cannot supply them;
    // everything is released then.
    bool Prepare(int32_t width, int32_t height);
    void Release();

    int32_t width() const { return width_; }
    int32_t height() const { return height_; }
    // W / 2 + 1 coefficients a row.
    int32_t columns() const { return width_ / 2 + 1; }
    int32_t RowBlocks() const { return paddedRows_ / kBlockRows; }
    int32_t ColumnBlocks() const { return stride_ / kBlockColumns; }
    std::size_t Bytes() const;

    // Row r of the spectrum, and the same memory as the row of W real
    // values before the forward transform and after the inverse one.
    fftw_complex* Row(int32_t row) const { return buffer_ + std::ptrdiff_t{row} * stride_; }
    double* RealRow(int32_t row) const { return reinterpret_cast<double*>(Row(row)); }
    // Column c of the spectrum runs down from here, stride() apart.
    fftw_complex* Column(int32_t column) const { return buffer_ + column; }
    int32_t stride() const { return stride_; }

    // The real rows of the block to their spectra, and back (the result is
    // W x H times the picture the spectrum stands for, in the real rows).
    void ForwardRows(int32_t block) const;
    void InverseRows(int32_t block) const;
    // The block's columns to their transforms, in place, and back.
    void ForwardColumns(int32_t block) const;
    void InverseColumns(int32_t block) const;

private:
    fftw_complex* buffer_ = nullptr;
    int32_t width_ = 0;
    int32_t height_ = 0;
    int32_t stride_ = 0;      // complex values a row, a whole number of column blocks
    int32_t paddedRows_ = 0;  // a whole number of row blocks
    fftw_plan forwardRows_ = nullptr;
    fftw_plan inverseRows_ = nullptr;
    fftw_plan forwardColumns_ = nullptr;
    fftw_plan inverseColumns_ = nullptr;
};

}  // namespace filter
