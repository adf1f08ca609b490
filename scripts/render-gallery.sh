#!/usr/bin/env bash
# Builds the GUI tests and the editor's picture tool, runs the picture gallery tests and the tool
# under Xvfb and lists the pictures.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
usage() {
    echo "usage: scripts/render-gallery.sh [release|debug|asan|tsan]"
    echo "  writes the pictures into build/KIND/gallery (release by default; see scripts/build-folder.sh)"
}
case "${1:-}" in
    -h|--help) usage; exit 0 ;;
    ""|release|debug|asan|tsan) ;;
    *) echo "scripts/render-gallery.sh: unknown build kind '$1'" >&2; usage >&2; exit 2 ;;
esac
if [ $# -gt 1 ]; then
    echo "scripts/render-gallery.sh: too many arguments ($#)" >&2
    usage >&2
    exit 2
fi
kind="${1:-release}"
build="$(bash "$root/scripts/build-folder.sh" "$kind")"

if [ ! -f "$build/build.ninja" ]; then
    bash "$root/scripts/configure.sh" "$build" "$kind"
fi
export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=1
cmake --build "$build" --parallel "${VEQ2_JOBS:-4}" --target veq2_gui_tests veq2shot

xvfb-run -a -s "-screen 0 1280x1024x24" \
    "$build/tests/veq2_gui_tests" --gtest_filter='Gallery*:RenderPath*' --gtest_brief=1

# The product editor as a host shows it, at its own size and at "ScaleFactor" 1.5.
xvfb-run -a -s "-screen 0 1280x1024x24" \
    "$build/bin/veq2shot" "$build/gallery/veq2shot-editor.png"
xvfb-run -a -s "-screen 0 1280x1024x24" \
    "$build/bin/veq2shot" "$build/gallery/veq2shot-editor-scale-1.5.png" --scale 1.5
# As docs/editor.png shows it, with the gain below -10 dB.
xvfb-run -a -s "-screen 0 1280x1024x24" \
    "$build/bin/veq2shot" "$build/gallery/veq2shot-editor-gain.png" --gain -11

echo "Pictures in $build/gallery:"
ls -1 "$build/gallery"/*.png | sed 's/^/  /'
