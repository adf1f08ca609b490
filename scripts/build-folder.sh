#!/usr/bin/env bash
# Prints the build folder the scripts use for a build kind: build/KIND with the default compiler,
# the one c++ resolves to, whether CXX is unset or names it (on Debian 12, CXX=g++ or g++-12:
# build/release); build/KIND-NAME with another one that CXX names (CXX=clang++:
# build/release-clang, CXX=clang++-14: build/release-clang-14). A build folder keeps the compiler
# it was first configured with.
set -euo pipefail
root="$(cd -- "$(dirname -- "$0")/.." && pwd)"
usage() {
    echo "usage: scripts/build-folder.sh [release|debug|asan|tsan]"
    echo "  prints build/KIND, or build/KIND-NAME when CXX names a compiler other than the default (c++)"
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

# The file a compiler's name resolves to through PATH and links, nothing when it is not found.
compiler_file() {
    local found
    found="$(command -v -- "$1" 2>/dev/null)" || return 0
    readlink -f -- "$found"
}

if [ -z "${CXX:-}" ]; then
    echo "$root/build/$kind"
    exit 0
fi
# Flags in CXX go into the folder's configuration, so a CXX with flags keeps a folder of its own.
wanted="$(compiler_file "$CXX")"
if [ "$CXX" = "${CXX%% *}" ] && [ -n "$wanted" ] && [ "$wanted" = "$(compiler_file c++)" ]; then
    echo "$root/build/$kind"
    exit 0
fi
name="$(basename -- "${CXX%% *}")"
case "$name" in
    g++*) name="gcc${name#g++}" ;;
    c++*) name="cc${name#c++}" ;;
    *)    name="${name//+/}" ;;
esac
echo "$root/build/$kind-$name"
