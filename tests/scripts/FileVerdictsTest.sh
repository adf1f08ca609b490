#!/usr/bin/env bash
# One verdict on every file from the three readers of an input: run.sh's check before the build,
# veq2render render and veq2host render (with the built LV2 bundle). Each file of the table is
# either rendered, with a number of frames, or refused by all three with the same reason; a note
# that a file is cut off or has damaged frames is said once, where the table says so, and
# nowhere else. run.sh runs from a copy of scripts/ whose install and configure steps only leave
# a mark and stop with status 3: an accepted file reaches them after its "Input:" line.
# With VEQ2_TEST_CASES=as-another-user, only the cases that need a user whom file modes bind
# run (as nobody when root): unreadable inputs, and outputs that are links into a folder that user
# may not write; where they cannot run, the test says "skipped" and leaves with status 77. Without
# it, every other case runs.
# Usage: FileVerdictsTest.sh SOURCE_DIR VEQ2HOST VEQ2RENDER LV2_BUNDLE
set -euo pipefail
# What the test writes is a few MB a file: a runaway writer stops at 512 MB.
ulimit -f $((512 * 1024))
cases="${VEQ2_TEST_CASES:-plain}"
if [ $# -ne 4 ] || [ ! -f "$1/scripts/run.sh" ] || [[ "$cases" != @(plain|as-another-user) ]]; then
    echo "usage: [VEQ2_TEST_CASES=as-another-user] FileVerdictsTest.sh SOURCE_DIR VEQ2HOST VEQ2RENDER LV2_BUNDLE" >&2
    exit 2
fi
# File modes do not bind root: as root, those cases run as nobody.
as_user=()
if [ "$cases" = as-another-user ] && [ "$(id -u)" -eq 0 ]; then
    as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
    if ! "${as_user[@]}" true 2>/dev/null; then
        echo "skipped: root here, and setpriv cannot run the cases as nobody"
        exit 77
    fi
fi
source_dir="$(cd "$1" && pwd)"
host="$(realpath "$2")"; render="$(realpath "$3")"; lv2="$(realpath "$4")"
work="$(mktemp -d --tmpdir veq2-file-verdicts-XXXXXX)"
trap 'rm -rf "$work"' EXIT
export HOME="$work/home"
mkdir -p "$HOME" "$work/tree/scripts"
cp "$source_dir"/scripts/*.sh "$work/tree/scripts/"
for step in install-deps configure; do
    printf '#!/usr/bin/env bash\ntouch "%s/reached"\nexit 3\n' "$work" >"$work/tree/scripts/$step.sh"
done
# A leak checker's list of the suppressions it used is no word of the tools.
export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}print_suppressions=0"

failures=0
fail() {
    echo "FAILED: $* (status $status)"
    { grep -v "Reloading plugin" "$work/err" || true; } | sed -n "1,5s/^/  /p"
    failures=$((failures + 1))
}
run() {
    status=0
    "$@" >"$work/log" 2>"$work/err" </dev/null || status=$?
}

# --- the files ----------------------------------------------------------------------------------
le16() { printf '\\x%02x\\x%02x' $(($1 & 255)) $(($1 >> 8 & 255)); }
be16() { printf '\\x%02x\\x%02x' $(($1 >> 8 & 255)) $(($1 & 255)); }
be32() { printf '\\x%02x\\x%02x\\x%02x\\x%02x' $(($1 >> 24 & 255)) $(($1 >> 16 & 255)) $(($1 >> 8 & 255)) $(($1 & 255)); }
le32() { printf '\\x%02x\\x%02x\\x%02x\\x%02x' $(($1 & 255)) $(($1 >> 8 & 255)) $(($1 >> 16 & 255)) $(($1 >> 24 & 255)); }
# SIZE bytes of FILE from OFFSET; BYTES (printf escapes) written over FILE at OFFSET.
bytes() { dd if="$1" iflag=skip_bytes,count_bytes skip="$2" count="$3" status=none; }
patch() { printf '%b' "$3" | dd of="$1" bs=1 seek="$2" conv=notrunc status=none; }
# A 16-bit stereo PCM format chunk at 48 kHz.
format="fmt $(le32 16)$(le16 1)$(le16 2)$(le32 48000)$(le32 192000)$(le16 4)$(le16 16)"
# The byte after a FLAC file's metadata blocks: its first frame.
flac_frames_start() {
    local offset=4 header
    for ((step = 0; step < 64; step++)); do
        header="$(od -An -tu1 -j "$offset" -N 1 "$1" | tr -d ' ')"
        offset=$((offset + 4 + $(od -An -tu4 --endian=big -j "$offset" -N 4 "$1" | tr -d ' ') % 16777216))
        [ "$header" -lt 128 ] || break
    done
    echo "$offset"
}
# The bytes of an Ogg file before its first page with a granule position other than 0: the
# headers alone.
ogg_headers_end() {
    local offset=0 segments body
    for ((step = 0; step < 64; step++)); do
        [ "$(od -An -tu8 -j $((offset + 6)) -N 8 "$1" | tr -d ' ')" = 0 ] || break
        segments="$(od -An -tu1 -j $((offset + 26)) -N 1 "$1" | tr -d ' ')"
        body="$(od -An -tu1 -v -j $((offset + 27)) -N "$segments" "$1" | awk '{ for (i = 1; i <= NF; i++) s += $i } END { print s + 0 }')"
        offset=$((offset + 27 + segments + body))
    done
    echo "$offset"
}
# 64 bytes changed in the middle of a file.
damage() { patch "$1" $(($(stat -c %s "$1") / 2)) "$(printf 'x%.0s' $(seq 64))"; }
# The unsigned big-endian number of COUNT bytes of FILE at OFFSET.
be_at() { echo $((16#$(od -An -tx1 -v -j "$2" -N "$3" "$1" | tr -d ' \n'))); }
# The first page of an Ogg stream whose one packet is given in printf escapes, with its CRC
# (polynomial 0x04c11db7, most significant bit first, from 0, over the page with the field 0).
ogg_first_page() {
    local page crc=0 byte i
    page="OggS\x00\x02$(le32 0)$(le32 0)$(le32 7)$(le32 0)$(le32 0)\x01$(printf '\\x%02x' "$(printf '%b' "$1" | wc -c)")$1"
    for byte in $(printf '%b' "$page" | od -An -v -tu1); do
        crc=$((crc ^ byte << 24))
        for i in 1 2 3 4 5 6 7 8; do crc=$((crc & 0x80000000 ? (crc << 1 ^ 0x04c11db7) & 0xffffffff : crc << 1 & 0xffffffff)); done
    done
    printf '%b' "${page:0:76}$(le32 "$crc")${page:92}"
}

in="$work/in"
mkdir -p "$in"
tone() { sox -V1 -n -r 48000 "$@" synth "$seconds" sine 440 gain -3; }
seconds=1
tone -c 2 -b 16 "$in/stereo.wav"
tone -c 2 -e floating-point -b 64 "$in/float64.wav"
tone -c 6 -b 16 "$in/six.wav"
# AIFC files, named as the host reads them.
tone -c 2 -e floating-point -b 32 "$in/float32.aifc"
tone -c 2 -e floating-point -b 64 "$in/float64.aifc"
for f in float32 float64; do cp "$in/$f.aifc" "$in/$f.aif"; done
# sox writes u-law into AIFC as 8-bit PCM: its compression named ulaw by hand.
tone -c 1 -b 8 -t aifc "$in/ulaw.aif"
patch "$in/ulaw.aif" "$(grep -abo NONE "$in/ulaw.aif" | head -n 1 | cut -d: -f1)" ulaw
tone -c 2 -b 16 -t wav - | cat >"$in/piped.wav"
for channels in 1 2; do
    tone -c "$channels" -b 16 "$in/real$channels.flac"
    tone -c "$channels" "$in/real$channels.ogg"
done
seconds=10
tone -c 2 -b 16 "$in/damaged.flac"
tone -c 2 "$in/holed.ogg"
cp "$in/damaged.flac" "$in/cut.flac"
truncate -s $(($(stat -c %s "$in/cut.flac") / 2)) "$in/cut.flac"
cp "$in/damaged.flac" "$in/first-frame-cut.flac"
truncate -s $(($(flac_frames_start "$in/first-frame-cut.flac") + 300)) "$in/first-frame-cut.flac"
cp "$in/damaged.flac" "$in/whole.flac"
damage "$in/damaged.flac"
damage "$in/holed.ogg"
head -c "$(ogg_headers_end "$in/real2.ogg")" "$in/real2.ogg" >"$in/headers-only.ogg"
# 100 bytes of a 3 s file damaged inside its first audio page, and over that page's end into the
# next page's header.
seconds=3
tone -c 2 "$in/first-page.ogg"
first="$(ogg_headers_end "$in/first-page.ogg")"
segments="$(od -An -tu1 -j $((first + 26)) -N 1 "$in/first-page.ogg" | tr -d ' ')"
second=$((first + 27 + segments + $(od -An -tu1 -v -j $((first + 27)) -N "$segments" "$in/first-page.ogg" | awk '{ for (i = 1; i <= NF; i++) s += $i } END { print s + 0 }')))
cp "$in/first-page.ogg" "$in/first-page-end.ogg"
hundred="$(printf 'U%.0s' $(seq 100))"
patch "$in/first-page.ogg" $((first + 900)) "$hundred"
patch "$in/first-page-end.ogg" $((second - 60)) "$hundred"

samples="$in/samples"
bytes "$in/stereo.wav" 44 192000 >"$samples"
[ "$(bytes "$in/stereo.wav" 36 4)" = data ] || { echo "sox's WAV has its data elsewhere"; exit 1; }
{ printf '%b' "RIFF$(le32 $((4 + 8 + 192000 + 24)))WAVEdata$(le32 192000)"; cat "$samples"; printf '%b' "$format"; } \
    >"$in/data-first.wav"
cp "$in/stereo.wav" "$in/streamed.wav"
patch "$in/streamed.wav" 4 '\xff\xff\xff\xff'
patch "$in/streamed.wav" 40 '\xff\xff\xff\xff'
# As broadcast recorders write them: bext, iXML, JUNK and LIST before the data.
{
    printf '%b' "RIFF$(le32 $((4 + 24 + 8 + 602 + 8 + 40 + 8 + 28 + 8 + 26 + 8 + 192000)))WAVE$format"
    printf '%b' "bext$(le32 602)"; head -c 602 /dev/zero
    printf '%b' "iXML$(le32 40)<BWFXML><PROJECT>p</PROJECT></BWFXML>   "
    printf '%b' "JUNK$(le32 28)"; head -c 28 /dev/zero
    printf '%b' "LIST$(le32 26)INFOISFT$(le32 13)recorder 1.0\x00\x00"
    printf '%b' "data$(le32 192000)"; cat "$samples"
} >"$in/four-chunks.wav"
# An odd-sized chunk and its pad byte, then a data chunk that gives 48000 frames and holds 739.
{
    printf '%b' "RIFF$(le32 $((4 + 24 + 8 + 4 + 8 + 192000)))WAVE$format"
    printf '%b' "note$(le32 3)abc\x00data$(le32 192000)"; head -c $((739 * 4)) "$samples"
} >"$in/odd-chunk-cut.wav"
head -c $((44 + 739 * 4)) "$in/stereo.wav" >"$in/cut.wav"
# AIFF: a COMM chunk for 48000 frames of 16-bit stereo at 48 kHz, and the sound data.
comm="COMM$(be32 18)$(be16 2)$(be32 48000)$(be16 16)\x40\x0e\xbb\x80\x00\x00\x00\x00\x00\x00"
ssnd="SSND$(be32 $((8 + 192000)))$(be32 0)$(be32 0)"
{ printf '%b' "FORM$(be32 $((4 + 8 + 192008 + 26)))AIFF$ssnd"; cat "$samples"; printf '%b' "$comm"; } >"$in/sound-first.aiff"
{ printf '%b' "FORM$(be32 $((4 + 8 + 192008)))AIFF$ssnd"; cat "$samples"; } >"$in/no-comm.aiff"
printf '%b' "FORM$(be32 30)AIFF$comm" >"$in/comm-only.aiff"
printf '%b' "RIFF$(le32 36)WAVE${format}data$(le32 0)" >"$in/header-only.wav"
printf '%b' "RIFF$(le32 4)WAVE" >"$in/bare.wav"
printf "RF64\xff\xff\xff\xffWAVEds64\x1c\x00" >"$in/rf64-cut.wav"
printf '%b' "OggS\x00\x02$(le32 0)$(le32 0)$(le32 1977)$(le32 0)$(le32 0)\x01\x13OpusHead\x01\x02$(le16 312)$(le32 48000)$(le16 0)\x00" \
    >"$in/song.ogg"

# Files of no kind the host reads, whatever their ending says.
for ending in wav flac ogg aif; do : >"$in/empty.$ending"; done
{ printf '\xff\xfb\x90\x64'; head -c 413 /dev/zero; } >"$in/mpeg.wav"
{ printf 'ID3\x04\x00\x00\x00\x00\x00\x00\xff\xfb\x90\x64'; head -c 413 /dev/zero; } >"$in/id3.wav"
{ printf '%b' "RIFX$(be32 $((36 + 64)))WAVEfmt $(be32 16)$(be16 1)$(be16 2)$(be32 48000)$(be32 192000)$(be16 4)$(be16 16)data$(be32 64)"
  head -c 64 /dev/zero; } >"$in/rifx.wav"
ogg_first_page "\x7fFLAC\x01\x00$(be16 1)fLaC" >"$in/flac.ogg"
ogg_first_page "Speex   1.2.0\x00\x00\x00" >"$in/speex.ogg"
ogg_first_page "\x80theora\x03\x02\x01" >"$in/theora.ogg"
# 100 bytes changed at 2% of a 10 s Vorbis file: inside the pages of its headers.
tone -c 2 "$in/damaged-headers.ogg"
at=$(($(stat -c %s "$in/damaged-headers.ogg") / 50))
[ $((at + 100)) -lt "$(ogg_headers_end "$in/damaged-headers.ogg")" ] || { echo "the damage is past the Vorbis headers"; exit 1; }
patch "$in/damaged-headers.ogg" "$at" "$(printf 'x%.0s' $(seq 100))"
# A RIFF size of 0: a length its writer left unknown.
cp "$in/stereo.wav" "$in/riff-size-0.wav"
patch "$in/riff-size-0.wav" 4 '\x00\x00\x00\x00'
# RF64: the RIFF and data sizes in the ds64 chunk, 0xFFFFFFFF in their places; a chunk after the
# data, and the same cut off after 739 frames.
rf64() {
    printf '%b' "RF64\xff\xff\xff\xffWAVEds64$(le32 28)$(le32 $((4 + 36 + 24 + 8 + 192000 + 8 + 4000)))$(le32 0)"
    printf '%b' "$(le32 192000)$(le32 0)$(le32 48000)$(le32 0)$(le32 0)${format}data\xff\xff\xff\xff"
    cat "$samples"
    printf '%b' "LIST$(le32 4000)"; head -c 4000 /dev/zero | tr '\0' 'x'
}
rf64 >"$in/rf64.wav"
head -c $((12 + 36 + 24 + 8 + 739 * 4)) "$in/rf64.wav" >"$in/rf64-cut-off.wav"
# FLAC whose first frame is not there whole, each found by one check of its own: no frame sync
# after the metadata, in a file longer than the largest frame; a stream of one block cut inside
# its frame; a stream of many cut past its smallest frame's size but inside its first frame.
frames_at="$(flac_frames_start "$in/whole.flac")"
# STREAMINFO from byte 8: the largest block at 10, the smallest and largest frame at 12 and 15, the
# total samples in the last 36 bits of 21-25.
min_frame="$(be_at "$in/whole.flac" 12 3)"
{ head -c "$frames_at" "$in/whole.flac"; head -c $(($(be_at "$in/whole.flac" 15 3) + 100)) /dev/zero; } >"$in/no-frame-sync.flac"
sox -V1 -n -r 48000 -c 2 -b 16 "$in/one-block.flac" synth 0.05 sine 440 gain -3
[ $(($(be_at "$in/one-block.flac" 21 5) & 0xfffffffff)) -le "$(be_at "$in/one-block.flac" 10 2)" ] \
    || { echo "the short FLAC holds more than a block"; exit 1; }
head -c $(($(flac_frames_start "$in/one-block.flac") + 10)) "$in/one-block.flac" >"$in/one-block-cut.flac"
head -c $((frames_at + min_frame + 1)) "$in/whole.flac" >"$in/past-smallest-frame.flac"
bytes "$in/whole.flac" "$frames_at" $((min_frame + 2)) | od -An -tx1 -v | tr -d '\n' | cut -c 7- | grep -vq ' ff f[89]' \
    || { echo "the first FLAC frame is no longer than the smallest"; exit 1; }

cp "$in/song.ogg" "$in/song.opus"
cp "$in/stereo.wav" "$in/notes.mp3"
mkdir -p "$in/folder.wav"
mkfifo "$in/pipe.wav"

# --- the table ----------------------------------------------------------------------------------
# file | verdict: =N frames rendered, >N more than N, or the reason of a refusal | the note said:
# "cut off", "damaged" (frames), "damaged pages", or none | what veq2render says instead, where it
# maps channels itself
float64="its samples are 64-bit float, which the host does not read: convert it to a 32-bit float or PCM WAV file"
none="it holds no audio frames"
files=(
    "stereo.wav|=48000|"
    "float64.wav|$float64|"
    "data-first.wav|=48000|"
    "streamed.wav|=48000|"
    "piped.wav|=48000|"
    "four-chunks.wav|=48000|"
    "odd-chunk-cut.wav|=739|cut off"
    "cut.wav|=739|cut off"
    "header-only.wav|$none|"
    "bare.wav|no format chunk|"
    "rf64-cut.wav|$none|"
    "float32.aif|=48000|"
    "float32.aifc|not a .wav, .bwf, .aif, .aiff, .flac or .ogg file|"
    "float64.aif|$float64|"
    "ulaw.aif|its samples are compressed (ulaw), which the host does not read: convert it to WAV or FLAC|"
    "sound-first.aiff|=48000|"
    "no-comm.aiff|no format chunk (COMM)|"
    "comm-only.aiff|$none|"
    "six.wav|it has 6 channels; the plug-in takes 1 or 2 (a mono or stereo track)||no layout for 6 channels: give I:O"
    "real1.flac|=48000|"
    "real2.flac|=48000|"
    "damaged.flac|=480000|damaged"
    "cut.flac|>100000|cut off"
    "first-frame-cut.flac|$none|"
    "real1.ogg|=48000|"
    "real2.ogg|=48000|"
    "holed.ogg|=480000|damaged pages"
    "first-page.ogg|=144000|damaged pages"
    "first-page-end.ogg|=144000|damaged pages"
    "headers-only.ogg|$none|"
    "song.ogg|Ogg Opus is not read: convert it to WAV or FLAC|"
    "song.opus|Ogg Opus is not read: convert it to WAV or FLAC|"
    "notes.mp3|not a .wav, .bwf, .aif, .aiff, .flac or .ogg file|"
    "missing.wav|no such file|"
    "folder.wav|it is a folder|"
    "pipe.wav|not a regular file|"
    "empty.wav|not a WAV file (no RIFF or RF64 header with WAVE)|"
    "empty.flac|not a FLAC file (no fLaC header)|"
    "empty.ogg|not an Ogg file (no OggS header)|"
    "empty.aif|not an AIFF file (no FORM header with AIFF or AIFC)|"
    "mpeg.wav|not a WAV file (no RIFF or RF64 header with WAVE)|"
    "id3.wav|not a WAV file (no RIFF or RF64 header with WAVE)|"
    "rifx.wav|a big-endian (RIFX) WAV file, which the host does not read|"
    "flac.ogg|Ogg FLAC is not read: convert it to WAV or FLAC|"
    "speex.ogg|Ogg Speex is not read: convert it to WAV or FLAC|"
    "theora.ogg|Ogg Theora is not read: convert it to WAV or FLAC|"
    "damaged-headers.ogg|its Vorbis headers are damaged|"
    "riff-size-0.wav|=48000|"
    "rf64.wav|=48000|"
    "rf64-cut-off.wav|=739|cut off"
    "no-frame-sync.flac|$none|"
    "one-block-cut.flac|$none|"
    "past-smallest-frame.flac|$none|"
)

# Whether stderr holds the note (once) or none of the notes, as the row says.
notes_as_said() {
    local cut damaged pages
    cut="$(grep -cF "$file is cut off:" "$work/err" || true)"
    damaged="$(grep -cF "$file has damaged frames:" "$work/err" || true)"
    pages="$(grep -cF "$file has damaged pages:" "$work/err" || true)"
    case "$note" in
        "cut off") [ "$cut" -eq 1 ] && [ "$damaged" -eq 0 ] && [ "$pages" -eq 0 ] ;;
        damaged) [ "$damaged" -eq 1 ] && [ "$cut" -eq 0 ] && [ "$pages" -eq 0 ] ;;
        "damaged pages") [ "$pages" -eq 1 ] && [ "$cut" -eq 0 ] && [ "$damaged" -eq 0 ] ;;
        *) [ "$cut" -eq 0 ] && [ "$damaged" -eq 0 ] && [ "$pages" -eq 0 ] ;;
    esac
}

# An output that is a link is written where the link leads: run.sh judges the link's target and
# its folder before the build as the tools do. Rows of OUT_LINK | where it leads | the reason; a
# link may lead to one of a row before.
link_verdicts() {
    local row link to reason links=()
    for row in "$@"; do
        IFS='|' read -r link to reason <<<"$row"
        ln -sfn -- "$to" "$link"
        links+=("$link")
        rm -f "$work/reached"
        run "${as_user[@]}" bash "$work/tree/scripts/run.sh" "$in/stereo.wav" "$link"
        [ "$status" -eq 2 ] && [ ! -e "$work/reached" ] && ! grep -q "^Input:" "$work/log" \
            && grep -qxF "scripts/run.sh: cannot write $link: $reason" "$work/err" \
            || fail "run.sh into $link${as_user[*]:+ as nobody}: expected \"cannot write $link: $reason\" before the build"
        run "${as_user[@]}" "$render" render "$in/stereo.wav" "$link"
        [ "$status" -eq 2 ] && grep -qxF "veq2render: cannot write $link: $reason" "$work/err" \
            || fail "veq2render render into $link${as_user[*]:+ as nobody}: expected \"$reason\", status 2"
        run "${as_user[@]}" "$host" render "$lv2" "$in/stereo.wav" "$link"
        [ "$status" -eq 2 ] && grep -qxF "veq2host: cannot write $link: $reason" "$work/err" \
            || fail "veq2host render into $link${as_user[*]:+ as nobody}: expected \"$reason\", status 2"
    done
    rm -f -- "${links[@]}"
}

if [ "$cases" = plain ]; then
    for row in "${files[@]}"; do
        IFS='|' read -r name verdict note render_says <<<"$row"
        file="$in/$name"
        out="$work/out.wav"

        # run.sh: accepted past its check, or refused with the reason before its "Input:" line.
        rm -f "$work/reached"
        run bash "$work/tree/scripts/run.sh" "$file" "$out"
        if grep -q "integer expression" "$work/err"; then
            fail "run.sh $name: a shell error on stderr"
        elif [[ "$verdict" == [=\>]* ]]; then
            [ "$status" -eq 3 ] && grep -qxF "Input: $file" "$work/log" && [ -e "$work/reached" ] \
                || fail "run.sh $name: expected it accepted before the build"
        else
            [ "$status" -eq 2 ] && ! grep -q "^Input:" "$work/log" && [ ! -e "$work/reached" ] \
                && grep -qxF "scripts/run.sh: cannot read $file: $verdict" "$work/err" \
                || fail "run.sh $name: expected \"cannot read $file: $verdict\" before the build"
        fi

        for tool in veq2render veq2host; do
            rm -f "$out"
            if [ "$tool" = veq2render ]; then run "$render" render "$file" "$out"
            else run "$host" render "$lv2" "$file" "$out"; fi
            said="cannot read $file: $verdict"
            [ "$tool" != veq2render ] || [ -z "$render_says" ] || said="$render_says"
            if [[ "$verdict" != [=\>]* ]]; then
                [ "$status" -eq 2 ] && [ ! -e "$out" ] && grep -qxF "$tool: $said" "$work/err" \
                    || fail "$tool render $name: expected \"$tool: $said\", status 2 and nothing written"
                continue
            fi
            frames=-1
            [ "$status" -ne 0 ] || [ ! -f "$out" ] || frames="$(soxi -V1 -s "$out")"
            if [ "$frames" -lt 0 ]; then
                fail "$tool render $name: expected a render"
            elif [ "${verdict:0:1}" = "=" ] && [ "$frames" -ne "${verdict:1}" ]; then
                fail "$tool render $name: $frames frames rendered, expected ${verdict:1}"
            elif [ "${verdict:0:1}" = ">" ] && [ "$frames" -le "${verdict:1}" ]; then
                fail "$tool render $name: $frames frames rendered, expected more than ${verdict:1}"
            elif ! notes_as_said; then
                fail "$tool render $name: expected ${note:-no} note on stderr, once"
            fi
        done
    done

    mkdir -p "$work/links"
    link_verdicts \
        "$work/links/nowhere.wav|$work/no-such-folder/out.wav|no folder $work/no-such-folder" \
        "$work/links/chain.wav|nowhere.wav|no folder $work/no-such-folder" \
        "$work/links/loop.wav|loop.wav|Too many levels of symbolic links"

    # A damaged FLAC frame plays as silence in its place: what follows it stays where it was, and
    # the render's last seconds are those of the whole file's render.
    for tool in veq2render veq2host; do
        for name in whole damaged; do
            if [ "$tool" = veq2render ]; then run "$render" render "$in/$name.flac" "$work/$name.wav"
            else run "$host" render "$lv2" "$in/$name.flac" "$work/$name.wav"; fi
        done
        peak="$(sox -V1 -m -v 1 "$work/whole.wav" -v -1 "$work/damaged.wav" -n trim 7 stat 2>&1 | sed -n 's/^Maximum amplitude: *//p')"
        awk -v p="${peak:-1}" 'BEGIN { exit !(p < 1e-4) }' \
            || fail "$tool render damaged.flac: after the damage it differs from the whole file's render by $peak"
    done
else
    # Files a user may not read, and links into a folder they may not write: the three readers
    # say why alike.
    mkdir -p "$work/closed" "$work/open" "$work/locked"
    chmod 777 "$work/open"
    chmod 555 "$work/locked"
    cp "$in/stereo.wav" "$work/closed/inside.wav"
    cp "$in/stereo.wav" "$in/secret.wav"
    chmod 711 "$work"
    chmod -R a+rX "$work/tree" "$in" "$HOME"
    chmod 700 "$work/closed"
    chmod 000 "$in/secret.wav"
    # file | the reason given
    unreadable=(
        "$work/closed/inside.wav|the folder $work/closed cannot be entered (permission denied)"
        "$in/secret.wav|permission denied"
    )
    for row in "${unreadable[@]}"; do
        IFS='|' read -r file reason <<<"$row"
        rm -f "$work/reached"
        run "${as_user[@]}" bash "$work/tree/scripts/run.sh" "$file" "$work/open/out.wav"
        [ "$status" -eq 2 ] && [ ! -e "$work/reached" ] && grep -qxF "scripts/run.sh: cannot read $file: $reason" "$work/err" \
            || fail "run.sh $file as another user: expected \"$reason\""
        run "${as_user[@]}" "$render" render "$file" "$work/open/out.wav"
        [ "$status" -eq 2 ] && grep -qxF "veq2render: cannot read $file: $reason" "$work/err" \
            || fail "veq2render render $file as another user: expected \"$reason\", status 2"
        run "${as_user[@]}" "$host" render "$lv2" "$file" "$work/open/out.wav"
        [ "$status" -eq 2 ] && grep -qxF "veq2host: cannot read $file: $reason" "$work/err" \
            || fail "veq2host render $file as another user: expected \"$reason\", status 2"
    done
    link_verdicts \
        "$work/open/locked.wav|$work/locked/out.wav|the folder $work/locked is not writable (permission denied)" \
        "$work/open/chain.wav|$work/open/locked.wav|the folder $work/locked is not writable (permission denied)"
    chmod 700 "$work/closed" "$work"
fi

echo "file verdicts: $failures failures"
[ "$failures" -eq 0 ]
