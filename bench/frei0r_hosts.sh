#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The frei0r plug-in in its hosts at 1920 x 1080 (LowPass, the default band),
# on a generated 4 s H.264 clip:
#
#   - FFmpeg with the plug-in beside FFmpeg's fftfilt removing the same kind
#     of band, both at FFmpeg's defaults, decoding into -f null;
#   - the same with one thread each: FFT_FILTER_THREADS=1 beside fftfilt with
#     -threads 1 -filter_threads 1;
#   - the automatic mode (auto alone) beside the default-band LowPass, both
#     with one thread (FFT_FILTER_THREADS=1, FFmpeg's one thread);
#   - melt with the filter beside the same command without it, four workers
#     (real_time=-4) into the null consumer.
#
#   bench/frei0r_hosts.sh PLUGIN_FOLDER [ROUNDS]
#
# Each round runs every command once, one after another, so that each ratio
# is measured side by side; the table gives the median wall time of each
# command and the ratios of the medians.
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/common.sh"
ensure_packages ffmpeg melt bc

PLUGINS="$(cd "$1" && pwd)"
ROUNDS="${2:-5}"
SIZE="${FREI0R_BENCH_SIZE:-1920x1080}"
SECONDS_OF_CLIP=4
RATE=25
FRAMES=$((SECONDS_OF_CLIP * RATE))

WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
clip="$WORK/in.mp4"
ffmpeg -nostdin -v error -y -f lavfi -i "testsrc2=size=$SIZE:rate=$RATE" -f lavfi \
    -i "sine=frequency=440:sample_rate=48000" -t "$SECONDS_OF_CLIP" -c:v libx264 \
    -pix_fmt yuv420p -c:a aac "$clip"

seconds_of() {
    local start end
    start="$(date +%s%N)"
    "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
    end="$(date +%s%N)"
    echo "scale=3; ($end - $start) / 1000000000" | bc
}

median() { printf '%s\n' "$@" | sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

# The plug-in's default band at 720 x 480 (50, 50, 50, 50), LowPass on.
PLUGIN_PARAMS="0.0694444|0.104167|0.138889|0.208333|n|y|n|y"
FFTFILT="fftfilt=dc_Y=0:weight_Y='if(lt(X,50)*lt(Y,50),0,1)'"

plugin_ffmpeg() {
    env FREI0R_PATH="$PLUGINS" ffmpeg -nostdin -i "$clip" \
        -vf "frei0r=filter_name=fft:filter_params=$PLUGIN_PARAMS" -f null -
}
plugin_ffmpeg_one_thread() {
    env FREI0R_PATH="$PLUGINS" FFT_FILTER_THREADS=1 ffmpeg -nostdin -threads 1 -filter_threads 1 \
        -i "$clip" -vf "frei0r=filter_name=fft:filter_params=$PLUGIN_PARAMS" -f null -
}
# auto on, every switch and band as the default leaves them (LowPass off).
AUTO_PARAMS="0.0694444|0.104167|0.138889|0.208333|n|n|n|y|n|y"
plugin_ffmpeg_auto_one_thread() {
    env FREI0R_PATH="$PLUGINS" FFT_FILTER_THREADS=1 ffmpeg -nostdin -threads 1 -filter_threads 1 \
        -i "$clip" -vf "frei0r=filter_name=fft:filter_params=$AUTO_PARAMS" -f null -
}
fftfilt_ffmpeg() { ffmpeg -nostdin -i "$clip" -vf "$FFTFILT" -f null -; }
fftfilt_ffmpeg_one_thread() {
    ffmpeg -nostdin -threads 1 -filter_threads 1 -i "$clip" -vf "$FFTFILT" -f null -
}
melt_with() {
    env FREI0R_PATH="$PLUGINS" melt -quiet "$clip" -filter frei0r.fft lowpass=1 \
        -consumer null real_time=-4 terminate_on_pause=1
}
melt_without() { melt -quiet "$clip" -consumer null real_time=-4 terminate_on_pause=1; }

commands=(plugin_ffmpeg fftfilt_ffmpeg plugin_ffmpeg_one_thread fftfilt_ffmpeg_one_thread
    plugin_ffmpeg_auto_one_thread melt_with melt_without)
if [ -n "${FREI0R_BENCH_ONLY_AUTO:-}" ]; then
    commands=(plugin_ffmpeg_one_thread plugin_ffmpeg_auto_one_thread)
fi
declare -A times
for _ in $(seq "$ROUNDS"); do
    for command in "${commands[@]}"; do
        times[$command]+="$(seconds_of "$command") "
    done
done
declare -A medians
for command in "${commands[@]}"; do
    # shellcheck disable=SC2086
    medians[$command]="$(median ${times[$command]})"
done

ratio() { echo "scale=2; ${medians[$1]} / ${medians[$2]}" | bc; }
fps() { echo "scale=1; $FRAMES / ${medians[$1]}" | bc; }
echo "$SIZE, $FRAMES frames, median of $ROUNDS rounds (load $(cut -d' ' -f1-3 /proc/loadavg))"
printf '%-46s %8s %7s %8s\n' command seconds fps ratio
row() { printf '%-46s %8s %7s %8s\n' "$1" "${medians[$2]}" "$(fps "$2")" "$3"; }
if [ -n "${FREI0R_BENCH_ONLY_AUTO:-}" ]; then
    row "ffmpeg -vf frei0r=fft, FFT_FILTER_THREADS=1" plugin_ffmpeg_one_thread 1
    row "ffmpeg -vf frei0r=fft auto=y, one thread" plugin_ffmpeg_auto_one_thread \
        "$(ratio plugin_ffmpeg_auto_one_thread plugin_ffmpeg_one_thread)"
    echo "(ratio: auto's wall time over the default-band LowPass's; target 1.5)"
    exit 0
fi
row "ffmpeg -vf frei0r=fft (defaults)" plugin_ffmpeg "$(ratio plugin_ffmpeg fftfilt_ffmpeg)"
row "ffmpeg -vf fftfilt (defaults)" fftfilt_ffmpeg 1
row "ffmpeg -vf frei0r=fft, FFT_FILTER_THREADS=1" plugin_ffmpeg_one_thread \
    "$(ratio plugin_ffmpeg_one_thread fftfilt_ffmpeg_one_thread)"
row "ffmpeg -vf fftfilt, one thread" fftfilt_ffmpeg_one_thread 1
row "ffmpeg -vf frei0r=fft auto=y, one thread" plugin_ffmpeg_auto_one_thread \
    "$(ratio plugin_ffmpeg_auto_one_thread plugin_ffmpeg_one_thread)"
row "melt -filter frei0r.fft real_time=-4" melt_with \
    "$(echo "scale=2; ${medians[melt_without]} / ${medians[melt_with]}" | bc)"
row "melt, no filter, real_time=-4" melt_without 1
echo "(ratios: frei0r rows are wall time over fftfilt's, the auto row over the plug-in's one-thread LowPass (target 1.5); the melt row is frames a second over melt's without the filter)"
