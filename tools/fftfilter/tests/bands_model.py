#!/usr/bin/python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""Several bands, with and without --mirror, through fftfilter on a 16-bit
grey picture, against an independent numpy model of the filter: numpy's
fft2, the union of the bands (and, mirrored, of their conjugates) as a
boolean mask, ifft2, the output step and the grey mapping written out.

numpy rounds differently from FFTW, so a sample may be one luma step apart
where the model's value before truncation lies within 1e-6 of an integer;
anywhere else the luma must be the model's.

usage: bands_model.py FFTFILTER
"""
import os
import subprocess
import sys
import tempfile

import numpy as np

WIDTH, HEIGHT = 96, 64
MAXIMUM = 65535
NEAR_INTEGER = 1e-6


def picture():
    """A smooth picture with two gratings, one slanted and one of
    horizontal stripes (a peak on column 0)."""
    rows, columns = np.mgrid[0:HEIGHT, 0:WIDTH]
    smooth = 30000 + 12000 * np.sin(0.05 * columns + 0.3) * np.cos(0.07 * rows)
    slanted = 4000 * np.cos(2 * np.pi * (9 * columns / WIDTH + 5 * rows / HEIGHT))
    stripes = 3000 * np.cos(2 * np.pi * 7 * rows / HEIGHT + 0.4)
    noise = np.random.default_rng(7).integers(-500, 500, (HEIGHT, WIDTH))
    return np.clip(smooth + slanted + stripes + noise, 0, MAXIMUM).astype(np.uint16)


def write_pgm(path, samples):
    with open(path, "wb") as out:
        out.write(b"P5\n%d %d\n%d\n" % (WIDTH, HEIGHT, MAXIMUM))
        out.write(samples.astype(">u2").tobytes())


def read_pgm(path):
    data = open(path, "rb").read()
    fields = data.split(maxsplit=4)
    assert fields[0] == b"P5" and int(fields[1]) == WIDTH and int(fields[2]) == HEIGHT, fields[:4]
    return np.frombuffer(fields[4], dtype=">u2").reshape(HEIGHT, WIDTH).astype(np.int64)


def round_half_away(values):
    return np.sign(values) * np.floor(np.abs(values) + 0.5)


def host_luma(grey):
    return round_half_away(grey * 4096.0 / MAXIMUM)


def band_mask(bands, mirror):
    """Coefficients inside a band, each band from x - hw to x + hw and
    y - hh to y + hh (half-open), cut to the frame; with mirror, also those
    whose conjugate ((-r) mod H, (-c) mod W) is inside."""
    mask = np.zeros((HEIGHT, WIDTH), dtype=bool)
    for x, y, half_width, half_height in bands:
        left, right = np.clip([x - half_width, x + half_width], 0, WIDTH)
        top, bottom = np.clip([y - half_height, y + half_height], 0, HEIGHT)
        mask[top:bottom, left:right] = True
    if mirror:
        mask |= mask[np.ix_(-np.arange(HEIGHT) % HEIGHT, -np.arange(WIDTH) % WIDTH)]
    return mask


def model(luma, mode, bands, mirror):
    """The values before truncation, and which samples are 0 by construction."""
    pixels = WIDTH * HEIGHT
    spectrum = np.fft.fft2(luma)
    mask = band_mask(bands, mirror)
    zero = np.zeros(luma.shape, dtype=bool)
    if mode == "spectrum-lowpass":
        magnitude = np.log(np.abs(spectrum) ** 2 + 1)
        peak = magnitude[: HEIGHT // 2, : WIDTH // 2].max()
        return np.where(mask, 0.0, magnitude * 4096.9 / peak), mask
    if mode == "lowpass":
        spectrum[mask] = 0
    else:
        spectrum[~mask] = 0
    values = np.fft.ifft2(spectrum).real * pixels  # the unnormalised pair's scale
    if mode == "lowpass":
        return values / pixels, zero
    lowest = min(float(pixels), values.min())
    highest = max(0.0, values.max())
    return (values - lowest) / ((highest - lowest) / 4096), zero


def check(fftfilter, folder, arguments, mode, bands, mirror, grey):
    out = os.path.join(folder, "out.pgm")
    band_options = [f"--band={x},{y},{w},{h}" for x, y, w, h in bands]
    command = [fftfilter, os.path.join(folder, "in.pgm"), out] + arguments + band_options
    if mirror:
        command.append("--mirror")
    run = subprocess.run(command, capture_output=True, text=True)
    if run.returncode != 0 or run.stderr:
        return f"{' '.join(command)}: exit {run.returncode}: {run.stderr}"
    actual = host_luma(read_pgm(out))
    values, zero = model(host_luma(grey.astype(np.float64)), mode, bands, mirror)
    expected = np.trunc(values)
    near = np.abs(values - np.round(values)) < NEAR_INTEGER
    # The output picture clamps the luma to 0..4096.
    expected_clamped = np.clip(expected, 0, 4096)
    below = np.clip(expected - 1, 0, 4096)
    above = np.clip(expected + 1, 0, 4096)
    agrees = (actual == expected_clamped) | (near & ((actual == below) | (actual == above)))
    agrees &= ~zero | (actual == 0)
    if not agrees.all():
        r, c = np.argwhere(~agrees)[0]
        return (f"{' '.join(command[3:])}: {np.count_nonzero(~agrees)} samples differ, first at "
                f"row {r} column {c}: {actual[r, c]}, model {values[r, c]:.9f}")
    print(f"{' '.join(command[3:])}: {np.count_nonzero(actual != expected_clamped)} of "
          f"{actual.size} one apart near an integer")
    return None


def main():
    fftfilter = sys.argv[1]
    grey = picture()
    # The slanted grating's peaks lie at (9, 5) and (87, 59), the stripes'
    # at (0, 7) and (0, 57).
    cases = [
        (["--lowpass"], "lowpass", [(9, 5, 2, 2), (0, 7, 1, 2)], False),
        (["--lowpass"], "lowpass", [(9, 5, 2, 2), (0, 7, 1, 2)], True),
        (["--lowpass"], "lowpass", [(87, 59, 3, 1), (10, 6, 2, 2), (50, 30, 60, 3)], True),
        (["--highpass"], "highpass", [(0, 0, 3, 3), (9, 5, 1, 1), (0, 7, 1, 1)], True),
        (["--highpass"], "highpass", [(0, 0, 4, 2), (40, 20, 5, 5)], False),
        (["--spectrum", "--lowpass"], "spectrum-lowpass", [(9, 5, 2, 2), (0, 7, 1, 1)], True),
    ]
    failures = []
    with tempfile.TemporaryDirectory() as folder:
        write_pgm(os.path.join(folder, "in.pgm"), grey)
        for arguments, mode, bands, mirror in cases:
            failure = check(fftfilter, folder, arguments, mode, bands, mirror, grey)
            if failure:
                failures.append(failure)
    for failure in failures:
        print("FAILED:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
