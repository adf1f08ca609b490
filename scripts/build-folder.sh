#!/usr/bin/env bash
# Prints the build folder the scripts use for a build kind: build/KIND with the default compiler,
# build/KIND-NAME with the one that CXX names (CXX=clang++: build/release-clang, CXX=g++-12:
# build/release-gcc-12). A build folder keeps the compiler it was first configured with.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
usage() {
    echo "usage: scripts/build-folder.sh [release|debug|asan|tsan]"
    echo "  prints build/KIND, or build/KIND-NAME when CXX names a compiler"
}
case "${1:-}" in
    -h|--help) usage; exit 0 ;;
    ""|release|debug|asan|tsan) ;;
    *) echo "scripts/build-folder.sh: unknown build kind '$1'" >&2; usage >&2; exit 2 ;;
esac
if [ $# -gt 1 ]; then
    echo "scripts/build-folder.sh: too many arguments ($#)" >&2
    usage >&2
    exit 2
fi
kind="${1:-release}"

if [ -z "${CXX:-}" ]; then
    echo "$root/build/$kind"
    exit 0
fi
name="$(basename "${CXX%% *}")"
case "$name" in
    g++*) name="gcc${name#g++}" ;;
    c++*) name="cc${name#c++}" ;;
    *)    name="${name//+/}" ;;
esac
echo "$root/build/$kind-$name"
