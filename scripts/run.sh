#!/usr/bin/env bash
# Installs what is missing, builds the plug-in, installs it into ~/.lv2 and ~/.vst3, then renders
# an audio file through the installed LV2 plug-in in a host and prints where the result is.
# The arguments are checked before anything is installed or built.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

usage() {
    echo "usage: scripts/run.sh [INPUT [OUTPUT.wav]]"
    echo "  INPUT: a .wav, .bwf, .aif, .aiff, .flac or .ogg file holding audio of that kind (default: a demo signal written into build/release)"
    echo "  OUTPUT: where the render goes, a WAV file whose name ends in .wav (default: beside INPUT, S.wav -> S-VEQ2.wav, S.E -> S-VEQ2.E.wav)"
    echo "  environment: VEQ2_JOBS=n build jobs (default: the cores)"
}

# Says what is wrong in one line and leaves with status 2.
refuse() {
    echo "scripts/run.sh: $*" >&2
    exit 2
}

# Says what is wrong when a file does not start as audio of the kind its ending names, nothing when
# it does: RIFF or RF64 then WAVE for .wav and .bwf (the host reads no big-endian RIFX), FORM then
# AIFF or AIFC for .aif and .aiff, fLaC (after an ID3 tag, if any) for .flac, OggS for .ogg. The
# first bytes are enough, and nothing needs the build.
audio_header_problem() {
    local head
    head="$(od -An -tx1 -N12 -v -- "$1" | tr -d ' \n')"
    case "$1" in
        *.[wW][aA][vV]|*.[bB][wW][fF])
            case "$head" in
                52494646????????57415645|52463634????????57415645) return 0 ;;   # RIFF….WAVE, RF64….WAVE
                52494658????????57415645) echo "a big-endian (RIFX) WAV file, which the host does not read"; return 0 ;;
            esac
            echo "not a WAV file (no RIFF or RF64 header with WAVE)" ;;
        *.[aA][iI][fF]|*.[aA][iI][fF][fF])
            case "$head" in
                464f524d????????41494646|464f524d????????41494643) return 0 ;;   # FORM….AIFF, FORM….AIFC
            esac
            echo "not an AIFF file (no FORM header with AIFF or AIFC)" ;;
        *.[fF][lL][aA][cC])
            case "$head" in
                664c6143*) return 0 ;;   # fLaC
                494433*)
                    # An ID3v2 tag first: ten bytes, then its size in four bytes of seven bits each.
                    local size
                    size=$(od -An -tu1 -j6 -N4 -v -- "$1" | awk '{ print (($1 * 128 + $2) * 128 + $3) * 128 + $4 }')
                    [ -n "$size" ] && [ "$(od -An -tx1 -j$((10 + size)) -N4 -v -- "$1" 2>/dev/null | tr -d ' \n')" = 664c6143 ] && return 0 ;;
            esac
            echo "not a FLAC file (no fLaC header)" ;;
        *.[oO][gG][gG])
            case "$head" in
                4f676753*) return 0 ;;   # OggS
            esac
            echo "not an Ogg file (no OggS header)" ;;
    esac
}

# The render's name beside its input: S.wav (in any case) gives S-VEQ2.wav with the input's own
# ending; any other S.E gives S-VEQ2.E.wav. The input's ending stays in the name, so two inputs
# never share a render.
default_output() {
    local folder name stem ending
    folder="$(dirname "$1")"
    name="$(basename "$1")"
    stem="${name%.*}"
    ending="${name##*.}"
    case "$ending" in
        [wW][aA][vV]) echo "$folder/$stem-VEQ2.$ending" ;;
        *)            echo "$folder/$stem-VEQ2.$ending.wav" ;;
    esac
}

case "${1:-}" in
    -h|--help) usage; exit 0 ;;
    -*) echo "scripts/run.sh: unknown option '$1'" >&2; usage >&2; exit 2 ;;
