#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# Installs, for the current user, the frei0r plug-in into ~/.frei0r-1/lib/,
# Kdenlive's description of it into ~/.local/share/kdenlive/effects/ and
# fftfilter into ~/.local/bin/. FREI0R_DIR, KDENLIVE_EFFECTS_DIR and BIN_DIR
# choose other folders. The files come from the folder's install layout
# (bin/, lib/frei0r-1/, share/), the one the Debian package has below /usr.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
frei0r_dir=${FREI0R_DIR:-$HOME/.frei0r-1/lib}
kdenlive_dir=${KDENLIVE_EFFECTS_DIR:-$HOME/.local/share/kdenlive/effects}
bin_dir=${BIN_DIR:-$HOME/.local/bin}

mkdir -p "$frei0r_dir" "$kdenlive_dir" "$bin_dir"
cp "$here/lib/frei0r-1/fft.so" "$frei0r_dir/fft.so"
echo "frei0r plug-in:        $frei0r_dir/fft.so"
# frei0r_fft.xml serves projects saved before the automatic mode and bands
# set by hand; fft_patterns.xml is the effect with the automatic mode on.
for description in frei0r_fft.xml fft_patterns.xml; do
    cp "$here/share/kdenlive/effects/$description" "$kdenlive_dir/$description"
    echo "Kdenlive description:  $kdenlive_dir/$description"
done
# An earlier install made this a link into ~/.local/lib/fft/; fftfilter now
# runs on its own.
rm -f "$bin_dir/fftfilter"
cp "$here/bin/fftfilter" "$bin_dir/fftfilter"
echo "fftfilter:             $bin_dir/fftfilter"
if [ -d "$HOME/.local/lib/fft" ]; then
    echo "note: $HOME/.local/lib/fft/ from an earlier install is no longer used; remove it with:"
    echo "    rm -r ~/.local/lib/fft"
fi

case ":$PATH:" in
*":$bin_dir:"*) ;;
*)
    echo "note: $bin_dir is not on PATH, so the shell does not find fftfilter yet."
    echo "      Add it for this shell and every later login with:"
    echo "    export PATH=\"$bin_dir:\$PATH\"; echo 'export PATH=\"$bin_dir:\$PATH\"' >>~/.profile"
    ;;
esac

# FFmpeg and MLT look in ~/.frei0r-1/lib before /usr/lib/frei0r-1, so this
# copy hides the one the Debian package installed.
if [ -e /usr/lib/frei0r-1/fft.so ] && [ "$frei0r_dir" = "$HOME/.frei0r-1/lib" ]; then
    echo "warning: the fft-filter package is installed too (/usr/lib/frei0r-1/fft.so)."
    echo "         FFmpeg and MLT (Kdenlive, Shotcut) now take this user's copy instead."
    echo "         Keep one: rm ~/.frei0r-1/lib/fft.so, or sudo apt remove fft-filter"
fi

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
