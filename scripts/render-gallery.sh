#!/usr/bin/env bash
# Builds the GUI tests, runs the picture gallery tests under Xvfb and lists the pictures.
# Usage: scripts/render-gallery.sh [release|debug|asan|tsan]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
kind="${1:-release}"
build="$root/build/$kind"

if [ ! -f "$build/build.ninja" ]; then
    bash "$root/scripts/configure.sh" "$build" "$kind"
fi
export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=1
cmake --build "$build" --parallel 4 --target veq2_gui_tests

xvfb-run -a -s "-screen 0 1280x1024x24" \
    "$build/tests/veq2_gui_tests" --gtest_filter='Gallery*:RenderPath*' --gtest_brief=1

echo "Pictures in $build/gallery:"
ls -1 "$build/gallery"/*.png | sed 's/^/  /'