esac
if [ $# -gt 2 ]; then
    echo "scripts/run.sh: too many arguments ($#)" >&2
    usage >&2
    exit 2
fi

build="$(bash "$root/scripts/build-folder.sh" release)"
input="${1:-}"
output="${2:-}"
if [ -n "$input" ]; then
    # The host reads these formats, and only by their ending.
    case "$input" in
        *.[wW][aA][vV]|*.[bB][wW][fF]|*.[aA][iI][fF]|*.[aA][iI][fF][fF]|*.[fF][lL][aA][cC]|*.[oO][gG][gG]) ;;
        *) refuse "cannot read $input: not a .wav, .bwf, .aif, .aiff, .flac or .ogg file" ;;
    esac
    [ -e "$input" ] || refuse "cannot read $input: no such file"
    [ -f "$input" ] || refuse "cannot read $input: not a regular file"
    [ -r "$input" ] || refuse "cannot read $input: permission denied"
    problem="$(audio_header_problem "$input")"
    [ -z "$problem" ] || refuse "cannot read $input: $problem"
    input="$(cd "$(dirname "$input")" && pwd)/$(basename "$input")"
    [ -n "$output" ] || output="$(default_output "$input")"
elif [ -z "$output" ]; then
    output="$build/demo-VEQ2.wav"
fi
if [ -n "${2:-}" ]; then
    case "$output" in
        *.[wW][aA][vV]) ;;
        *) refuse "cannot write $output: the render is a WAV file, give it a name ending in .wav" ;;
    esac
    folder="$(dirname "$output")"
    [ -d "$folder" ] || refuse "cannot write $output: no folder $folder"
    output="$(cd "$folder" && pwd)/$(basename "$output")"
fi
if [ -e "$output" ]; then
    if [ -n "$input" ] && [ "$output" -ef "$input" ]; then
        refuse "cannot write $output: it is the input"
    fi
    [ -f "$output" ] || refuse "cannot write $output: not a regular file"
    [ -w "$output" ] || refuse "cannot write $output: permission denied"
fi
# The demo's folder is made by the build.
folder="$(dirname "$output")"
if [ -d "$folder" ] || [ "$folder" != "$build" ]; then
    [ -w "$folder" ] && [ -x "$folder" ] || refuse "cannot write $output: the folder $folder is not writable"
fi
echo "Input: ${input:-a demo signal, $build/demo.wav}"
echo "Output: $output"

bash "$root/scripts/install-deps.sh"

bash "$root/scripts/configure.sh" "$build" release
export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=1
cmake --build "$build" --parallel "${VEQ2_JOBS:-$(nproc)}" \
    --target VEQ2Processor_LV2 VEQ2Processor_VST3 VEQ2Processor_Standalone veq2host veq2render veq2shot

artefacts="$build/VEQ2Processor_artefacts/Release"
mkdir -p "$HOME/.lv2" "$HOME/.vst3"
rm -rf "$HOME/.lv2/VEQ2Processor.lv2" "$HOME/.vst3/VEQ2Processor.vst3"
cp -r "$artefacts/LV2/VEQ2Processor.lv2" "$HOME/.lv2/"
cp -r "$artefacts/VST3/VEQ2Processor.vst3" "$HOME/.vst3/"
echo "Installed $HOME/.lv2/VEQ2Processor.lv2 and $HOME/.vst3/VEQ2Processor.vst3"
echo "Standalone application: $artefacts/Standalone/VEQ2Processor"
echo "Tools (veq2host, veq2render, veq2shot): $build/bin"

host="$build/bin/veq2host"
render="$build/bin/veq2render"

if [ -z "$input" ]; then
    input="$build/demo.wav"
    "$render" demo "$input"
fi

# The LV2 hosting's "Reloading plugin" lines are dropped; the host's exit status counts.
status=0
"$host" render "$HOME/.lv2/VEQ2Processor.lv2" "$input" "$output" 512 2>&1 | { grep -av "Reloading plugin" || [ $? -eq 1 ]; } || status=$?
[ "$status" -eq 0 ] && [ -s "$output" ] || { echo "rendering failed (host exit status $status)" >&2; exit 1; }
echo "Result: $output"
