#!/usr/bin/env bash
# The tools' arguments: veq2host and veq2shot read a gain the same way, a decimal number of
# decibels with an optional sign (the typographic minus too) and "dB", or -oo or -inf, and refuse
# anything else with status 2 before they load or write anything; veq2render refuses numbers it
# cannot read, veq2host a block size outside 1 to 65536, veq2shot a scale outside the editor's
# range, each saying why; a word that is not UTF-8 is refused. Missing or wrong arguments are
# named in one line before the usage. Each tool prints its usage on stdout for -h and --help.
# veq2shot keeps its scratch HOME in TMPDIR and removes it, and writes nothing but its picture.
# Needs an X display for veq2shot (the suite runs under xvfb-run).
# veq2render render takes -- before or between its words; veq2host render takes its options
# anywhere before --, and names (and BLOCK) after it.
# Usage: ToolArgumentsTest.sh VEQ2HOST VEQ2RENDER VEQ2SHOT
set -euo pipefail
# What the test writes is small: a runaway writer stops at 256 MB.
ulimit -f $((256 * 1024))
if [ $# -ne 3 ]; then
    echo "usage: ToolArgumentsTest.sh VEQ2HOST VEQ2RENDER VEQ2SHOT" >&2
    exit 2
fi
host="$(realpath "$1")"; render="$(realpath "$2")"; shot="$(realpath "$3")"
work="$(mktemp -d --tmpdir veq2-tool-arguments-XXXXXX)"
trap 'rm -rf "$work"' EXIT
export HOME="$work/home"
mkdir -p "$HOME" "$work/cwd" "$work/tmp"

failures=0
fail() {
    echo "FAILED: $* (status $status)"
    sed 's/^/  /' "$work/log" | head -n 5
    failures=$((failures + 1))
}
run() {
    status=0
    (cd "$work/cwd" && "$@") >"$work/log" 2>&1 </dev/null || status=$?
}

good_gains=(0 -12 +3.5 -.5 12. -92 -120 -92dB "-6 dB" -6DB -oo -inf -INF "-oo dB" -infdB 30 -200 "−6" "−6 dB" "−oo"
            "−.5")
bad_gains=(abc "" 12x -12dBFS "- 12" 1e3 0x10 +inf inf nan -oo- "--12" "1.2.3" dB -)

# veq2host render: a bad gain is refused before the bundle or the input is even looked at (there
# is none here); a good one gets as far as the missing input.
for g in "${good_gains[@]}"; do
    run "$host" render "$work/none.lv2" "$work/none.wav" "$work/out.wav" --gain "$g"
    [ "$status" -eq 2 ] && grep -q "cannot read" "$work/log" || fail "veq2host render --gain '$g' refused"
done
for g in "${bad_gains[@]}" "−−6" "6−"; do
    run "$host" render "$work/none.lv2" "$work/none.wav" "$work/out.wav" --gain "$g"
    [ "$status" -eq 2 ] && grep -q -- "--gain takes" "$work/log" || fail "veq2host render --gain '$g' accepted"
done
# The refusal shows the gain as it was typed.
run "$host" render "$work/none.lv2" "$work/none.wav" "$work/out.wav" --gain "−6x"
grep -qF 'not "−6x"' "$work/log" || fail "veq2host render --gain −6x: the gain not shown as typed"
# BLOCK: a number of samples from 1 to 65536, or refused before anything is loaded.
for b in 0 00 65537 4294967297 4294967296 99999999999 999999999999999999999; do
    run "$host" render "$work/none.lv2" "$work/none.wav" "$work/out.wav" "$b"
    [ "$status" -eq 2 ] && grep -q "BLOCK takes a number of samples from 1 to 65536" "$work/log" \
        || fail "veq2host render BLOCK $b accepted"
done
for b in 1 512 65536; do
    run "$host" render "$work/none.lv2" "$work/none.wav" "$work/out.wav" "$b"
    [ "$status" -eq 2 ] && grep -q "cannot read" "$work/log" || fail "veq2host render BLOCK $b refused"
done
# A word that is not UTF-8 (here Latin-1) is said so rather than read as another name.
for tool in "$host render $work/none.lv2 $work/none.wav" "$render render $work/none.wav" "env -u DISPLAY $shot"; do
    read -r -a words <<<"$tool"
    run "${words[@]}" "$(printf 'sortie \xe9.wav')"
    [ "$status" -eq 2 ] && grep -q "is not UTF-8" "$work/log" && [ -z "$(ls -A "$work/cwd")" ] || fail "$tool with a Latin-1 name"
done
run "$host" render "$work/none.lv2" "$work/none.wav" "$work/out.wav" --gain
[ "$status" -eq 2 ] || fail "veq2host render --gain without a value"
# The level check takes a number of decibels too.
for g in abc -oo 12x; do
    run "$host" gain "$work/a.wav" "$work/b.wav" "$g" 0.01
    [ "$status" -eq 2 ] || fail "veq2host gain with '$g'"
done
run "$host" gain "$work/a.wav" "$work/b.wav" -12 abc
[ "$status" -eq 2 ] || fail "veq2host gain with tolerance abc"
# deadshare and deadmount take what their usage says, and nothing else.
for a in "abc" "0" "10 abc" "10 -5" "10 never x"; do
    read -r -a words <<<"$a"
    run "$host" deadshare "$work/none.lv2" "${words[@]}"
    [ "$status" -eq 2 ] || fail "veq2host deadshare BUNDLE $a"
done
run "$host" deadmount "$work/none.lv2" abc
[ "$status" -eq 2 ] || fail "veq2host deadmount BUNDLE abc"

# veq2shot: the same gains, refused before it needs a display.
for g in "${bad_gains[@]}"; do
    run env -u DISPLAY "$shot" "$work/shot.png" --gain "$g"
    [ "$status" -eq 2 ] && grep -q -- "--gain takes" "$work/log" || fail "veq2shot --gain '$g' accepted"
done
for g in "${good_gains[@]}"; do
    run env -u DISPLAY "$shot" "$work/shot.png" --gain "$g"
    [ "$status" -eq 2 ] && grep -q "no X display" "$work/log" || fail "veq2shot --gain '$g' refused"
done
# A gain outside "Output Gain"'s range is said to be clamped, one inside it is not.
for g in "30|clamped to +24 dB" "-200|clamped to -120 dB" "−121|clamped to -120 dB" "24|" "-120|" "-oo|"; do
    run env -u DISPLAY "$shot" "$work/shot.png" --gain "${g%%|*}"
    if [ -n "${g#*|}" ]; then grep -qF "${g#*|}" "$work/log" || fail "veq2shot --gain ${g%%|*}: no word of the clamp"
    else ! grep -q "clamped" "$work/log" || fail "veq2shot --gain ${g%%|*}: a clamp said"; fi
done
# arguments | the reason given before the usage
scale="--scale takes a factor from 0.25 to 4"
for a in "|no picture named" "--scale|$scale" "--scale 0 out.png|$scale, not \"0\"" \
         "--scale abc out.png|$scale, not \"abc\"" "--scale 10 out.png|$scale, not \"10\"" \
         "--scale 0.2 out.png|$scale, not \"0.2\"" "--scale 4.01 out.png|$scale, not \"4.01\"" \
         "--scale -1 out.png|$scale, not \"-1\"" "a.png b.png|one picture at a time" \
         "--bogus a.png|unknown option --bogus"; do
    read -r -a words <<<"${a%%|*}"
    run env -u DISPLAY "$shot" "${words[@]}"
    [ "$status" -eq 2 ] && grep -qF "veq2shot: ${a#*|}" "$work/log" && grep -q "^usage: veq2shot" "$work/log" \
        || fail "veq2shot ${a%%|*}: expected \"${a#*|}\" and the usage"
done
for a in 0.25 1 2.5 4; do
    run env -u DISPLAY "$shot" "$work/shot.png" --scale "$a"
    [ "$status" -eq 2 ] && grep -q "no X display" "$work/log" || fail "veq2shot --scale $a refused"
done
for help in -h --help; do
    run "$shot" "$help"
    [ "$status" -eq 0 ] && grep -q "^usage: veq2shot" "$work/log" || fail "veq2shot $help"
    run "$render" "$help"
    [ "$status" -eq 0 ] && grep -q "^usage: veq2render" "$work/log" || fail "veq2render $help"
    run "$host" "$help"
    [ "$status" -eq 0 ] && grep -q "^usage: veq2host" "$work/log" || fail "veq2host $help"
    # On stdout, nothing on stderr.
    for tool in "$host" "$render" "$shot"; do
        status=0
        "$tool" "$help" 2>"$work/log" >/dev/null || status=$?
        [ "$status" -eq 0 ] && [ ! -s "$work/log" ] || fail "$(basename "$tool") $help wrote on stderr"
    done
done

# veq2render: numbers it cannot read are refused, nothing is written.
for a in "impulse i.wav abc 1" "impulse i.wav 48000 abc" "impulse i.wav 48000 1 0" "impulse i.wav 48000 1 2 x" \
         "noise n.wav 0 1" "noise n.wav 48000 1 65" "render none.wav o.wav 0" "render none.wav o.wav 12x" \
         "render none.wav o.wav 64 2" "demo"; do
    read -r -a words <<<"$a"
    run "$render" "${words[@]}"
    [ "$status" -eq 2 ] && grep -q "^usage: veq2render" "$work/log" && [ -z "$(ls -A "$work/cwd")" ] || fail "veq2render $a"
done

# -- and the options in any order. veq2render renders; veq2host, given no bundle, gets as far as
# loading it, past the input: each word was taken for what it is. A name after -- may begin with
# dashes.
"$render" noise "$work/in.wav" 48000 0.1 >/dev/null
cp "$work/in.wav" "$work/-in.wav"
# words, with @in, @out and @b for the input, the output and the bundle | what the one line says
orders=(
    "render -- @in @out|rendered"
    "render @in -- @out|rendered"
    "render @in @out -- 256 2:2|rendered"
    "render -- $work/-in.wav $work/-out.wav 64|rendered"
    "render -- @in @out 0|BLOCK must be 1 to 65536"
    "render -- @in|render needs an output file"
    "host render --gain -6 -- @b @in @out|no bundle at $work/none.lv2"
    "host render --as-track --gain -6 @b @in @out 256|no bundle at $work/none.lv2"
    "host render @b --gain −6 @in --as-track @out|no bundle at $work/none.lv2"
    "host render @b @in @out --gain -6 --as-track|no bundle at $work/none.lv2"
    "host render --gain -6 -- @b $work/-in.wav $work/-out.wav 128|no bundle at $work/none.lv2"
    "host render --gain -6 -- @b @in|render needs an output file"
    "host render -- @b @in @out --gain -6|too many arguments for render"
    "host render @b @in @out x|BLOCK takes a number of samples from 1 to 65536, not x"
    "host render --gain -6 @b @in @out -- 0|BLOCK takes a number of samples from 1 to 65536, not 0"
    "host render --bogus @b @in @out|unknown render option --bogus"
)
for o in "${orders[@]}"; do
    words="${o%%|*}"; said="${o#*|}"
    words="${words//@in/$work/in.wav}"; words="${words//@out/$work/out.wav}"; words="${words//@b/$work/none.lv2}"
    read -r -a words <<<"$words"
    rm -f "$work/out.wav" "$work/-out.wav"
    if [ "${words[0]}" = host ]; then run "$host" "${words[@]:1}"; else run "$render" "${words[@]}"; fi
    if [ "$said" = rendered ]; then
        [ "$status" -eq 0 ] && grep -q "^rendered" "$work/log" && { [ -s "$work/out.wav" ] || [ -s "$work/-out.wav" ]; } \
            || fail "veq2render ${o%%|*}: expected a render"
    else
        [ "$status" -ne 0 ] && head -n 1 "$work/log" | grep -qF "$said" && [ ! -e "$work/out.wav" ] && [ ! -e "$work/-out.wav" ] \
            || fail "${o%%|*}: expected \"$said\" and nothing written"
    fi
done
rm -f "$work/in.wav" "$work/-in.wav"

# What is missing or wrong is said in one line before the usage, with status 2, nothing written.
# tool | arguments | the reason
for a in "host|render none.lv2 none.wav|render needs an output file" \
         "host|render none.lv2 none.wav --gain -6|render needs an output file" \
         "host|render none.lv2|render needs an input file and an output file" \
         "host|render|render needs a bundle, an input file and an output file" \
         "host|info|wrong arguments for info: it takes BUNDLE" \
         "host|compare a.wav|wrong arguments for compare: it takes A.wav B.wav TOLERANCE" \
         "host|bogus none.lv2|unknown command bogus" \
         "render|render a.wav|render needs an output file" \
         "render|render|render needs an input file and an output file" \
         "render|render none.wav o.wav 0|BLOCK must be 1 to 65536" \
         "render|render none.wav o.wav 65537|BLOCK must be 1 to 65536" \
         "render|render none.wav o.wav 64 2|I:O must be two channel counts from 1 to 64" \
         "render|render none.wav o.wav 64 2:2 x|too many arguments for render" \
         "render|impulse i.wav abc 1|RATE must be a number of samples per second above 0" \
         "render|impulse i.wav 48000 0|SECONDS must be a number above 0" \
         "render|impulse i.wav 48000 1 2 x|AT must be a number of seconds from 0" \
         "render|noise n.wav 48000 1 65|CHANNELS must be 1 to 64" \
         "render|noise n.wav 48000|noise needs a length in SECONDS" \
         "render|demo|demo needs an output file" \
         "render|lv2state state|lv2state needs a plug-in URI" \
         "render|bogus|unknown command bogus"; do
    IFS='|' read -r tool words reason <<<"$a"
    read -r -a words <<<"$words"
    if [ "$tool" = host ]; then run "$host" "${words[@]}"; else run "$render" "${words[@]}"; fi
    [ "$status" -eq 2 ] && head -n 1 "$work/log" | grep -q "^veq2$tool: " && head -n 1 "$work/log" | grep -qF "$reason" \
        && sed -n 2p "$work/log" | grep -q "^usage: veq2$tool " && [ -z "$(ls -A "$work/cwd")" ] \
        || fail "veq2$tool ${words[*]}: expected \"$reason\" on the first line, then the usage"
done

# The README's picture: TMPDIR holds veq2shot's scratch HOME while it runs and nothing after it,
# and the folder it was started in gets the picture alone. A TMPDIR that cannot hold a folder is
# said so.
if [ -n "${DISPLAY:-}" ]; then
    mkdir -p "$work/cwd/build"
    run env TMPDIR="$work/tmp" "$shot" build/editor.png --gain -11
    [ "$status" -eq 0 ] && [ -s "$work/cwd/build/editor.png" ] && [ -z "$(ls -A "$work/tmp")" ] \
        && [ "$(cd "$work/cwd" && find . -mindepth 1 | sort | tr '\n' ' ')" = "./build ./build/editor.png " ] \
        || fail "veq2shot build/editor.png --gain -11 with TMPDIR=$work/tmp"
    rm -rf "$work/cwd/build"
    run env TMPDIR="$work/no-such-folder" "$shot" editor.png
    [ "$status" -eq 1 ] && grep -q "temporary folder" "$work/log" && [ ! -e "$work/cwd/editor.png" ] \
        || fail "veq2shot with TMPDIR naming no folder"
else
    echo "no X display: the picture itself is not taken"
fi

echo "tool arguments: $failures failures"
[ "$failures" -eq 0 ]
