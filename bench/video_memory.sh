#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# fftfilter's peak resident memory on generated 2 s H.264 clips (LowPass,
# the default band, written as H.264 in MP4) at 720p, 1080p and 4K: by the
# cores of its affinity mask (which give the decoder's and the encoder's
# thread counts) and by -j. The growth from -j 1 to -j 8 is the workers'
# own; what -j 1 takes beyond one worker is the codecs' and the libraries'.
# These figures are what tools/fftfilter/video_sizing.cpp counts with.
#
#   bench/video_memory.sh FFTFILTER
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/common.sh"
ensure_packages ffmpeg time util-linux

FFTFILTER="$1"
SIZES=(1280x720 1920x1080 3840x2160)
MASKS=(0 0-3 0-7)
last=$(($(nproc) - 1))
[ "$last" -le 7 ] || MASKS+=("0-$last")

WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT

printf '| size | cores | -j 1 | -j 8 | a worker |\n|---|---|---|---|---|\n'
for size in "${SIZES[@]}"; do
    ffmpeg -v error -nostdin -f lavfi -i "testsrc2=size=$size:rate=25:duration=2" \
        -c:v libx264 -preset veryfast -pix_fmt yuv420p "$WORK/in.mp4"
    for mask in "${MASKS[@]}"; do
        peak=()
        for jobs in 1 8; do
            /usr/bin/time -f %M -o "$WORK/rss" taskset -c "$mask" "$FFTFILTER" -q -j "$jobs" \
                --lowpass "$WORK/in.mp4" "$WORK/out.mp4" 2>/dev/null
            peak+=("$(cat "$WORK/rss")")
        done
        cores=$(taskset -c "$mask" nproc)
        printf '| %s | %s | %d MB | %d MB | %.1f MB |\n' "$size" "$cores" \
            $((peak[0] / 1024)) $((peak[1] / 1024)) "$(echo "(${peak[1]} - ${peak[0]}) / 7 / 1024" | bc -l)"
    done
    rm -f "$WORK/in.mp4" "$WORK/out.mp4"
done
