#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# What --hum costs: fftfilter on generated 4 s H.264 clips with hum bars
# (1.5 cycles a frame drifting 0.03 cycles a frame, 10 levels, and 10.3
# cycles drifting -0.06, 7 levels), with the default settings, beside the
# same run with --hum: its first pass decodes the whole clip for the row
# and column means, the fit, and the subtraction from every frame.
#
#   bench/hum_cost.sh FFTFILTER [ROUNDS]
#
# The rounds alternate the two commands; the table gives the fastest and the
# median wall time, and the ratios of the fastest and of the medians (on a
# busy machine the fastest say more).
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/common.sh"
ensure_packages ffmpeg bc

FFTFILTER="$1"
ROUNDS="${2:-5}"
SIZES=(720x480 1280x720 1920x1080)
RATE=25
SECONDS_OF_CLIP=4

WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT

source "$(dirname "${BASH_SOURCE[0]}")/wall_times.sh"

bars="lum(X,Y)+10*cos(2*PI*(1.5*Y/H+0.03*N))+7*cos(2*PI*(10.3*Y/H-0.06*N))"
printf '%-10s %-24s %7s %7s %6s %6s\n' size command best median ratio ratio
for size in "${SIZES[@]}"; do
    clip="$WORK/in_$size.mp4"
    ffmpeg -nostdin -v error -y -f lavfi -i "testsrc2=size=$size:rate=$RATE" -t "$SECONDS_OF_CLIP" \
        -vf "format=yuv420p,geq=lum='$bars':cb='cb(X,Y)':cr='cr(X,Y)'" -c:v libx264 "$clip"
    plain=() hum=()
    for _ in $(seq "$ROUNDS"); do
        plain+=("$(seconds_of "$FFTFILTER" "$clip" "$WORK/plain.mp4" -q)")
        hum+=("$(seconds_of "$FFTFILTER" "$clip" "$WORK/hum.mp4" -q --hum)")
    done
    read -r plainBest plainMedian <<<"$(best_and_median "${plain[@]}")"
    read -r humBest humMedian <<<"$(best_and_median "${hum[@]}")"
    printf '%-10s %-24s %7s %7s\n' "$size" "fftfilter" "$plainBest" "$plainMedian"
    printf '%-10s %-24s %7s %7s %6s %6s\n' "$size" "fftfilter --hum" "$humBest" "$humMedian" \
        "$(echo "scale=2; $humBest / $plainBest" | bc)" "$(echo "scale=2; $humMedian / $plainMedian" | bc)"
done
