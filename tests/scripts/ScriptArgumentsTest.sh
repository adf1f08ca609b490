#!/usr/bin/env bash
# The scripts' arguments, checked before any work: run.sh names each render after its input so
# that two inputs never share one (names with accents, spaces, other scripts and a leading dash as
# any other), and refuses an input it cannot read or that holds no mono or stereo audio of the kind
# its ending names that the host reads, or an output it cannot write or not named .wav, in one line
# naming the path as given, with status 2, before it installs or builds anything; every script
# prints its usage for -h and --help, and leaves with status 2 on bad usage. A compiler other than
# the default one that CXX names gets a build folder of its own, and configure.sh refuses a folder
# of another.
# Runs a copy of scripts/ whose install and configure steps only leave a mark and stop with
# status 3, so that a call which got past its checks shows.
# With VEQ2_TEST_CASES=as-another-user, only the cases that need a user whom file modes bind run
# (as nobody when root); where they cannot run, the test says "skipped" and leaves with status
# 77. Without it, every other case runs.
# Usage: ScriptArgumentsTest.sh SOURCE_DIR
set -euo pipefail
# What the test writes is small: a runaway writer stops at 256 MB.
ulimit -f $((256 * 1024))
cases="${VEQ2_TEST_CASES:-plain}"
if [ $# -ne 1 ] || [ ! -f "$1/scripts/run.sh" ] || [[ "$cases" != @(plain|as-another-user) ]]; then
    echo "usage: [VEQ2_TEST_CASES=as-another-user] ScriptArgumentsTest.sh SOURCE_DIR" >&2
    exit 2
fi
source_dir="$(cd "$1" && pwd)"
work="$(mktemp -d --tmpdir veq2-script-arguments-XXXXXX)"
trap 'chmod -R u+rwx "$work"; rm -rf "$work"' EXIT

tree="$work/tree"
data="$work/dönnées ü"
mkdir -p "$tree/scripts" "$data" "$work/hömé"
cp "$source_dir"/scripts/*.sh "$source_dir"/scripts/*.py "$tree/scripts/"
for step in install-deps configure; do
    printf '#!/usr/bin/env bash\ntouch "%s/reached"\nexit 3\n' "$work" >"$tree/scripts/$step.sh"
done
export HOME="$work/hömé"
# The scripts' build folders as with the default compiler; CXX is tried on its own below.
unset CC CXX

failures=0
fail() {
    echo "FAILED: $*"
    echo "  status $status, stdout: $(head -c 600 "$work/out")"
    echo "  stderr: $(head -c 600 "$work/err")"
    failures=$((failures + 1))
}

# Runs a command in the data folder; sets status and reached (whether the set-up steps ran).
run() {
    rm -f "$work/reached"
    status=0
    (cd "$data" && "$@") >"$work/out" 2>"$work/err" </dev/null || status=$?
    reached=no
    [ ! -e "$work/reached" ] || reached=yes
}

# Numbers as the bytes of a file, in printf %b escapes: le16/le32 little-endian, be16/be32/be64 big.
bytes_of() {   # COUNT big|little N
    local i shift
    for ((i = 0; i < $1; i++)); do
        if [ "$2" = big ]; then shift=$((8 * ($1 - 1 - i))); else shift=$((8 * i)); fi
        printf '\\x%02x' $(($3 >> shift & 255))
    done
}
le16() { bytes_of 2 little "$1"; }
le32() { bytes_of 4 little "$1"; }
be16() { bytes_of 2 big "$1"; }
be32() { bytes_of 4 big "$1"; }
be64() { bytes_of 8 big "$1"; }
zeros() { head -c "$1" /dev/zero; }

# Small audio files, 16 bits at 48 kHz, written to stdout.
# A WAV format chunk for CHANNELS [of format TAG, PCM unless told].
wav_format() { printf '%b' "fmt $(le32 16)$(le16 "${2:-1}")$(le16 "$1")$(le32 48000)$(le32 $((96000 * $1)))$(le16 $((2 * $1)))$(le16 16)"; }
# WAV: CHANNELS FRAMES [FRAMES_CLAIMED]: the data chunk holds FRAMES and claims FRAMES_CLAIMED.
wav() {
    local claimed=$((2 * $1 * ${3:-$2}))
    printf '%b' "RIFF$(le32 $((36 + claimed)))WAVE"
    wav_format "$1"
    printf '%b' "data$(le32 "$claimed")"
    zeros $((2 * $1 * $2))
}
# AIFF: CHANNELS FRAMES [FORM [COMPRESSION]]: COMM and SSND (with FORM AIFC, an FVER chunk and a
# COMM naming the compression, NONE unless told).
aiff() {
    local bytes=$((2 * $1 * $2)) form="${3:-AIFF}" comm=18 extra=""
    [ "$form" = AIFF ] || { comm=24; extra="${4:-NONE}\x00\x00"; }
    printf '%b' "FORM$(be32 $((4 + 8 + comm + 16 + bytes)))$form"
    [ "$form" = AIFF ] || printf '%b' "FVER$(be32 4)\xa2\x80\x51\x40"
    printf '%b' "COMM$(be32 "$comm")$(be16 "$1")$(be32 "$2")$(be16 16)\x40\x0e\xbb\x80\x00\x00\x00\x00\x00\x00$extra"
    printf '%b' "SSND$(be32 $((8 + bytes)))$(be32 0)$(be32 0)"
    zeros "$bytes"
}
# FLAC: CHANNELS TOTAL FRAME_BYTES: STREAMINFO (TOTAL samples, 0: unknown) as the last metadata
# block, then FRAME_BYTES bytes standing for the frames.
flac() {
    printf '%b' "fLaC\x80$(bytes_of 3 big 34)$(be16 4096)$(be16 4096)$(bytes_of 6 big 0)"
    printf '%b' "$(be64 $((48000 << 44 | ($1 - 1) << 41 | 15 << 36 | $2)))$(zeros 16 | tr '\0' '\1')"
    head -c "$3" /dev/zero | tr '\0' '\377'
}
# The first page of an Ogg stream holding one packet given in %b escapes, of LENGTH bytes, with
# its CRC (polynomial 0x04c11db7, most significant bit first, from 0, over the page with the field
# 0).
ogg_page() {
    local page crc=0 byte i
    page="OggS\x00\x02$(le32 0)$(le32 0)$(le32 1)$(le32 0)$(le32 0)\x01$(printf '\\x%02x' "$2")$1"
    for byte in $(printf '%b' "$page" | od -An -v -tu1); do
        crc=$((crc ^ byte << 24))
        for i in 1 2 3 4 5 6 7 8; do crc=$((crc & 0x80000000 ? (crc << 1 ^ 0x04c11db7) & 0xffffffff : crc << 1 & 0xffffffff)); done
    done
    printf '%b' "${page:0:76}$(le32 "$crc")${page:92}"
}
# A Vorbis identification header for CHANNELS at 48 kHz, 30 bytes.
vorbis_header() { printf '%s' "\x01vorbis$(le32 0)$(printf '\\x%02x' "$1")$(le32 48000)$(le32 0)$(le32 128000)$(le32 0)\xb8\x01"; }
vorbis() { ogg_page "$(vorbis_header "$1")" 30; }
# Real FLAC and Ogg Vorbis files of 0.1 s, mono and stereo, written by sox: run.sh takes only
# files whose first frame or audio page is there.
for channels in 1 2; do
    sox -V1 -n -r 48000 -c "$channels" -b 16 "$work/real$channels.flac" synth 0.1 sine 440 gain -3
    sox -V1 -n -r 48000 -c "$channels" "$work/real$channels.ogg" synth 0.1 sine 440 gain -3
done

# An audio file of the kind the name's ending says, holding a stereo track.
audio_stub() {
    case "$1" in
        *.[wW][aA][vV]|*.[bB][wW][fF]) wav 2 16 ;;
        *.[aA][iI][fF]|*.[aA][iI][fF][fF]) aiff 2 16 ;;
        *.[fF][lL][aA][cC]) cat "$work/real2.flac" ;;
        *.[oO][gG][gG]) cat "$work/real2.ogg" ;;
    esac >"$1"
}

# --- run.sh: what a user whom file modes bind may not read or write (as root, nobody) ----------
if [ "$cases" = as-another-user ]; then
    as_user=()
    if [ "$(id -u)" -eq 0 ]; then
        as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
        if ! "${as_user[@]}" true 2>/dev/null; then
            echo "skipped: root here, and setpriv cannot run the cases as nobody"
            exit 77
        fi
    fi
    audio_stub "$data/in.wav"
    mkdir -p "$data/locked" "$data/closed" "$data/open"
    : >"$data/secret.wav"
    wav 2 16 >"$data/closed/hidden.wav"
    # An output that is a link, in a folder anyone may write, is written in its target's folder.
    ln -s "$data/locked/out.wav" "$data/open/link out.wav"
    # Folders that cannot be entered are named, with the path as given, whether the file exists
    # or not. A text the one line holds | a text it must not hold | arguments
    permission_refusals=(
        "cannot read secret.wav: permission denied||secret.wav"
        "cannot write locked/out.wav: the folder locked is not writable||in.wav|locked/out.wav"
        "cannot read closed/hidden.wav: the folder closed cannot be entered|no such file|closed/hidden.wav"
        "cannot read closed/sub/x.flac: the folder closed cannot be entered|no such file|closed/sub/x.flac"
        "cannot write closed/out.wav: the folder closed cannot be entered|cd:|in.wav|closed/out.wav"
        "cannot write closed/sub/out.wav: the folder closed cannot be entered|no folder|in.wav|closed/sub/out.wav"
        "cannot write open/link out.wav: the folder $data/locked is not writable (permission denied)||in.wav|open/link out.wav"
    )
    # Outputs of another user (root's, when the cases run as nobody): never replaced, even where
    # their mode lets anyone write.
    if [ "${#as_user[@]}" -gt 0 ]; then
        : >"$data/theirs.wav"
        : >"$data/theirs open.wav"
        chmod 666 "$data/theirs open.wav"
        permission_refusals+=(
            "cannot write theirs.wav: permission denied||in.wav|theirs.wav"
            "cannot write theirs open.wav: it belongs to another user||in.wav|theirs open.wav"
        )
        chmod -R a+rX "$work"
    fi
    chmod 000 "$data/secret.wav" "$data/closed"
    chmod 555 "$data/locked"
    chmod 777 "$data/open"
    for r in "${permission_refusals[@]}"; do
        IFS='|' read -r -a fields <<<"$r"
        run "${as_user[@]}" bash "$tree/scripts/run.sh" "${fields[@]:2}"
        [ "$status" -eq 2 ] && [ "$reached" = no ] && [ "$(wc -l <"$work/err")" -eq 1 ] && grep -qF "${fields[0]}" "$work/err" \
            && { [ -z "${fields[1]}" ] || ! grep -qF "${fields[1]}" "$work/err"; } \
            || fail "run.sh ${fields[*]:2}${as_user[*]:+ as nobody}: expected one line with '${fields[0]}', status 2, before the build"
    done
    echo "script arguments as another user: $failures failures"
    [ "$failures" -eq 0 ]
    exit
fi

# --- run.sh: the render's name -------------------------------------------------------------
mkdir -p "$data/sub" "$data/Ελληνικά"
inputs=(in.wav in.WAV in.flac in.FLAC a.b.ogg in.aiff in.aif in.bwf in-VEQ2.wav "with space.wav" sub/in.wav
        in.wav.flac in.flac.wav .wav "chanson é.wav" "Über straße.flac" "Ελληνικά/τραγούδι.ogg" "音楽 ü.aiff")
expected=(in-VEQ2.wav in-VEQ2.WAV in-VEQ2.flac.wav in-VEQ2.FLAC.wav a.b-VEQ2.ogg.wav in-VEQ2.aiff.wav
          in-VEQ2.aif.wav in-VEQ2.bwf.wav in-VEQ2-VEQ2.wav "with space-VEQ2.wav" sub/in-VEQ2.wav
          in.wav-VEQ2.flac.wav in.flac-VEQ2.wav -VEQ2.wav "chanson é-VEQ2.wav" "Über straße-VEQ2.flac.wav"
          "Ελληνικά/τραγούδι-VEQ2.ogg.wav" "音楽 ü-VEQ2.aiff.wav")
for f in "${inputs[@]}"; do audio_stub "$data/$f"; done
outputs=()
for i in "${!inputs[@]}"; do
    run bash "$tree/scripts/run.sh" "${inputs[$i]}"
    got="$(sed -n 's/^Output: //p' "$work/out")"
    outputs+=("$got")
    [ "$status" -eq 3 ] && [ "$reached" = yes ] && [ "$got" = "$data/${expected[$i]}" ] \
        || fail "run.sh ${inputs[$i]}: expected the output $data/${expected[$i]}, got '$got'"
done
# No two inputs share a render.
shared="$(printf '%s\n' "${outputs[@]}" | sort | uniq -d)"
[ -z "$shared" ] || { status=0; fail "names given twice: $shared"; }

# An output named .wav in any case, with any letters.
for o in sub/out.wav sub/OUT.WAV "Ελληνικά/έξοδος ü.Wav"; do
    run bash "$tree/scripts/run.sh" in.flac "$o"
    grep -qxF "Output: $data/$o" "$work/out" && [ "$reached" = yes ] || fail "run.sh in.flac $o"
done
# Inputs the host reads, each kind with what it may hold around its audio: the walk over its
# chunks or blocks takes them.
{ printf '%b' "RF64\xff\xff\xff\xffWAVEds64$(le32 28)$(le32 100)$(le32 0)$(le32 64)$(le32 0)$(le32 16)$(le32 0)$(le32 0)"
  wav_format 2; printf '%b' "data\xff\xff\xff\xff"; zeros 64; } >"$data/rf64.wav"
{ printf '%b' "RIFF$(le32 100)WAVELIST$(le32 3)abc\x00"; wav_format 1; printf '%b' "data$(le32 32)"; zeros 32; } >"$data/list first.wav"
wav 2 10 100000 >"$data/cut off.wav"
{ printf '%b' "RIFF$(le32 100)WAVEfmt $(le32 40)$(le16 65534)$(le16 2)$(le32 48000)$(le32 192000)$(le16 4)$(le16 16)"
  printf '%b' "$(le16 22)$(le16 16)$(le32 3)$(le32 1)\x00\x00\x10\x00\x80\x00\x00\xaa\x00\x38\x9b\x71data$(le32 16)"; zeros 16; } >"$data/extensible.wav"
wav 1 1 >"$data/one frame.bwf"
aiff 2 16 AIFC >"$data/aifc.aif"
aiff 1 4 >"$data/mono.aiff"
{ printf '%b' "ID3\x04\x00\x00\x00\x00\x00\x05ABCDE"; cat "$work/real2.flac"; } >"$data/tagged.flac"
# STREAMINFO's total samples (the last 36 bits of its bytes 13-17, after 16-bit depth's 0xf) zeroed.
cp "$work/real1.flac" "$data/unknown length.flac"
printf '\xf0\x00\x00\x00\x00' | dd of="$data/unknown length.flac" bs=1 seek=21 conv=notrunc status=none
cp "$work/real1.ogg" "$data/vorbis mono.ogg"
{ ogg_page "fishead\x00\x04\x00" 10; cat "$work/real2.ogg"; } >"$data/skeleton first.ogg"
for f in rf64.wav "list first.wav" "cut off.wav" extensible.wav "one frame.bwf" aifc.aif mono.aiff tagged.flac "unknown length.flac" \
         "vorbis mono.ogg" "skeleton first.ogg"; do
    run bash "$tree/scripts/run.sh" "$f"
    [ "$status" -eq 3 ] && [ "$reached" = yes ] || fail "run.sh $f refused"
done
run bash "$tree/scripts/run.sh"
grep -qx "Output: $tree/build/release/demo-VEQ2.wav" "$work/out" && [ "$reached" = yes ] || fail "run.sh without arguments"

# --- the build folder: one of its own for the compiler CXX names -----------------------------
CXX=clang++ run bash "$tree/scripts/run.sh"
grep -qx "Output: $tree/build/release-clang/demo-VEQ2.wav" "$work/out" && [ "$reached" = yes ] \
    || fail "CXX=clang++ run.sh without arguments"
# CXX | kind | folder
folders=(
    "|release|build/release"
    "|asan|build/asan"
    "clang++|release|build/release-clang"
    "/usr/bin/clang++-14|debug|build/debug-clang-14"
    "g++ -m64|release|build/release-gcc"
)
# CXX | the demo's folder that run.sh's usage names
usage_folders=("|build/release" "clang++|build/release-clang")
# A CXX that names the compiler c++ resolves to (g++ with build-essential) keeps the default folder.
if [ "$(readlink -f "$(command -v c++)")" = "$(readlink -f "$(command -v g++)")" ]; then
    folders+=("g++|release|build/release" "g++-12|tsan|build/tsan" "/usr/bin/g++|release|build/release" "c++|debug|build/debug")
    usage_folders+=("g++|build/release")
    CXX=g++ run bash "$tree/scripts/run.sh"
    grep -qx "Output: $tree/build/release/demo-VEQ2.wav" "$work/out" && [ "$reached" = yes ] \
        || fail "CXX=g++ run.sh without arguments"
else
    echo "c++ is not g++ here: CXX=g++ is taken as another compiler"
    folders+=("g++|release|build/release-gcc" "g++-12|tsan|build/tsan-gcc-12")
fi
for f in "${folders[@]}"; do
    IFS='|' read -r cxx kind expected <<<"$f"
    CXX="$cxx" run bash "$tree/scripts/build-folder.sh" "$kind"
    [ "$status" -eq 0 ] && [ "$(cat "$work/out")" = "$tree/$expected" ] \
        || fail "CXX=$cxx build-folder.sh $kind: expected $tree/$expected"
done
for u in "${usage_folders[@]}"; do
    IFS='|' read -r cxx expected <<<"$u"
    CXX="$cxx" run bash "$tree/scripts/run.sh" --help
    [ "$status" -eq 0 ] && grep -qF "written into $expected)" "$work/out" || fail "CXX=$cxx run.sh --help: expected $expected"
done
# A folder configured with one compiler is refused when CC or CXX names another.
mkdir -p "$work/configured"
printf 'CMAKE_C_COMPILER:FILEPATH=/bin/true\nCMAKE_CXX_COMPILER:FILEPATH=/bin/true\n' >"$work/configured/CMakeCache.txt"
for variable in CC CXX; do
    env "$variable=/bin/sh" bash "$source_dir/scripts/configure.sh" "$work/configured" release >"$work/out" 2>"$work/err" </dev/null \
        && status=0 || status=$?
    [ "$status" -eq 2 ] && grep -qF "$work/configured" "$work/err" && [ ! -e "$work/configured/build.ninja" ] \
        || fail "$variable=/bin/sh configure.sh in a folder configured with /bin/true"
done

# --- run.sh: refusals, before anything is installed or built ---------------------------------
mkdir -p "$data/folder.wav"
: >"$data/notes.txt"
# Files whose first bytes are not audio of the kind their ending names.
echo "just some text, no audio at all" >"$data/text.wav"
: >"$data/empty.flac"
cp "$data/in.wav" "$data/wav inside.aiff"
cp "$data/in.aiff" "$data/aiff inside.wav"
cp "$data/in.wav" "$data/wav inside.ogg"
printf 'RIFX\x00\x00\x00\x24WAVEfmt ' >"$data/big-endian.wav"
printf 'RIFF\x24\x00\x00\x00AVI LIST' >"$data/video.wav"
printf 'ID3\x04\x00\x00\x00\x00\x00\x05ABCDEOggS' >"$data/tagged ogg.flac"
printf 'RIFF' >"$data/short.bwf"
echo "ceci n'est pas du son" >"$data/chanson é.ogg"
ln -s in.wav "$data/link.wav"
# path named in the message | arguments
refusals=(
    "no-such-folder/x.wav|no-such-folder/x.wav"
    "missing.flac|missing.flac"
    "folder.wav|folder.wav"
    "notes.txt|notes.txt"
    "in|in"
    "in.wav|in.wav|in.wav"
    "in.wav|in.wav|./in.wav"
    "$data/in.wav|in.wav|$data/in.wav"
    "link.wav|in.wav|link.wav"
    "no-such-folder/out.wav|in.wav|no-such-folder/out.wav"
    "folder.wav|in.wav|folder.wav"
    "text.wav|text.wav"
    "empty.flac|empty.flac"
    "wav inside.aiff|wav inside.aiff"
    "aiff inside.wav|aiff inside.wav"
    "wav inside.ogg|wav inside.ogg"
    "big-endian.wav|big-endian.wav"
    "video.wav|video.wav"
    "tagged ogg.flac|tagged ogg.flac"
    "short.bwf|short.bwf"
    "chanson é.ogg|chanson é.ogg"
    "out.flac|in.wav|out.flac"
    "out|in.wav|out"
    "out.wav.txt|in.wav|out.wav.txt"
    "sortie é.mp3|in.wav|sortie é.mp3"
    "sub/out.wav |in.wav|sub/out.wav "
)
for r in "${refusals[@]}"; do
    IFS='|' read -r -a fields <<<"$r"
    path="${fields[0]}"
    run bash "$tree/scripts/run.sh" "${fields[@]:1}"
    [ "$status" -eq 2 ] && [ "$reached" = no ] && [ "$(wc -l <"$work/err")" -eq 1 ] && grep -qF "$path" "$work/err" \
        && [ ! -e "$HOME/.lv2" ] && [ ! -e "$tree/build" ] \
        || fail "run.sh ${fields[*]:1}: expected one line naming $path on stderr, status 2, nothing installed or built"
done

run bash "$tree/scripts/run.sh" in.wav out.wav extra
[ "$status" -eq 2 ] && [ "$reached" = no ] && grep -q "too many arguments" "$work/err" && grep -q "^usage:" "$work/err" \
    || fail "run.sh with three arguments"
run bash "$tree/scripts/run.sh" --bogus
[ "$status" -eq 2 ] && [ "$reached" = no ] && grep -q "^usage:" "$work/err" || fail "run.sh --bogus"

run bash "$tree/scripts/run.sh" -dash.wav
[ "$status" -eq 2 ] && [ "$reached" = no ] && head -n 1 "$work/err" | grep -q "unknown option '-dash.wav'.*--" \
    || fail "run.sh -dash.wav: expected an unknown option, with a word on --"

# Files that start as audio of the kind their ending names but hold none that the host reads.
ogg_page "OpusHead\x01\x02$(le16 312)$(le32 48000)$(le16 0)\x00" 19 >"$data/opus.ogg"
ogg_page "\x7fFLAC\x01\x00$(be16 1)fLaC" 13 >"$data/ogg flac.ogg"
ogg_page "Speex   1.2.0\x00\x00\x00" 16 >"$data/speex.ogg"
ogg_page "\x80theora\x03\x02\x01" 10 >"$data/theora.ogg"
ogg_page "fishead\x00\x04\x00" 10 >"$data/skeleton.ogg"
vorbis 6 >"$data/six vorbis.ogg"
vorbis 2 >"$data/cut vorbis.ogg"
truncate -s 35 "$data/cut vorbis.ogg"
printf 'RIFF\x04\x00\x00\x00WAVE' >"$data/bare.wav"
{ printf '%b' "RIFF$(le32 44)WAVEdata$(le32 32)"; zeros 32; } >"$data/data only.wav"
wav 2 0 >"$data/header only.wav"
wav 2 0 100 >"$data/cut at the header.wav"
{ printf '%b' "RIFF$(le32 28)WAVE"; wav_format 2; } >"$data/format only.bwf"
wav 6 16 >"$data/six.wav"
{ printf '%b' "RIFF$(le32 100)WAVE"; wav_format 2 2; printf '%b' "data$(le32 64)"; zeros 64; } >"$data/adpcm.wav"
{ printf '%b' "RF64\xff\xff\xff\xffWAVE"; wav_format 2; printf '%b' "data\xff\xff\xff\xff"; zeros 64; } >"$data/rf64 without ds64.wav"
aiff 2 16 AIFC ulaw >"$data/ulaw.aif"
{ printf '%b' "RF64\xff\xff\xff\xffWAVEds64$(le32 28)$(le32 100)$(le32 0)$(le32 0)$(le32 0)$(le32 0)$(le32 0)$(le32 0)"
  wav_format 2; printf '%b' "data\xff\xff\xff\xff"; } >"$data/empty rf64.wav"
{ printf '%b' "RIFF$(le32 100)WAVE"; wav_format 2; printf '%b' "junk\xf0\xff\xff\xffdata$(le32 64)"; zeros 64; } >"$data/lost chunk.wav"
{ printf '%b' "FORM$(be32 28)AIFFSSND$(be32 16)$(be32 0)$(be32 0)"; zeros 8; } >"$data/no comm.aiff"
aiff 2 0 >"$data/no frames.aif"
aiff 2 16 >"$data/no sound.aiff"
truncate -s 38 "$data/no sound.aiff"
aiff 6 4 >"$data/six.aiff"
flac 2 1000 0 >"$data/metadata only.flac"
{ printf '%b' "ID3\x04\x00\x00\x00\x00\x00\x02AB"; flac 1 0 0; } >"$data/tagged metadata only.flac"
flac 6 16 64 >"$data/six.flac"
{ printf '%b' "fLaC\x84$(bytes_of 3 big 8)$(le32 4)test"; zeros 64; } >"$data/no streaminfo.flac"
six="it has 6 channels; the plug-in takes 1 or 2 (a mono or stereo track)"
# file | the reason given
content_refusals=(
    "opus.ogg|Ogg Opus is not read: convert it to WAV or FLAC"
    "ogg flac.ogg|Ogg FLAC is not read: convert it to WAV or FLAC"
    "speex.ogg|Ogg Speex is not read: convert it to WAV or FLAC"
    "theora.ogg|Ogg Theora is not read: convert it to WAV or FLAC"
    "skeleton.ogg|an Ogg file without Vorbis audio"
    "six vorbis.ogg|$six"
    "cut vorbis.ogg|its format header is cut short"
    "bare.wav|no format chunk"
    "data only.wav|no format chunk"
    "header only.wav|it holds no audio frames"
    "cut at the header.wav|it holds no audio frames"
    "format only.bwf|it holds no audio frames"
    "six.wav|$six"
    "adpcm.wav|its samples are not PCM or float (format 2), which the host does not read: convert it to a PCM WAV or FLAC file"
    "rf64 without ds64.wav|an RF64 file without its ds64 chunk first"
    "ulaw.aif|its samples are compressed (ulaw), which the host does not read: convert it to WAV or FLAC"
    "empty rf64.wav|it holds no audio frames"
    "lost chunk.wav|it holds no audio frames"
    "no comm.aiff|no format chunk (COMM)"
    "no frames.aif|it holds no audio frames"
    "no sound.aiff|it holds no audio frames"
    "six.aiff|$six"
    "metadata only.flac|it holds no audio frames"
    "tagged metadata only.flac|it holds no audio frames"
    "six.flac|$six"
    "no streaminfo.flac|no stream information (STREAMINFO) block"
)
listing="$(ls -A "$data")"
for r in "${content_refusals[@]}"; do
    IFS='|' read -r file reason <<<"$r"
    run bash "$tree/scripts/run.sh" "$file"
    [ "$status" -eq 2 ] && [ "$reached" = no ] && [ "$(cat "$work/err")" = "scripts/run.sh: cannot read $file: $reason" ] \
        && [ ! -e "$HOME/.lv2" ] && [ ! -e "$tree/build" ] && [ "$(ls -A "$data")" = "$listing" ] \
        || fail "run.sh $file: expected 'cannot read $file: $reason', status 2, nothing installed, built or written"
done

# --- run.sh: names that begin with a dash, after -- or after the input -------------------------
mkdir -p "$data/-folder"
for f in -dash.wav -folder/-x.flac; do audio_stub "$data/$f"; done
# arguments | the output taken
dash_names=(
    "--|$tree/build/release/demo-VEQ2.wav"
    "--|-dash.wav|$data/-dash-VEQ2.wav"
    "in.wav|-q.wav|$data/-q.wav"
    "--|-dash.wav|-out.wav|$data/-out.wav"
    "--|-folder/-x.flac|$data/-folder/-x-VEQ2.flac.wav"
    "--|in.wav|-folder/-out.wav|$data/-folder/-out.wav"
)
for d in "${dash_names[@]}"; do
    IFS='|' read -r -a fields <<<"$d"
    expected="${fields[-1]}"
    unset 'fields[-1]'
    run bash "$tree/scripts/run.sh" "${fields[@]}"
    [ "$status" -eq 3 ] && [ "$reached" = yes ] && grep -qxF "Output: $expected" "$work/out" \
        || fail "run.sh ${fields[*]}: expected the output $expected"
done

# --- every script: usage for -h and --help, status 2 on bad usage, before any work -----------
for script in "$tree"/scripts/*.sh "$source_dir/scripts/install-deps.sh" "$source_dir/scripts/configure.sh"; do
    case "$script" in "$tree/scripts/install-deps.sh"|"$tree/scripts/configure.sh") continue ;; esac
    for help in -h --help; do
        run bash "$script" "$help"
        [ "$status" -eq 0 ] && [ "$reached" = no ] && grep -q "^usage: " "$work/out" || fail "$(basename "$script") $help"
    done
done
for help in -h --help; do
    run python3 "$tree/scripts/jack-tone-probe.py" "$help"
    [ "$status" -eq 0 ] && grep -q "^Usage: " "$work/out" || fail "jack-tone-probe.py $help"
done

bad_usage=(
    "plugin-check.sh"
    "plugin-check.sh formats"
    "plugin-check.sh bogus $data $data /bin/true /bin/true"
    "plugin-check.sh formats $data/none $data /bin/true /bin/true"
    "plugin-check.sh standalone $data $data /bin/true /bin/true"
    "test.sh bogus"
    "test.sh -R Plugin"
    "render-gallery.sh bogus"
    "render-gallery.sh release extra"
    "build-folder.sh bogus"
    "build-folder.sh release extra"
    "sanitize.sh bogus"
    "bench.sh Bogus"
)
for b in "${bad_usage[@]}"; do
    read -r -a words <<<"$b"
    run bash "$tree/scripts/${words[0]}" "${words[@]:1}"
    [ "$status" -eq 2 ] && [ "$reached" = no ] && grep -q "usage: " "$work/err" && ! grep -q "unbound variable" "$work/err" \
        || fail "$b: expected the usage on stderr and status 2 before any work"
done
VEQ2_BENCH_CPU=x run bash "$tree/scripts/bench.sh" FFTBenchmark
[ "$status" -eq 2 ] && [ "$reached" = no ] || fail "VEQ2_BENCH_CPU=x bench.sh"
run bash "$source_dir/scripts/configure.sh"
[ "$status" -eq 2 ] && grep -q "usage: " "$work/err" || fail "configure.sh without a build folder"
run bash "$source_dir/scripts/configure.sh" "$work/build" bogus
[ "$status" -eq 2 ] && [ ! -e "$work/build" ] || fail "configure.sh with an unknown kind"
run bash "$source_dir/scripts/install-deps.sh" extra
[ "$status" -eq 2 ] || fail "install-deps.sh with an argument"
run python3 "$tree/scripts/jack-tone-probe.py"
[ "$status" -eq 2 ] && grep -q "Usage: " "$work/err" || fail "jack-tone-probe.py without arguments"

echo "script arguments: $failures failures"
[ "$failures" -eq 0 ]
