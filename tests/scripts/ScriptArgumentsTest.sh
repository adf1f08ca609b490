#!/usr/bin/env bash
# The scripts' arguments, checked before any work: run.sh names each render after its input so
# that two inputs never share one (names with accents, spaces and other scripts as any other), and
# refuses an input it cannot read or that does not start as audio of the kind its ending names, or
# an output it cannot write or not named .wav, in one line naming the path, with status 2, before
# it installs or builds anything; every script prints its usage for -h and --help, and leaves with
# status 2 on bad usage. A compiler that CXX names gets a build folder of its own, and
# configure.sh refuses a folder of another.
# Runs a copy of scripts/ whose install and configure steps only leave a mark and stop with
# status 3, so that a call which got past its checks shows.
# Usage: ScriptArgumentsTest.sh SOURCE_DIR
set -euo pipefail
if [ $# -ne 1 ] || [ ! -f "$1/scripts/run.sh" ]; then
    echo "usage: ScriptArgumentsTest.sh SOURCE_DIR" >&2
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

# The first bytes of an audio file of the kind the name's ending says: all that run.sh reads.
audio_stub() {
    case "$1" in
        *.[wW][aA][vV]|*.[bB][wW][fF]) printf 'RIFF\x24\x00\x00\x00WAVEfmt ' ;;
        *.[aA][iI][fF]|*.[aA][iI][fF][fF]) printf 'FORM\x00\x00\x00\x1eAIFFCOMM' ;;
        *.[fF][lL][aA][cC]) printf 'fLaC\x00\x00\x00\x22' ;;
        *.[oO][gG][gG]) printf 'OggS\x00\x02\x00\x00' ;;
    esac >"$1"
}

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
# Inputs whose first bytes are those of the other headers each kind may have.
printf 'RF64\xff\xff\xff\xffWAVEds64' >"$data/rf64.wav"
printf 'FORM\x00\x00\x00\x1eAIFCFVER' >"$data/aifc.aif"
printf 'ID3\x04\x00\x00\x00\x00\x00\x05ABCDEfLaC\x00\x00\x00\x22' >"$data/tagged.flac"
for f in rf64.wav aifc.aif tagged.flac; do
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
    "g++|release|build/release-gcc"
    "g++-12|tsan|build/tsan-gcc-12"
)
for f in "${folders[@]}"; do
    IFS='|' read -r cxx kind expected <<<"$f"
    CXX="$cxx" run bash "$tree/scripts/build-folder.sh" "$kind"
    [ "$status" -eq 0 ] && [ "$(cat "$work/out")" = "$tree/$expected" ] \
        || fail "CXX=$cxx build-folder.sh $kind: expected $tree/$expected"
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
mkdir -p "$data/folder.wav" "$data/locked"
: >"$data/notes.txt"
: >"$data/secret.wav"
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
chmod 000 "$data/secret.wav"
chmod 555 "$data/locked"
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
if [ "$(id -u)" -ne 0 ]; then
    # Permissions hold for anyone but root.
    refusals+=("secret.wav|secret.wav" "locked/out.wav|in.wav|locked/out.wav")
fi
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
