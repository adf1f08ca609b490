#!/usr/bin/env bash
# Configures a build folder.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
usage() {
    echo "usage: scripts/configure.sh BUILD_DIR [release|debug|asan|tsan] [cmake args…]"
}
case "${1:-}" in
    -h|--help) usage; exit 0 ;;
    "") echo "scripts/configure.sh: no build folder given" >&2; usage >&2; exit 2 ;;
esac
build="$1"
kind="${2:-release}"
shift 2 || shift $#

case "$kind" in
    release) args=(-DCMAKE_BUILD_TYPE=Release) ;;
    debug)   args=(-DCMAKE_BUILD_TYPE=Debug) ;;
    asan)    args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEQ2_SANITIZE=address) ;;
    tsan)    args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEQ2_SANITIZE=thread) ;;
    *) echo "scripts/configure.sh: unknown build kind '$kind'" >&2; usage >&2; exit 2 ;;
esac

# CMake keeps the compilers a build folder was first configured with and takes no notice of CC or
# CXX naming others later: that is refused here rather than built with the folder's compiler.
if [ -f "$build/CMakeCache.txt" ]; then
    for pair in C:CC CXX:CXX; do
        language="${pair%%:*}"
        variable="${pair#*:}"
        wanted="${!variable:-}"
        [ -n "$wanted" ] || continue
        wanted_path="$(command -v "${wanted%% *}" || true)"
        [ -n "$wanted_path" ] || continue
        cached="$(sed -n "s/^CMAKE_${language}_COMPILER:[A-Z]*=//p" "$build/CMakeCache.txt")"
        [ -n "$cached" ] || continue
        if [ "$(readlink -f "$wanted_path")" != "$(readlink -f "$cached")" ]; then
            echo "scripts/configure.sh: $build was configured with $cached, not $wanted; give each compiler a build folder of its own (scripts/test.sh and scripts/run.sh do: build/KIND-NAME) or remove this one" >&2
            exit 2
        fi
    done
fi

export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=1
# Warnings fail the build with the compilers the project is checked with, unless the arguments say
# otherwise (scripts/test.sh: always).
cmake -S "$root" -B "$build" -G Ninja "${args[@]}" -DVEQ2_WARNINGS_AS_ERRORS=AUTO "$@" >/dev/null
