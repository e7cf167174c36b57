#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# fftfilter end to end on generated 4 s H.264 clips with AAC sound (LowPass,
# the default band), beside FFmpeg's fftfilt removing the same kind of band
# and beside decoding and re-encoding alone, each with its default threads.
# fftfilter also writes the filtered frames unencoded (rawvideo in NUT):
# decoding and filtering with no encoder beside them, the floor its encoded
# output cannot go below. ffmpeg then encodes those frames alone, as the
# re-encode does: what the encoder costs on the filtered frames, which
# differ from the clip's (LowPass with the default band removes the
# smooth part of the picture and leaves the detail, which costs x264 more).
#
#   bench/video_end_to_end.sh FFTFILTER [ROUNDS]
#
# Each round runs the three commands one after another; the table gives the
# fastest and the median wall time over the rounds, frames per second of the
# median, and the load average of the machine before and after each size.
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/common.sh"
ensure_packages ffmpeg bc

FFTFILTER="$1"
ROUNDS="${2:-3}"
SIZES=(720x480 1280x720 1920x1080 3840x2160)
SECONDS_OF_CLIP=4
RATE=25
FRAMES=$((SECONDS_OF_CLIP * RATE))

WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT

source "$(dirname "${BASH_SOURCE[0]}")/wall_times.sh"

load() { cut -d' ' -f1 /proc/loadavg; }

printf '%-10s %-22s %7s %7s %6s %9s\n' size command best median fps "load"
for size in "${SIZES[@]}"; do
    clip="$WORK/in_$size.mp4"
    ffmpeg -nostdin -v error -y -f lavfi -i "testsrc2=size=$size:rate=$RATE" -f lavfi \
        -i "sine=frequency=440:sample_rate=48000" -t "$SECONDS_OF_CLIP" -c:v libx264 \
        -pix_fmt yuv420p -c:a aac "$clip"
    before="$(load)"
    tool=() unencoded=() encoded=() fftfilt=() reencode=()
    for _ in $(seq "$ROUNDS"); do
        tool+=("$(seconds_of "$FFTFILTER" "$clip" "$WORK/tool.mp4" --lowpass -q)")
        unencoded+=("$(seconds_of "$FFTFILTER" "$clip" "$WORK/tool.nut" --lowpass -q --codec rawvideo)")
        encoded+=("$(seconds_of ffmpeg -nostdin -y -i "$WORK/tool.nut" -c:v libx264 -c:a copy \
            "$WORK/encoded.mp4")")
        rm -f "$WORK/tool.nut"
        fftfilt+=("$(seconds_of ffmpeg -nostdin -y -i "$clip" \
            -vf "fftfilt=dc_Y=0:weight_Y='if(lt(X,50)*lt(Y,50),0,1)'" -c:a copy "$WORK/fftfilt.mp4")")
        reencode+=("$(seconds_of ffmpeg -nostdin -y -i "$clip" -c:a copy "$WORK/reencode.mp4")")
    done
    after="$(load)"
    for name in tool unencoded encoded fftfilt reencode; do
        declare -n times="$name"
        read -r best median <<<"$(best_and_median "${times[@]}")"
        case "$name" in
            tool) label="fftfilter --lowpass" ;;
            unencoded) label="  the same, unencoded" ;;
            encoded) label="  ffmpeg encoding those" ;;
            fftfilt) label="ffmpeg -vf fftfilt" ;;
            reencode) label="ffmpeg re-encode only" ;;
        esac
        fps="$(echo "scale=1; $FRAMES / $median" | bc)"
        printf '%-10s %-22s %7s %7s %6s %4s-%-4s\n' "$size" "$label" "$best" "$median" "$fps" \
            "$before" "$after"
        unset -n times
    done
done
