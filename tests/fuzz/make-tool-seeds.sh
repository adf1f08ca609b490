#!/usr/bin/env bash
# Makes the starting files for the tools' reader fuzz targets with sox: a few short files of each
# kind the tools read, in OUT/layout (WAV, AIFF), OUT/flac and OUT/input (all of them).
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: make-tool-seeds.sh OUT" >&2; exit 2; }
command -v sox >/dev/null || { echo "make-tool-seeds.sh: sox is not installed (scripts/install-deps.sh)" >&2; exit 1; }
out="$1"
mkdir -p "$out/layout" "$out/flac" "$out/input"
ulimit -f 10240

# A tone rising in pitch, 20 ms unless told (SECONDS_LONG=…), mono or stereo.
tone() { sox -n -r "$1" -c "$2" "${@:3}" synth "${SECONDS_LONG:-0.02}" sine 300-2000 vol 0.5; }

tone 8000 1 -b 8 -e unsigned-integer "$out/layout/u8.wav"
tone 8000 2 -b 16 "$out/layout/s16.wav"
tone 8000 1 -b 24 "$out/layout/s24.wav"
tone 8000 2 -b 32 -e floating-point "$out/layout/f32.wav"
tone 8000 1 -b 16 "$out/layout/s16.aiff"
tone 8000 2 -b 16 -e floating-point "$out/layout/f32.aifc" 2>/dev/null || tone 8000 2 -b 32 -e floating-point -t aifc "$out/layout/f32.aifc"
# A data chunk whose size its writer left unknown, as sox writes into a pipe.
tone 8000 1 -b 16 -t wav - > "$out/layout/streamed.wav"

tone 8000 1 -b 16 "$out/flac/s16.flac"
tone 8000 2 -b 24 "$out/flac/s24.flac"
# Short blocks (1152 frames at level 0): a few frames, whose headers number their samples.
SECONDS_LONG=0.4 tone 8000 1 -b 16 -C 0 "$out/flac/frames.flac"
SECONDS_LONG=0.3 tone 8000 1 -b 8 -C 0 "$out/flac/frames8.flac"
# Silence (not dithered): five frames of 11 bytes.
sox -D -n -r 8000 -c 1 -b 16 -C 0 "$out/flac/silence.flac" trim 0 0.6
# Both with the total their writer did not know (0: the low 32 of its 36 bits at bytes 22 to 25).
for name in frames silence; do
    cp "$out/flac/$name.flac" "$out/flac/$name-unknown-length.flac"
    printf '\0\0\0\0' | dd of="$out/flac/$name-unknown-length.flac" bs=1 seek=22 conv=notrunc status=none
done

tone 8000 1 -C 0 "$out/input/mono.ogg"
tone 8000 2 -C 0 "$out/input/stereo.ogg"
cp "$out"/layout/* "$out"/flac/* "$out/input/"
ls -l "$out"/*
