#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the whole test suite (GUI tests under Xvfb).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
usage() {
    echo "usage: scripts/test.sh [release|debug|asan|tsan] [ctest args…]"
    echo "  builds into build/KIND (release by default; build/KIND-NAME when CXX names a compiler, e.g."
    echo "  CC=clang CXX=clang++: build/release-clang) and runs ctest there with the arguments;"
    echo "  a warning in the project's own code fails the build"
    echo "  environment: VEQ2_JOBS=n build and test jobs (default: the cores)"
}
case "${1:-}" in
    -h|--help) usage; exit 0 ;;
    ""|release|debug|asan|tsan) ;;
    *) echo "scripts/test.sh: unknown build kind '$1'" >&2; usage >&2; exit 2 ;;
esac
kind="${1:-release}"
shift || true

bash "$root/scripts/install-deps.sh"

build="$(bash "$root/scripts/build-folder.sh" "$kind")"
bash "$root/scripts/configure.sh" "$build" "$kind" -DVEQ2_WARNINGS_AS_ERRORS=ON
export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=1
jobs="${VEQ2_JOBS:-$(nproc)}"
cmake --build "$build" --parallel "$jobs"

case "$kind" in
    asan) export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_init_order=1"
          export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
          export LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp" ;;
    tsan) export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$root/scripts/tsan.supp" ;;
esac

cd "$build"
xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure --parallel "$jobs" "$@"
