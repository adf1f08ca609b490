#!/usr/bin/env bash
# Builds and runs the benchmarks; each prints its own table of ratios against its peers.
# Usage: scripts/bench.sh [FFTBenchmark|EngineBenchmark|RenderBenchmark …]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/install-deps.sh"
build="$root/build/release"
bash "$root/scripts/configure.sh" "$build" release
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
names=("$@")
[ ${#names[@]} -gt 0 ] || names=(FFTBenchmark EngineBenchmark RenderBenchmark)
cmake --build "$build" --parallel "$(nproc)" --target "${names[@]}"
export HOME="$(mktemp -d)"
for n in "${names[@]}"; do
    echo "== $n"
    "$build/bench/$n"
done
