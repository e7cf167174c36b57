# SPDX-License-Identifier: GPL-2.0-or-later
# Shared by the scripts: where the project is, and installing what is missing.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
JOBS="${JOBS:-$(nproc 2>/dev/null || echo 2)}"
# For the build and test steps that presets run (cmake --workflow takes no -j).
export CMAKE_BUILD_PARALLEL_LEVEL="$JOBS" CTEST_PARALLEL_LEVEL="$JOBS"

# wine's settings for the project's Windows programs (cmake/wine-environment,
# which the CMake build reads too); under_wine PREFIX COMMAND... runs a
# command with them and a prefix of its own.
mapfile -t WINE_ENVIRONMENT < <(grep '^[A-Z]' "$ROOT/cmake/wine-environment")
under_wine() {
    local prefix="$1"
    shift
    env WINEPREFIX="$prefix" "${WINE_ENVIRONMENT[@]}" "$@"
}

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# How long the installs wait for another apt (an unattended upgrade, a
# second script) to finish with its locks, in seconds.
APT_LOCK_TIMEOUT="${APT_LOCK_TIMEOUT:-600}"

# apt-get as root and without questions, waiting for another apt's lock.
apt_get() {
    as_root env DEBIAN_FRONTEND=noninteractive \
        apt-get -o "DPkg::Lock::Timeout=$APT_LOCK_TIMEOUT" "$@"
}

# apt-get update refreshes the package lists, retried while another apt
# holds their lock: unlike apt-get install it does not wait for a lock.
apt_update() {
    local deadline=$((SECONDS + APT_LOCK_TIMEOUT)) output said=""
    while ! output=$(apt_get -qq update 2>&1); do
        if ! grep -q 'Could not get lock' <<<"$output" || ((SECONDS >= deadline)); then
            printf '%s\n' "$output" >&2
            return 1
        fi
        [ -n "$said" ] || echo "waiting up to ${APT_LOCK_TIMEOUT} s for another apt to finish" >&2
        said=1
        sleep 5
    done
}

# Installs the Debian packages of the arguments that are not installed yet,
# saying which on stderr (callers may silence stdout). An argument may name
# an architecture (wine32:i386).
ensure_packages() {
    local missing=() package
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
            missing+=("$package")
    done
    [ "${#missing[@]}" -eq 0 ] && return 0
    echo "installing Debian packages: ${missing[*]}" >&2
    if printf '%s\n' "${missing[@]}" | grep -q ':i386$' &&
        ! dpkg --print-foreign-architectures | grep -qx i386; then
        as_root dpkg --add-architecture i386
    fi
    apt_update && apt_get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null || {
        echo "could not install: ${missing[*]}" >&2
        return 1
    }
}

# What the native module, its tests and the demo need; fftfilter reads and
# writes pictures through OpenCV and videos through FFmpeg's libraries (the
# ffmpeg program also makes the test and demo videos), draws its spectrum
# picture with OpenCV's imgproc and writes JSON with nlohmann's header;
# libjpeg checks JPEGs for damage, zlib packs PNG chunks and TIFF pages.
NATIVE_PACKAGES=(g++ cmake make pkg-config dpkg-dev libfftw3-dev libgtest-dev libgmock-dev googletest python3-numpy
    libcli11-dev libopencv-imgcodecs-dev libopencv-imgproc-dev nlohmann-json3-dev ffmpeg libjpeg-dev zlib1g-dev
    libavformat-dev libavcodec-dev libswscale-dev libswresample-dev libavutil-dev)

# What the frei0r plug-in needs to build (frei0r.h, FFTW's threads library
# comes with libfftw3-dev), and the real hosts its tests run it in.
FREI0R_PACKAGES=(frei0r-plugins-dev)
FREI0R_HOST_PACKAGES=(ffmpeg melt gstreamer1.0-tools gstreamer1.0-plugins-base
    gstreamer1.0-plugins-good gstreamer1.0-plugins-bad)

# What scripts/test-editors adds: the editors, a display and a screenshot
# tool for them, lintian for the package and man for its manual page, and a
# Japanese font so that the editors show the host's setting names.
EDITOR_TEST_PACKAGES=(kdenlive shotcut xvfb xdotool imagemagick dbus-daemon lintian man-db
    fonts-ipafont-gothic)

# What the sanitizer build, the fuzzer and the leak check add: clang with its
# sanitizer and libFuzzer runtimes, and valgrind.
RELIABILITY_PACKAGES=(clang libclang-rt-14-dev valgrind)

# The formatter the C and C++ files are kept in (scripts/format); one
# version, since another may lay the same code out differently.
FORMAT_PACKAGES=(clang-format-14 git)

# What the native benchmarks need besides.
BENCH_PACKAGES=(libbenchmark-dev)

# Builds build/native with its own FFTW (once; cached in build/fftw-native).
# Extra arguments go to the configure step (cache settings).
build_native() {
    ensure_packages "${NATIVE_PACKAGES[@]}" "${FREI0R_PACKAGES[@]}"
    "$ROOT/scripts/build-fftw" native "$ROOT/build/fftw-native"
    (cd "$ROOT" && cmake --preset default "$@" >/dev/null && cmake --build --preset default)
}

# What dpkg-buildpackage needs for the Debian package besides the native
# build's packages (debian/control's Build-Depends).
DEBIAN_PACKAGING_PACKAGES=(debhelper dpkg-dev)

# What the 32-bit Windows DLL and its tests under wine need.
WIN32_PACKAGES=(g++-mingw-w64-i686 wine wine32:i386 cmake make dpkg-dev googletest)
WIN32_DLL="$ROOT/build/win32/fft.dll"

# Builds build/win32/fft.dll, FFTW for it (once; cached in build/fftw-win32),
# the Windows tests and the wine prefix they run in.
build_win32() {
    ensure_packages "${WIN32_PACKAGES[@]}"
    "$ROOT/scripts/build-fftw" win32 "$ROOT/build/fftw-win32"
    (cd "$ROOT" && cmake --preset win32 "$@" >/dev/null && cmake --build --preset win32)
}

# Empties folder $1 for a script's work, creating it if need be. A folder
# that is not empty must carry the mark an earlier run of such a script left
# in it, so that a mistyped path never wipes anything else.
fresh_work_folder() {
    local folder="$1" mark=".fft-work-folder"
    if [ -d "$folder" ] && [ -n "$(ls -A "$folder")" ] && [ ! -f "$folder/$mark" ]; then
        echo "refusing to empty $folder: it is not a work folder of these scripts" >&2
        return 1
    fi
    rm -rf "$folder"
    mkdir -p "$folder"
    touch "$folder/$mark"
}
