#!/usr/bin/env bash
# Installs what is missing, builds the plug-in, installs it into ~/.lv2 and ~/.vst3, then renders
# an audio file through the installed LV2 plug-in in a host and prints where the result is.
# Usage: scripts/run.sh [INPUT.wav|.flac|.aiff|.ogg] [OUTPUT.wav]   (VEQ2_JOBS=n: build jobs, default the cores)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/install-deps.sh"

build="$root/build/release"
bash "$root/scripts/configure.sh" "$build" release
export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=1
cmake --build "$build" --parallel "${VEQ2_JOBS:-$(nproc)}" --target VEQ2Processor_LV2 VEQ2Processor_VST3 VEQ2Processor_Standalone veq2host veq2render

artefacts="$build/VEQ2Processor_artefacts/Release"
mkdir -p "$HOME/.lv2" "$HOME/.vst3"
rm -rf "$HOME/.lv2/VEQ2Processor.lv2" "$HOME/.vst3/VEQ2Processor.vst3"
cp -r "$artefacts/LV2/VEQ2Processor.lv2" "$HOME/.lv2/"
cp -r "$artefacts/VST3/VEQ2Processor.vst3" "$HOME/.vst3/"
echo "Installed $HOME/.lv2/VEQ2Processor.lv2 and $HOME/.vst3/VEQ2Processor.vst3"
echo "Standalone application: $artefacts/Standalone/VEQ2Processor"

host="$(find "$build/scripts/tools/veq2host" -name veq2host -type f -perm -u+x | head -n 1)"
render="$build/scripts/tools/veq2render/veq2render"

input="${1:-}"
if [ -z "$input" ]; then
    input="$build/demo.wav"
    "$render" demo "$input"
fi
input="$(cd "$(dirname "$input")" && pwd)/$(basename "$input")"
output="${2:-$(dirname "$input")/$(basename "${input%.*}")-VEQ2.wav}"

# The LV2 hosting's "Reloading plugin" lines are dropped; the host's exit status counts.
status=0
"$host" render "$HOME/.lv2/VEQ2Processor.lv2" "$input" "$output" 512 2>&1 | { grep -av "Reloading plugin" || [ $? -eq 1 ]; } || status=$?
[ "$status" -eq 0 ] && [ -s "$output" ] || { echo "rendering failed (host exit status $status)" >&2; exit 1; }
echo "Result: $output"
