#!/usr/bin/env bash
# The files users really have, through veq2render and veq2host (with the built LV2 bundle): a
# file cut off before its header's length renders the frames it holds and says so once on
# stderr; a file with no frames, one in a format not read here or (for veq2host) with more than
# two channels is refused, saying why, with status 2 and nothing written. No tool replaces a folder with the
# file it writes, and veq2shot writes only a name ending in .png.
# Usage: ToolInputFilesTest.sh VEQ2HOST VEQ2RENDER VEQ2SHOT LV2_BUNDLE
set -euo pipefail
# What the test writes is a few MB a file: a runaway writer stops at 256 MB.
ulimit -f $((256 * 1024))
if [ $# -ne 4 ]; then
    echo "usage: ToolInputFilesTest.sh VEQ2HOST VEQ2RENDER VEQ2SHOT LV2_BUNDLE" >&2
    exit 2
fi
host="$(realpath "$1")"; render="$(realpath "$2")"; shot="$(realpath "$3")"; lv2="$(realpath "$4")"
work="$(mktemp -d --tmpdir veq2-tool-inputs-XXXXXX)"
trap 'rm -rf "$work"' EXIT
source "$(dirname "${BASH_SOURCE[0]}")/ToolTestSetup.sh"

# --- reading WAV files with od ------------------------------------------------------------------
# The little-endian unsigned number of BYTES bytes at OFFSET in FILE.
number() { od -An -v --endian=little -t "u$3" -j "$2" -N "$3" "$1" | tr -d ' '; }
# "OFFSET SIZE" of the body of the first top-level chunk named NAME of a RIFF file.
chunk() {
    local file="$1" name="$2" pos=12 end length
    end="$(stat -c %s "$file")"
    while [ $((pos + 8)) -le "$end" ]; do
        length="$(number "$file" $((pos + 4)) 4)"
        if [ "$(dd if="$file" bs=1 skip="$pos" count=4 status=none)" = "$name" ]; then
            echo "$((pos + 8)) $length"
            return 0
        fi
        pos=$((pos + 8 + length + (length & 1)))
    done
    return 1
}
# The frames a WAV file's data chunk holds.
frames() {
    local fmt data
    read -r fmt _ < <(chunk "$1" "fmt ")
    read -r _ data < <(chunk "$1" data)
    echo $((data / ($(number "$1" $((fmt + 2)) 2) * $(number "$1" $((fmt + 14)) 2) / 8)))
}
# SIZE bytes of FILE from OFFSET.
bytes() { dd if="$1" iflag=skip_bytes,count_bytes skip="$2" count="$3" status=none; }
# Whether a WAV file's data holds a byte that is not zero.
sounds() {
    local offset size
    read -r offset size < <(chunk "$1" data)
    [ -n "$(bytes "$1" "$offset" "$size" | tr -d '\000' | od -An -N 1)" ]
}
# Bytes written as printf escapes: a 16-bit and a 32-bit number, little- and big-endian.
le16() { printf '\\x%02x\\x%02x' $(($1 & 255)) $(($1 >> 8 & 255)); }
le32() { printf '\\x%02x\\x%02x\\x%02x\\x%02x' $(($1 & 255)) $(($1 >> 8 & 255)) $(($1 >> 16 & 255)) $(($1 >> 24 & 255)); }
be16() { printf '\\x%02x\\x%02x' $(($1 >> 8 & 255)) $(($1 & 255)); }
be32() { printf '\\x%02x\\x%02x\\x%02x\\x%02x' $(($1 >> 24 & 255)) $(($1 >> 16 & 255)) $(($1 >> 8 & 255)) $(($1 & 255)); }
# The CRC of an Ogg page (its CRC field zeroed): polynomial 0x04c11db7, MSB first, from 0.
ogg_crc() {
    local crc=0 byte i
    for byte in $(od -An -v -t u1 "$1"); do
        crc=$((crc ^ (byte << 24)))
        for i in 1 2 3 4 5 6 7 8; do
            if ((crc & 0x80000000)); then crc=$(((crc << 1 ^ 0x04c11db7) & 0xffffffff)); else crc=$((crc << 1 & 0xffffffff)); fi
        done
    done
    echo "$crc"
}

# --- the input files ----------------------------------------------------------------------------
in="$work/in"
mkdir -p "$in"
"$render" noise "$in/stereo.wav" 48000 1 2 >/dev/null
"$render" noise "$in/six.wav" 48000 1 6 >/dev/null
[ "$(frames "$in/stereo.wav")" -eq 48000 ] || { echo "the noise file does not hold 48000 frames"; exit 1; }
# A recording cut off by a full disk: the header still gives 48000 frames, 739 are there.
read -r data _ < <(chunk "$in/stereo.wav" data)
cp "$in/stereo.wav" "$in/cut.wav"
truncate -s $((data + 739 * 4)) "$in/cut.wav"
# The same as AIFF: mono, 16-bit, 48 kHz (80-bit 0x400EBB80...), 48000 frames said, 739 there.
{
    printf "FORM$(be32 $((4 + 26 + 16 + 96000)))AIFFCOMM$(be32 18)$(be16 1)$(be32 48000)$(be16 16)"
    printf '\x40\x0e\xbb\x80\x00\x00\x00\x00\x00\x00'
    printf "SSND$(be32 $((8 + 96000)))$(be32 0)$(be32 0)"
    bytes "$in/stereo.wav" "$data" $((739 * 2))
} >"$in/cut.aiff"
# A header and nothing else: 16-bit stereo, a data chunk of 0 bytes.
printf "RIFF$(le32 36)WAVEfmt $(le32 16)$(le16 1)$(le16 2)$(le32 48000)$(le32 192000)$(le16 4)$(le16 16)data$(le32 0)" \
    >"$in/header-only.wav"
printf "RIFF$(le32 4)WAVE" >"$in/bare.wav"
: >"$in/empty.wav"
# Opus in Ogg: the first page, with the identification header (stereo, 48 kHz).
{
    printf "OggS\x00\x02$(le32 0)$(le32 0)$(le32 1977)$(le32 0)$(le32 0)\x01\x13"
    printf "OpusHead\x01\x02$(le16 312)$(le32 48000)$(le16 0)\x00"
} >"$work/page"
crc="$(ogg_crc "$work/page")"
{ bytes "$work/page" 0 22; printf "$(le32 "$crc")"; bytes "$work/page" 26 100; } >"$in/song.opus"

# --- each through each tool ---------------------------------------------------------------------
cut="it holds 739 of the 48000 frames its header gives; rendering those"
# file | what veq2render says on stderr | what veq2host says | frames rendered: =N exactly,
# <N at most N and not silent, - refused with nothing written
inputs=(
    "stereo.wav|||=48000"
    "cut.wav|$in/cut.wav is cut off: $cut|$in/cut.wav is cut off: $cut|<739"
    "cut.aiff|$in/cut.aiff is cut off: $cut|$in/cut.aiff is cut off: $cut|<739"
    "header-only.wav|cannot read $in/header-only.wav: it holds no audio frames|cannot read $in/header-only.wav: it holds no audio frames|-"
    "bare.wav|cannot read $in/bare.wav: no format chunk|cannot read $in/bare.wav: no format chunk|-"
    "empty.wav|cannot read $in/empty.wav: not a WAV file (no RIFF or RF64 header with WAVE)|cannot read $in/empty.wav: not a WAV file (no RIFF or RF64 header with WAVE)|-"
    "song.opus|cannot read $in/song.opus: Ogg Opus is not read|cannot read $in/song.opus: Ogg Opus is not read|-"
    "six.wav|no layout for 6 channels: give I:O|cannot read $in/six.wav: it has 6 channels; the plug-in takes 1 or 2 (a mono or stereo track)|-"
)
for row in "${inputs[@]}"; do
    IFS='|' read -r name said_render said_host expected <<<"$row"
    for tool in veq2render veq2host; do
        out="$work/out.wav"
        rm -f "$out"
        if [ "$tool" = veq2render ]; then said="$said_render"; run "$render" render "$in/$name" "$out"
        else said="$said_host"; run "$host" render "$lv2" "$in/$name" "$out"; fi
        what="$tool render $name"
        if [ -n "$said" ] && [ "$(grep -cF "$tool: $said" "$work/err")" -ne 1 ]; then
            fail "$what: expected \"$tool: $said\" once on stderr"
        elif [ -z "$said" ] && [ -s "$work/err" ]; then
            fail "$what: expected nothing on stderr"
        elif [ "$expected" = - ]; then
            [ "$status" -eq 2 ] && [ ! -e "$out" ] || fail "$what: expected a refusal (status 2) and nothing written"
        elif [ "$status" -ne 0 ] || [ ! -f "$out" ]; then
            fail "$what: expected a render"
        elif [ "${expected:0:1}" = "=" ] && [ "$(frames "$out")" -ne "${expected:1}" ]; then
            fail "$what: $(frames "$out") frames rendered, expected ${expected:1}"
        elif [ "${expected:0:1}" = "<" ] && { [ "$(frames "$out")" -gt "${expected:1}" ] || ! sounds "$out"; }; then
            fail "$what: $(frames "$out") frames rendered, expected at most ${expected:1} and not silence"
        fi
    done
done

# --- outputs: nothing replaces what a user did not mean -----------------------------------------
printf 'a take the user keeps' >"$work/keep.wav"
keep="$(md5sum <"$work/keep.wav")"
run "$shot" "$work/keep.wav"
[ "$status" -eq 2 ] && grep -qF "veq2shot: $work/keep.wav does not end in .png" "$work/err" \
    && [ "$(md5sum <"$work/keep.wav")" = "$keep" ] || fail "veq2shot keep.wav: expected a refusal and keep.wav as it was"
# Any case of .png is a picture's name: the refusal that follows is about the display.
run env -u DISPLAY "$shot" "$work/shot.PNG"
[ "$status" -eq 2 ] && grep -q "no X display" "$work/err" || fail "veq2shot shot.PNG refused for its name"
# An empty folder or a pipe under the output's name: refused, and it is kept.
folder="$work/taken"
writers=(
    "$render render $in/stereo.wav $folder"
    "$render impulse $folder 48000 0.1"
    "$render noise $folder 48000 0.1"
    "$render demo $folder"
    "$host render $lv2 $in/stereo.wav $folder"
    "$shot $folder"
)
for kind in folder pipe; do
    for w in "${writers[@]}"; do
        read -r -a words <<<"$w"
        [ "${words[0]}" != "$shot" ] || { folder="$work/taken.png"; words[1]="$folder"; }
        rm -rf "$folder"
        if [ "$kind" = folder ]; then mkdir -p "$folder"; said="is a folder"; test=-d
        else mkfifo "$folder"; said="is not a regular file"; test=-p; fi
        # A pipe no one reads would hold a writer that opens it: the run is bounded.
        run timeout 60 "${words[@]}"
        [ "$status" -ne 0 ] && [ "$test" "$folder" ] && grep -qF "$folder $said" "$work/err" \
            || fail "$(basename "${words[0]}") ${words[*]:1} into an empty $kind: expected a refusal and the $kind kept"
        folder="$work/taken"
    done
done

echo "tool input files: $failures failures"
[ "$failures" -eq 0 ]
