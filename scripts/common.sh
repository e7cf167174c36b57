# Shared by the scripts: where the project is, and installing what is missing.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
JOBS="$(nproc 2>/dev/null || echo 2)"

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# Installs the Debian packages of the arguments that are not installed yet.
# An argument may name an architecture (wine32:i386).
ensure_packages() {
    local missing=() package
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
            missing+=("$package")
    done
    [ "${#missing[@]}" -eq 0 ] && return 0
    echo "installing: ${missing[*]}"
    if printf '%s\n' "${missing[@]}" | grep -q ':i386$' &&
        ! dpkg --print-foreign-architectures | grep -qx i386; then
        as_root dpkg --add-architecture i386
    fi
    as_root apt-get update -qq
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
        "${missing[@]}" >/dev/null
}

# What the native module, its tests and the demo need.
NATIVE_PACKAGES=(g++ cmake make pkg-config libfftw3-dev libgtest-dev googletest)

# What the native benchmarks need besides.
BENCH_PACKAGES=(libbenchmark-dev)

build_native() {
    ensure_packages "${NATIVE_PACKAGES[@]}"
    cmake --preset default -S "$ROOT" >/dev/null
    cmake --build "$ROOT/build/native" -j "$JOBS"
}
