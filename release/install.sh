#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# Installs the frei0r plug-in into ~/.frei0r-1/lib/ and fftfilter with its
# module into ~/.local/lib/fft/, linked from ~/.local/bin/fftfilter.
# FREI0R_DIR, FFT_LIB_DIR and BIN_DIR choose other folders.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
frei0r_dir=${FREI0R_DIR:-$HOME/.frei0r-1/lib}
lib_dir=${FFT_LIB_DIR:-$HOME/.local/lib/fft}
bin_dir=${BIN_DIR:-$HOME/.local/bin}

mkdir -p "$frei0r_dir" "$lib_dir" "$bin_dir"
cp "$here/frei0r/fft.so" "$frei0r_dir/fft.so"
echo "frei0r plug-in: $frei0r_dir/fft.so"
cp "$here/native/fftfilter" "$here/native/fft.so" "$lib_dir/"
ln -sf "$lib_dir/fftfilter" "$bin_dir/fftfilter"
echo "fftfilter:      $bin_dir/fftfilter (with its module in $lib_dir)"

# The run-time packages, named one a line in the file beside this script.
missing=""
while read -r package; do
    [ -n "$package" ] || continue
    dpkg-query -W -f='${Status}\n' "$package" 2>/dev/null | grep -q 'install ok installed' ||
        missing="$missing $package"
done <"$here/RUNTIME-PACKAGES"
if [ -n "$missing" ]; then
    echo "missing run-time packages; install them with:"
    echo "    sudo apt-get install$missing"
fi
