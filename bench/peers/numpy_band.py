#!/usr/bin/python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""What a user could script instead: fft2, a rectangle of the spectrum
zeroed, ifft2, the real part back to 16-bit luma. Prints one line per
library: "name ms_per_frame", the median over the frames.

usage: numpy_band.py WIDTH HEIGHT FRAMES
"""
import sys
import time

import numpy as np
import scipy.fft


def band_filter(fft2, ifft2, luma):
    spectrum = fft2(luma.astype(np.complex128))
    spectrum[0:100, 0:100] = 0  # the module's default band, LowPass
    return ifft2(spectrum).real.astype(np.int16)


def median_ms(step, frames, luma):
    step(luma)  # the first call sets up what later calls reuse
    times = []
    for _ in range(frames):
        start = time.perf_counter()
        step(luma)
        times.append((time.perf_counter() - start) * 1000)
    return float(np.median(times))


def main():
    width, height, frames = (int(value) for value in sys.argv[1:4])
    luma = np.random.default_rng(1).integers(0, 4097, size=(height, width), dtype=np.int16)
    libraries = {
        "numpy.fft": (np.fft.fft2, np.fft.ifft2),
        "scipy.fft (workers=1)": (
            lambda a: scipy.fft.fft2(a, workers=1),
            lambda a: scipy.fft.ifft2(a, workers=1),
        ),
    }
    for name, (fft2, ifft2) in libraries.items():
        ms = median_ms(lambda frame: band_filter(fft2, ifft2, frame), frames, luma)
        print(f"{name}\t{ms:.3f}")


if __name__ == "__main__":
    main()
