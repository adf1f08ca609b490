#!/usr/bin/env bash
# run.sh's render step with the tools and bundles of this build: the host's notes and refusals stay
# on standard error (a cut-off input's note is never on standard output), the LV2 hosting's
# "Reloading plugin" lines are dropped, and a render that fails on a full disk exits non-zero
# and leaves no file behind; an install that does not fit leaves the earlier one as it was.
# Runs a copy of scripts/ whose install, configure and build steps do nothing, with the build
# folder's tools and bundles linked in from this build.
# Usage: RunScriptRenderTest.sh SOURCE_DIR VEQ2HOST VEQ2RENDER LV2_BUNDLE VST3_BUNDLE
set -euo pipefail
if [ $# -ne 5 ] || [ ! -f "$1/scripts/run.sh" ]; then
    echo "usage: RunScriptRenderTest.sh SOURCE_DIR VEQ2HOST VEQ2RENDER LV2_BUNDLE VST3_BUNDLE" >&2
    exit 2
fi
source_dir="$(cd "$1" && pwd)"
host="$(realpath "$2")"; render="$(realpath "$3")"; lv2="$(realpath "$4")"; vst3="$(realpath "$5")"
work="$(mktemp -d --tmpdir veq2-run-render-XXXXXX)"
mounted=()
cleanup() {
    local m
    for m in "${mounted[@]}"; do umount "$m" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT
export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}print_suppressions=0"

tree="$work/tree"
mkdir -p "$tree/scripts" "$work/bin" "$work/home" "$work/data"
cp "$source_dir"/scripts/*.sh "$tree/scripts/"
for step in install-deps configure; do
    printf '#!/usr/bin/env bash\nexit 0\n' >"$tree/scripts/$step.sh"
done
printf '#!/usr/bin/env bash\nexit 0\n' >"$work/bin/cmake"
chmod +x "$work/bin/cmake"
export PATH="$work/bin:$PATH"
export HOME="$work/home"
unset CC CXX
build="$tree/build/release"
mkdir -p "$build/bin" "$build/VEQ2Processor_artefacts/Release/LV2" "$build/VEQ2Processor_artefacts/Release/VST3"
ln -s "$host" "$build/bin/veq2host"
ln -s "$render" "$build/bin/veq2render"
cp -rL "$lv2" "$build/VEQ2Processor_artefacts/Release/LV2/VEQ2Processor.lv2"
cp -rL "$vst3" "$build/VEQ2Processor_artefacts/Release/VST3/VEQ2Processor.vst3"

failures=0
fail() {
    echo "FAILED: $* (status $status)"
    sed 's/^/  stdout: /' "$work/out" | tail -n 4
    sed 's/^/  stderr: /' "$work/err" | tail -n 4
    failures=$((failures + 1))
}
run() {
    status=0
    (cd "$work/data" && bash "$tree/scripts/run.sh" "$@") >"$work/out" 2>"$work/err" </dev/null || status=$?
}

"$render" noise "$work/data/s16.wav" 48000 1 >/dev/null
# The same file cut off at a third of its frames, its header unchanged.
cp "$work/data/s16.wav" "$work/data/cut.wav"
truncate -s 64044 "$work/data/cut.wav"

# --- notes on standard error ---------------------------------------------------------------------
run cut.wav
[ "$status" -eq 0 ] && grep -q "^Result: " "$work/out" || fail "run.sh cut.wav: expected a render"
[ "$(grep -c "is cut off" "$work/err")" -eq 1 ] || fail "run.sh cut.wav: expected the cut-off note once on stderr"
! grep -q "is cut off" "$work/out" || fail "run.sh cut.wav: the cut-off note is on stdout"
! grep -q "Reloading plugin" "$work/out" "$work/err" || fail "run.sh cut.wav: the hosting's reload lines are shown"

# --- a full disk ---------------------------------------------------------------------------------
# Small filesystems of the test's own; mounting one needs root.
small_filesystem() {   # FOLDER
    mkdir -p "$1"
    [ "$(id -u)" -eq 0 ] && mount -t tmpfs -o size=200k veq2-tiny "$1" 2>/dev/null && mounted+=("$1")
}
# The render of one second of 16-bit stereo is twice its size, more than the filesystem holds.
tiny="$work/data/tiny"
if small_filesystem "$tiny"; then
    run s16.wav tiny/out.wav
    [ "$status" -ne 0 ] && grep -q "space" "$work/err" && [ -z "$(ls -A "$tiny")" ] \
        || fail "run.sh s16.wav tiny/out.wav on a full disk: expected a failure naming the space and no file left"
    # An earlier render of that name stays as it was.
    "$render" noise "$tiny/prev.wav" 48000 0.1 >/dev/null
    cp "$tiny/prev.wav" "$work/prev.wav"
    run s16.wav tiny/prev.wav
    [ "$status" -ne 0 ] && grep -q "space" "$work/err" && cmp -s "$tiny/prev.wav" "$work/prev.wav" \
        && [ "$(ls -A "$tiny")" = prev.wav ] \
        || fail "run.sh s16.wav tiny/prev.wav on a full disk: expected a failure and the earlier file as it was"

    # A home too small for the bundles: the earlier install stays, nothing half-copied is left.
    if small_filesystem "$work/small home"; then
        mkdir -p "$work/small home/.lv2/VEQ2Processor.lv2"
        echo "an earlier install" >"$work/small home/.lv2/VEQ2Processor.lv2/manifest.ttl"
        HOME="$work/small home" run s16.wav out.wav
        [ "$status" -ne 0 ] && grep -q "cannot install" "$work/err" \
            && [ "$(cat "$work/small home/.lv2/VEQ2Processor.lv2/manifest.ttl")" = "an earlier install" ] \
            && [ "$(ls -A "$work/small home/.lv2")" = VEQ2Processor.lv2 ] && [ ! -e "$work/data/out.wav" ] \
            || fail "run.sh with a full home: expected a failure and the earlier install as it was"
    fi
else
    echo "skipped: the full-disk cases (they mount small filesystems, which needs root)"
fi

[ "$failures" -eq 0 ] || { echo "$failures failures"; exit 1; }
echo "run.sh keeps the host's notes on stderr and leaves nothing of a failed render"
