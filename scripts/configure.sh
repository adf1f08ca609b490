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

export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=1
cmake -S "$root" -B "$build" -G Ninja "${args[@]}" "$@" >/dev/null
