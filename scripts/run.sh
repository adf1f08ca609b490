#!/usr/bin/env bash
# Installs what is missing and builds everything in release form.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/install-deps.sh"
build="$root/build/release"
bash "$root/scripts/configure.sh" "$build" release
export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=1
cmake --build "$build" --parallel "$(nproc)"
echo "Built into $build"
