#!/usr/bin/env bash
# Builds and runs the benchmarks; each prints its own table of ratios against its peers and its
# goals as met or not. The tables also go, as Markdown, to BUILD/bench-results.md.
# RenderMemory renders ten minutes of 192 kHz stereo through veq2render and the VST3 in veq2host
# and checks that each stays under 100 MB resident (about a minute and 1.4 GB of scratch files).
# Usage: scripts/bench.sh [FFTBenchmark|EngineBenchmark|RenderBenchmark|RenderMemory …]
# Environment: VEQ2_BENCH_CPU=n pins the runs to one processor (taskset), which steadies the
# figures on a shared machine; VEQ2_BENCH_BUILD chooses the build folder (default build/release).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/install-deps.sh"
build="${VEQ2_BENCH_BUILD:-$root/build/release}"
bash "$root/scripts/configure.sh" "$build" release
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
names=("$@")
[ ${#names[@]} -gt 0 ] || names=(FFTBenchmark EngineBenchmark RenderBenchmark RenderMemory)
targets=()
for n in "${names[@]}"; do
    if [ "$n" = RenderMemory ]; then
        targets+=(VEQ2Processor_LV2 VEQ2Processor_VST3 veq2host veq2render)
    else
        targets+=("$n")
    fi
done
jobs=$(nproc); [ "$jobs" -le 4 ] || jobs=4
cmake --build "$build" --parallel "$jobs" --target "${targets[@]}"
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
    if [ "$n" = RenderMemory ]; then
        artefacts="$build/VEQ2Processor_artefacts/Release"
        host="$(find "$build/scripts/tools/veq2host" -name veq2host -type f -perm -u+x | head -n 1)"
        bash "$root/scripts/plugin-check.sh" memory "$artefacts/LV2/VEQ2Processor.lv2" \
            "$artefacts/VST3/VEQ2Processor.vst3" "$host" "$build/scripts/tools/veq2render/veq2render" 600 100
    else
        "${pin[@]}" "$build/bench/$n" --markdown "$results"
    fi
done
echo "Markdown tables: $results"
