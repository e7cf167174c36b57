# SPDX-License-Identifier: GPL-2.0-or-later
# Wall times of commands, for the end-to-end benches (sourced).

# Seconds a command takes, its output dropped.
seconds_of() {
    local start end
    start="$(date +%s%N)"
    "$@" >/dev/null 2>&1
    end="$(date +%s%N)"
    echo "scale=3; ($end - $start) / 1000000000" | bc
}

# The fastest and the median of the arguments.
best_and_median() {
    printf '%s\n' "$@" | sort -n | awk '{v[NR] = $1} END {printf "%.2f %.2f", v[1], v[int((NR + 1) / 2)]}'
}
