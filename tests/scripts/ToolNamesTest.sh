#!/usr/bin/env bash
# veq2host takes any name: inputs, outputs and bundles (LV2 and VST3) whose paths hold accents,
# spaces and other scripts, under a HOME and a TMPDIR whose paths hold them too. Each render is
# written under exactly the name given and nothing else is written beside it. It renders through
# exactly the bundle it is given: a bundle that is missing, holds no VEQ2 Processor or cannot load
# fails, whatever ~/.lv2 holds; a folder that holds bundles is said to be none, before the
# hosting reads it. A render never replaces its input. A gain outside "Output Gain"'s range is
# said to be clamped; the typographic minus sign is a minus.
# Usage: ToolNamesTest.sh VEQ2HOST VEQ2RENDER LV2_BUNDLE VST3_BUNDLE
set -euo pipefail
# What the test writes is a few MB a file: a runaway writer stops at 256 MB.
ulimit -f $((256 * 1024))
if [ $# -ne 4 ]; then
    echo "usage: ToolNamesTest.sh VEQ2HOST VEQ2RENDER LV2_BUNDLE VST3_BUNDLE" >&2
    exit 2
fi
host="$(realpath "$1")"; render="$(realpath "$2")"; lv2="$(realpath "$3")"; vst3="$(realpath "$4")"
work="$(mktemp -d --tmpdir "veq2-tool-names-ü-XXXXXX")"
trap 'rm -rf "$work"' EXIT
export HOME="$work/hömé Ω"
export TMPDIR="$work/témp 一"
mkdir -p "$HOME/.lv2" "$TMPDIR"

# The bundles as run.sh installs them, and copies in folders with accents and other scripts.
cp -r "$lv2" "$HOME/.lv2/VEQ2Processor.lv2"
bundles=("$HOME/plug-ins é/VEQ2Processor.lv2" "$HOME/.vst3 ü/Ελληνικά 音楽/VEQ2Processor.vst3")
mkdir -p "${bundles[0]%/*}" "${bundles[1]%/*}"
cp -r "$lv2" "${bundles[0]}"
cp -r "$vst3" "${bundles[1]}"

failures=0
fail() {
    echo "FAILED: $* (status $status)"
    sed 's/^/  /' "$work/log" | head -n 5
    failures=$((failures + 1))
}
run() {
    status=0
    "$@" >"$work/log" 2>&1 </dev/null || status=$?
}
# The names in a folder, one a line, sorted.
listing() {
    (cd "$1" && find . -mindepth 1 -maxdepth 1 -printf '%f\n' | LC_ALL=C sort)
}

"$render" noise "$work/in.wav" 48000 0.05 2 >/dev/null

# --- every name, through each bundle ----------------------------------------------------------
names=("chanson é.wav" "Über straße.wav" "τραγούδι.wav" "音楽 テスト.wav" "two  spaces.wav" "ça-ô ñ.WAV")
folder="$work/dossier é ü"
for bundle in "${bundles[@]}"; do
    for name in "${names[@]}"; do
        rm -rf "$folder"
        mkdir -p "$folder"
        cp "$work/in.wav" "$folder/$name"
        run "$host" render "$bundle" "$folder/$name" "$folder/rendu $name"
        expected="$(printf '%s\n' "$name" "rendu $name" | LC_ALL=C sort)"
        [ "$status" -eq 0 ] && [ -s "$folder/rendu $name" ] && [ "$(listing "$folder")" = "$expected" ] \
            && grep -qF "into $folder/rendu $name" "$work/log" \
            || fail "render through $bundle of '$name': expected exactly '$name' and 'rendu $name' in the folder, got: $(listing "$folder" | tr '\n' '|')"
    done
done
# Relative names, from a folder with accents, through the LV2 in ~/.lv2.
rm -rf "$folder"; mkdir -p "$folder"
cp "$work/in.wav" "$folder/Über straße.wav"
status=0
(cd "$folder" && "$host" render ~/.lv2/VEQ2Processor.lv2 "Über straße.wav" "rendu ü.wav") >"$work/log" 2>&1 || status=$?
[ "$status" -eq 0 ] && [ "$(listing "$folder")" = "$(printf '%s\n' "rendu ü.wav" "Über straße.wav" | LC_ALL=C sort)" ] \
    || fail "relative names in $folder: got $(listing "$folder" | tr '\n' '|')"
# TMPDIR (which holds the host's own scratch folders) is left as it was.
[ -z "$(ls -A "$TMPDIR")" ] || { status=0; fail "left in TMPDIR: $(ls -A "$TMPDIR" | tr '\n' ' ')"; }

# --- exactly the given bundle -----------------------------------------------------------------
# A copy whose library cannot load: beside the good one in ~/.lv2, and elsewhere.
mkdir -p "$work/broken é"
cp -r "$lv2" "$work/broken é/VEQ2Processor.lv2"
for so in "$work/broken é/VEQ2Processor.lv2"/*.so; do echo "not a library" >"$so"; done
cp -r "$work/broken é/VEQ2Processor.lv2" "$HOME/.lv2/VEQ2Processor-broken.lv2"
mkdir -p "$HOME/.lv2/Other.lv2" "$work/not a bundle.vst3"
: >"$work/a file.lv2"
# bundle | what the message says
refused=(
    "$HOME/.lv2/NoSuch.lv2|no bundle at $HOME/.lv2/NoSuch.lv2"
    "$work/nowhere ü/VEQ2Processor.vst3|no bundle at $work/nowhere ü/VEQ2Processor.vst3"
    "$work/a file.lv2|not a bundle: $work/a file.lv2"
    "$HOME/.lv2/Other.lv2|no VEQ2 Processor in $HOME/.lv2/Other.lv2"
    "$work/not a bundle.vst3|no VEQ2 Processor in $work/not a bundle.vst3"
    "$work/broken é/VEQ2Processor.lv2|"
    "$HOME/.lv2/VEQ2Processor-broken.lv2|"
)
for r in "${refused[@]}"; do
    bundle="${r%%|*}"; said="${r#*|}"
    rm -f "$work/out.wav"
    run "$host" render "$bundle" "$work/in.wav" "$work/out.wav"
    [ "$status" -ne 0 ] && [ ! -e "$work/out.wav" ] && { [ -z "$said" ] || grep -qF "$said" "$work/log"; } \
        || fail "render through $bundle: expected a failure${said:+ saying \"$said\"} and no output"
done
# A folder that holds bundles is not one: only the tool's own message is shown, naming them.
# folder | what the one line of output says
parents=(
    "$HOME/.lv2|veq2host: no VEQ2 Processor in $HOME/.lv2: it holds no manifest.ttl, so it is not an LV2 bundle (give a bundle inside it: VEQ2Processor-broken.lv2, VEQ2Processor.lv2)"
    "${bundles[1]%/*}|veq2host: no VEQ2 Processor in ${bundles[1]%/*}: it holds no Contents/x86_64-linux/Ελληνικά 音楽.so, so it is not a VST3 bundle (give a bundle inside it: VEQ2Processor.vst3)"
)
for p in "${parents[@]}"; do
    rm -f "$work/out.wav"
    run "$host" render "${p%%|*}" "$work/in.wav" "$work/out.wav"
    [ "$status" -eq 1 ] && [ ! -e "$work/out.wav" ] && [ "$(cat "$work/log")" = "${p#*|}" ] \
        || fail "render through ${p%%|*}: expected only \"${p#*|}\""
done
# The good copy renders whatever else ~/.lv2 holds, the broken one beside it included.
run "$host" render "${bundles[0]}" "$work/in.wav" "$work/out.wav"
[ "$status" -eq 0 ] && [ -s "$work/out.wav" ] || fail "render through ${bundles[0]} beside a broken copy in ~/.lv2"

# --- a render never replaces its input ----------------------------------------------------------
mkdir -p "$work/même"
cp "$work/in.wav" "$work/même/X é.wav"
cp "$work/in.wav" "$work/original.wav"
ln -s "X é.wav" "$work/même/link.wav"
ln "$work/même/X é.wav" "$work/même/hard link.wav"
for out in "$work/même/X é.wav" "$work/même/./X é.wav" "$work/même/../même/X é.wav" "$work/même/link.wav" \
           "$work/même/hard link.wav"; do
    run "$host" render "${bundles[0]}" "$work/même/X é.wav" "$out"
    [ "$status" -eq 2 ] && grep -qF "is the input" "$work/log" && cmp -s "$work/même/X é.wav" "$work/original.wav" \
        || fail "render of X é.wav into $out: expected a refusal and the input as it was"
    run "$render" render "$work/même/X é.wav" "$out"
    [ "$status" -eq 2 ] && grep -qF "is the input" "$work/log" && cmp -s "$work/même/X é.wav" "$work/original.wav" \
        || fail "veq2render render X é.wav into $out: expected a refusal and the input as it was"
done
run "$host" render "${bundles[1]}" "$work/même/X é.wav" "$work/même/X é.wav"
[ "$status" -eq 2 ] && cmp -s "$work/même/X é.wav" "$work/original.wav" || fail "render through the VST3 into its input"

# --- blocks and gains ---------------------------------------------------------------------------
for bundle in "${bundles[@]}"; do
    for block in 1 65536; do
        run "$host" render "$bundle" "$work/in.wav" "$work/out.wav" "$block"
        [ "$status" -eq 0 ] && [ -s "$work/out.wav" ] || fail "render through $bundle in blocks of $block"
    done
done
# gain | what stderr says (nothing about a clamp when empty)
for bundle in "${bundles[@]}"; do
    gains=("30|clamped to +24 dB" "-200|clamped to -120 dB" "24|")
    [ "$bundle" != "${bundles[0]}" ] || gains+=("+24.5 dB|clamped to +24 dB" "-120.01|clamped to -120 dB" "-120|" "-oo|")
    for g in "${gains[@]}"; do
        gain="${g%%|*}"; said="${g#*|}"
        status=0
        "$host" render "$bundle" "$work/in.wav" "$work/gain $gain.wav" --gain "$gain" >"$work/log" 2>"$work/err" || status=$?
        if [ -n "$said" ]; then
            [ "$status" -eq 0 ] && [ -s "$work/gain $gain.wav" ] && grep -qF "$said" "$work/err" \
                || fail "render through $bundle --gain '$gain': expected a render and \"$said\" on stderr"
        else
            [ "$status" -eq 0 ] && ! grep -q "clamped" "$work/err" || fail "render through $bundle --gain '$gain' said a clamp"
        fi
    done
    # Clamped, it plays at the top of the range.
    "$host" compare "$work/gain 30.wav" "$work/gain 24.wav" 0 >"$work/log" 2>&1 || { status=$?; fail "--gain 30 through $bundle does not play as --gain 24"; }
    rm -f "$work/gain "*.wav
    # The typographic minus sign is a minus.
    "$host" render "$bundle" "$work/in.wav" "$work/minus.wav" --gain -6 >/dev/null 2>&1
    run "$host" render "$bundle" "$work/in.wav" "$work/typographic.wav" --gain "−6"
    [ "$status" -eq 0 ] && "$host" compare "$work/minus.wav" "$work/typographic.wav" 0 >/dev/null \
        || fail "render through $bundle --gain −6 (U+2212) differs from --gain -6"
    rm -f "$work/minus.wav" "$work/typographic.wav"
done

echo "tool names: $failures failures"
[ "$failures" -eq 0 ]
