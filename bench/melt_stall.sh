#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Short melt renders with the plug-in, one after another, beside CPU load
# on the same cores, watching for a render that stalls: any run over ten
# times the median of the first runs gets every thread's stack dumped with
# gdb (stall-N.txt) and is then left to finish. The wall times go to
# times.txt; the last line gives runs, median, max and stalls.
#
#   bench/melt_stall.sh FREI0R_DIR [RUNS] [FOLDER]
#
# FREI0R_DIR holds fft.so (build/native/frei0r); RUNS defaults to 500;
# FOLDER to build/melt-stall. The renders and the load share CORES
# (default 0-3), and melt runs four workers on them (real_time=-4).
# FACTOR=0.8 (instead of 10) makes the watchdog fire on ordinary runs, to
# see that it does.
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/common.sh"
ensure_packages melt gdb ffmpeg bc

PLUGINS=$(cd "$1" && pwd)
RUNS="${2:-500}"
FOLDER="${3:-$ROOT/build/melt-stall}"
CORES="${CORES:-0-3}"
FACTOR="${FACTOR:-10}"
WARMUP=20
fresh_work_folder "$FOLDER"

clip="$FOLDER/clip.mp4"
ffmpeg -v error -nostdin -f lavfi -i testsrc2=size=1280x720:rate=25 -frames:v 25 \
    -c:v libx264 -preset veryfast "$clip"

# Busy loops on the same cores, one a core of the set.
load=()
stop_load() {
    local pid
    for pid in "${load[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
}
trap stop_load EXIT
for _ in $(seq "$(taskset -c "$CORES" nproc)"); do
    taskset -c "$CORES" bash -c 'while :; do :; done' &
    load+=($!)
done

now() { date +%s.%N; }
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

: >"$FOLDER/times.txt"
limit=""
stalls=0
for run in $(seq "$RUNS"); do
    start=$(now)
    taskset -c "$CORES" env FREI0R_PATH="$PLUGINS" melt -quiet "$clip" \
        -filter frei0r.fft lowpass=1 -consumer null real_time=-4 terminate_on_pause=1 \
        >>"$FOLDER/melt.log" 2>&1 &
    pid=$!
    dumped=""
    while kill -0 "$pid" 2>/dev/null; do
        if [ -n "$limit" ] && [ -z "$dumped" ] &&
            [ "$(echo "$(now) - $start > $limit" | bc -l)" = 1 ]; then
            gdb -batch -p "$pid" -ex 'thread apply all bt' >"$FOLDER/stall-$run.txt" 2>&1 || true
            dumped=yes
            stalls=$((stalls + 1))
            echo "run $run: over $limit s; stacks in stall-$run.txt" >&2
        fi
        sleep 0.05
    done
    wait "$pid" || echo "run $run: melt failed (see melt.log)" >&2
    echo "$(now) - $start" | bc -l >>"$FOLDER/times.txt"
    if [ "$run" = "$WARMUP" ]; then
        limit=$(echo "$FACTOR * $(median <"$FOLDER/times.txt")" | bc -l)
    fi
done
printf 'runs %d  median %.3f s  max %.3f s  over %s times the median: %d\n' "$RUNS" \
    "$(median <"$FOLDER/times.txt")" "$(sort -g "$FOLDER/times.txt" | tail -n 1)" "$FACTOR" "$stalls"
