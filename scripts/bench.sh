#!/usr/bin/env bash
# Builds and runs the benchmarks; each prints its own table of ratios against its peers and its
# goals as met or not. The tables also go, as Markdown, to BUILD/bench-results.md.
# RenderMemory renders ten minutes of 192 kHz stereo through veq2render and the VST3 in veq2host
# and checks that each stays under 100 MB resident (about a minute and 1.4 GB of scratch files).
# Each benchmark runs pinned to one core (taskset) with all its threads: zita-convolver's worker
# threads then share the core with the caller, as FFTW (single-threaded here) and JUCE do, which is
# the peers' cheapest configuration; unpinned, the hand-over between zita's threads on different
# cores makes it look slower than it is. Each benchmark times ours and its peers in turn, several
# times, and prints best-of figures with the spread of the runs; each peer in the configuration
# that costs least in the same run (EngineBenchmark: zita-convolver's maxpart and density, JUCE's
# modes on its own FFT and on FFTW), named beside its figures. EngineBenchmark first starts and
# stops its zita-convolver peer 500 times (--selfcheck): it stops there if the peer ever fails.
# Environment: VEQ2_BENCH_CPU=n chooses the core (default: the last one), VEQ2_BENCH_CPU=none
# runs unpinned; VEQ2_BENCH_BUILD chooses the build folder (default build/release); VEQ2_JOBS=n
# sets how many jobs the build uses (default: the cores, at most 4).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
known=(FFTBenchmark EngineBenchmark RenderBenchmark RenderMemory)
usage() {
    echo "usage: scripts/bench.sh [FFTBenchmark|EngineBenchmark|RenderBenchmark|RenderMemory …]"
    echo "  runs the named benchmarks (all four when none is named), each pinned to one core"
    echo "  environment: VEQ2_BENCH_CPU=n|none, VEQ2_BENCH_BUILD=folder, VEQ2_JOBS=n"
}
for n in "$@"; do
    case "$n" in
        -h|--help) usage; exit 0 ;;
        FFTBenchmark|EngineBenchmark|RenderBenchmark|RenderMemory) ;;
        *) echo "scripts/bench.sh: unknown benchmark '$n'" >&2; usage >&2; exit 2 ;;
    esac
done
cpu="${VEQ2_BENCH_CPU:-$(( $(nproc) - 1 ))}"
case "$cpu" in
    none|off|no|"")
        pin=()
        pinning="unpinned (VEQ2_BENCH_CPU=$cpu): zita-convolver's worker threads may run on other cores, which makes it look slower" ;;
    *[!0-9]*)
        echo "VEQ2_BENCH_CPU must be a core number or none, not '$cpu'" >&2
        exit 2 ;;
    *)
        pin=(taskset -c "$cpu")
        pinning="pinned to core $cpu (taskset -c $cpu; VEQ2_BENCH_CPU=n or none to change): every thread of a benchmark, zita-convolver's workers included, shares that core; FFTW runs single-threaded" ;;
esac
bash "$root/scripts/install-deps.sh"
build="${VEQ2_BENCH_BUILD:-$(bash "$root/scripts/build-folder.sh" release)}"
bash "$root/scripts/configure.sh" "$build" release
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
names=("$@")
[ ${#names[@]} -gt 0 ] || names=("${known[@]}")
targets=()
for n in "${names[@]}"; do
    if [ "$n" = RenderMemory ]; then
        targets+=(VEQ2Processor_LV2 VEQ2Processor_VST3 veq2host veq2render)
    else
        targets+=("$n")
    fi
done
# The build keeps off the benchmarks' core.
others=()
case "$cpu" in
    *[!0-9]*|"") ;;
    *) list=$(for ((c = 0; c < $(nproc); c++)); do [ "$c" = "$cpu" ] || printf '%s,' "$c"; done)
       [ -z "$list" ] || others=(taskset -c "${list%,}") ;;
esac
jobs=$(nproc); [ "$jobs" -le 4 ] || jobs=4
jobs="${VEQ2_JOBS:-$jobs}"
"${others[@]}" cmake --build "$build" --parallel "$jobs" --target "${targets[@]}"
# A HOME of the benchmarks' own, in TMPDIR (/tmp by default), removed when they end.
benchhome="$(mktemp -d --tmpdir veq2-bench-home-XXXXXX)"
trap 'rm -rf "$benchhome"' EXIT
export HOME="$benchhome"
echo "Benchmarks $pinning"
results="$build/bench-results.md"
{
    echo "# Benchmarks"
    echo
    echo "$(date -u '+%Y-%m-%d %H:%M UTC'), $(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo '?'), $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//')"
    echo
    echo "Benchmarks $pinning."
} > "$results"
for n in "${names[@]}"; do
    echo "== $n"
    if [ "$n" = RenderMemory ]; then
        artefacts="$build/VEQ2Processor_artefacts/Release"
        bash "$root/scripts/plugin-check.sh" memory "$artefacts/LV2/VEQ2Processor.lv2" \
            "$artefacts/VST3/VEQ2Processor.vst3" "$build/bin/veq2host" "$build/bin/veq2render" 600 100
    else
        if [ "$n" = EngineBenchmark ]; then
            # the zita-convolver peer must start and stop cleanly before it is timed
            "${pin[@]}" "$build/bench/$n" --selfcheck 500 new
        fi
        "${pin[@]}" "$build/bench/$n" --markdown "$results"
    fi
done
echo "Markdown tables: $results"
