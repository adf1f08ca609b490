#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the benchmarks need. Idempotent and quiet
# when everything is already there.
set -euo pipefail
case "${1:-}" in
    -h|--help) echo "usage: scripts/install-deps.sh   (no arguments; uses sudo and apt-get for what is missing)"; exit 0 ;;
    "") ;;
    *) echo "scripts/install-deps.sh: takes no arguments" >&2
       echo "usage: scripts/install-deps.sh   (no arguments; uses sudo and apt-get for what is missing)" >&2
       exit 2 ;;
esac

packages=(
    build-essential cmake ninja-build pkg-config ccache git python3 patch
    juce-modules-source
    libflac-dev libvorbis-dev libogg-dev zlib1g-dev libpng-dev libjpeg-dev
    libsoxr-dev
    libfreetype-dev libfontconfig1-dev libcurl4-openssl-dev libasound2-dev
    libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxcomposite-dev libxext-dev libgl-dev
    libgtest-dev libgmock-dev googletest libbenchmark-dev
    libfftw3-dev libzita-convolver-dev
    xvfb xauth fonts-dejavu-core
    lv2-dev jalv jackd2
    sox libsox-fmt-base
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    SUDO=""
    if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
    export DEBIAN_FRONTEND=noninteractive
    $SUDO apt-get update -qq
    $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
