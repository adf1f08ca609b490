#!/usr/bin/env bash
# Builds and runs the benchmarks; each prints its own table of ratios against its peers and its
# goals as met or not. The tables also go, as Markdown, to BUILD/bench-results.md.
# Usage: scripts/bench.sh [FFTBenchmark|EngineBenchmark|RenderBenchmark …]
# Environment: VEQ2_BENCH_CPU=n pins the runs to one processor (taskset), which steadies the
# figures on a shared machine; VEQ2_BENCH_BUILD chooses the build folder (default build/release).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/install-deps.sh"
build="${VEQ2_BENCH_BUILD:-$root/build/release}"
bash "$root/scripts/configure.sh" "$build" release
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
names=("$@")
[ ${#names[@]} -gt 0 ] || names=(FFTBenchmark EngineBenchmark RenderBenchmark)
jobs=$(nproc); [ "$jobs" -le 4 ] || jobs=4
cmake --build "$build" --parallel "$jobs" --target "${names[@]}"
export HOME="$(mktemp -d)"
pin=()
if [ -n "${VEQ2_BENCH_CPU:-}" ]; then pin=(taskset -c "$VEQ2_BENCH_CPU"); fi
results="$build/bench-results.md"
{
    echo "# Benchmarks"
    echo
    echo "$(date -u '+%Y-%m-%d %H:%M UTC'), $(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo '?'), $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//')"
} > "$results"
for n in "${names[@]}"; do
    echo "== $n"
    "${pin[@]}" "$build/bench/$n" --markdown "$results"
done
echo "Markdown tables: $results"
