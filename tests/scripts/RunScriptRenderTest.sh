#!/usr/bin/env bash
# run.sh's render step with the tools and bundles of this build: what it prints on standard
# output, line for line; the host's notes and refusals stay on standard error (a cut-off input's
# note is never on standard output), the LV2 hosting's "Reloading plugin" lines are dropped, and
# the host's exit status counts. run.sh stopped by its own pid passes the stop on to the host and
# ends by it, the earlier output kept and no host left running; so does an interrupt of its whole
# process group. An install folder the user may not write stops it before the build. A render
# that fails on a full disk exits non-zero and leaves no file behind; an install that does not
# fit leaves the earlier one as it was.
# Runs a copy of scripts/ whose install, configure and build steps do nothing, with the build
# folder's tools and bundles linked in from this build.
# With "root" as sixth argument it runs only the cases that need root (full disks on tmpfs, as
# nobody), and exits 77 saying "skipped" where they cannot run; without, all the others.
# Usage: RunScriptRenderTest.sh SOURCE_DIR VEQ2HOST VEQ2RENDER LV2_BUNDLE VST3_BUNDLE [root]
set -euo pipefail
if [ $# -lt 5 ] || [ $# -gt 6 ] || [ ! -f "$1/scripts/run.sh" ] || { [ $# -eq 6 ] && [ "$6" != root ]; }; then
    echo "usage: RunScriptRenderTest.sh SOURCE_DIR VEQ2HOST VEQ2RENDER LV2_BUNDLE VST3_BUNDLE [root]" >&2
    exit 2
fi
root_cases=0
if [ "${6:-}" = root ]; then
    root_cases=1
    [ "$(id -u)" -eq 0 ] || { echo "skipped: the cases for root (full disks on tmpfs, as nobody) need root"; exit 77; }
fi
# What this test writes, with room for its longest render (about 60 MB).
ulimit -f $((400 * 1024))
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
# Others (nobody, below) find their way to the folders they are given.
chmod 755 "$work"
export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}print_suppressions=0"

tree="$work/tree"
mkdir -p "$tree/scripts" "$work/bin" "$work/home" "$work/data"
cp "$source_dir"/scripts/*.sh "$tree/scripts/"
for step in install-deps configure; do
    printf '#!/usr/bin/env bash\nexit 0\n' >"$tree/scripts/$step.sh"
done
# The build does nothing but say it was asked for.
printf '#!/usr/bin/env bash\necho "$*" >>"%s"\n' "$work/built" >"$work/bin/cmake"
chmod +x "$work/bin/cmake"
touch "$work/built"
chmod 666 "$work/built"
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
# The root cases that could not run here, said at the end.
not_run=()
# The same file cut off at a third of its frames, its header unchanged.
cp "$work/data/s16.wav" "$work/data/cut.wav"
truncate -s 64044 "$work/data/cut.wav"

# --- install folders the user may not write: refused before the build ----------------------------
# home | what is made in it | its mode (or "file") | the bundle named | what is said about it
installs=("$work/file home|.lv2|file|.lv2/VEQ2Processor.lv2|$work/file home/.lv2 is not a folder")
# OUTPUT_FOLDER [COMMAND PREFIX...]: run.sh run through the prefix for each row of installs.
installs_as() {
    local out="$1" row home made mode bundle said
    shift
    for row in "${installs[@]}"; do
        IFS='|' read -r home made mode bundle said <<<"$row"
        rm -rf "$home" && mkdir -p "$home"
        if [ "$mode" = file ]; then
            echo "not a folder" >"$home/$made"
        else
            [ -z "$made" ] || mkdir -p "$home/.lv2" "$home/.vst3"
            chmod "$mode" "$home/$made"
        fi
        : >"$work/built"
        status=0
        (cd "$work/data" && HOME="$home" exec "$@" bash "$tree/scripts/run.sh" s16.wav "$out/out.wav") \
            >"$work/out" 2>"$work/err" </dev/null || status=$?
        what="run.sh with ${made:-a home} of mode $mode${1:+ as nobody}"
        [ "$status" -eq 1 ] && [ "$(cat "$work/err")" = "scripts/run.sh: cannot install $home/$bundle: $said" ] \
            || fail "$what: expected \"scripts/run.sh: cannot install $home/$bundle: $said\""
        [ ! -s "$work/built" ] || fail "$what: built first"
        [ -z "$(ls -A "$out")" ] || fail "$what: wrote $(ls -A "$out")"
        chmod -R u+w "$home"
    done
}

if [ "$root_cases" -eq 1 ]; then
    # Homes of root's own, closed to nobody.
    installs=(
        "$work/root home||755|.lv2/VEQ2Processor.lv2|the folder $work/root home is not writable (permission denied)"
        "$work/root home|.lv2|755|.lv2/VEQ2Processor.lv2|the folder $work/root home/.lv2 is not writable (permission denied)"
    )
    if setpriv --reuid=nobody --regid=nogroup --clear-groups true 2>/dev/null; then
        chmod -R a+rX "$work/data" "$tree"
        mkdir -p "$work/nobody-out"
        chown nobody:nogroup "$work/nobody-out"
        installs_as "$work/nobody-out" setpriv --reuid=nobody --regid=nogroup --clear-groups
    else
        not_run+=("an install folder nobody may write (setpriv cannot run run.sh as nobody)")
    fi

    # --- a full disk -----------------------------------------------------------------------------
    # Small filesystems of the test's own.
    small_filesystem() {   # FOLDER
        mkdir -p "$1"
        mount -t tmpfs -o size=200k veq2-tiny "$1" 2>/dev/null && mounted+=("$1")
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
        not_run+=("the full-disk cases (no tmpfs can be mounted here)")
    fi

    [ "$failures" -eq 0 ] || { echo "$failures failures"; exit 1; }
    if [ "${#not_run[@]}" -gt 0 ]; then
        printf 'skipped: %s\n' "${not_run[@]}"
        exit 77
    fi
    echo "run.sh leaves nothing of a render or install that does not fit, and refuses install folders nobody may write"
    exit 0
fi

# --- what it prints ------------------------------------------------------------------------------
# arguments | its standard output, lines joined by "|"; nothing on standard error
installed="Installed $HOME/.lv2/VEQ2Processor.lv2 and $HOME/.vst3/VEQ2Processor.vst3"
installed+="|Standalone application: $build/VEQ2Processor_artefacts/Release/Standalone/VEQ2Processor"
installed+="|Tools (veq2host, veq2render, veq2shot): $build/bin"
# (the host's own lines between)
printed=(
    "s16.wav out.wav|Input: $work/data/s16.wav|Output: $work/data/out.wav|$installed|layout 2:2|rendered s16.wav through VEQ2Processor.lv2 into $work/data/out.wav|Result: $work/data/out.wav"
    "|Input: a demo signal, $build/demo.wav|Output: $build/demo-VEQ2.wav|$installed|layout 2:2|rendered demo.wav through VEQ2Processor.lv2 into $build/demo-VEQ2.wav|Result: $build/demo-VEQ2.wav"
)
for row in "${printed[@]}"; do
    IFS='|' read -r arguments lines <<<"$row"
    read -r -a words_of <<<"$arguments"
    run "${words_of[@]}"
    what="run.sh ${arguments:-without arguments}"
    [ "$status" -eq 0 ] && [ "$(tr '\n' '|' <"$work/out")" = "$lines|" ] || fail "$what: expected on stdout: ${lines//|/; }"
    [ ! -s "$work/err" ] || fail "$what: expected nothing on stderr"
done

# --- notes on standard error ---------------------------------------------------------------------
run cut.wav
[ "$status" -eq 0 ] && grep -q "^Result: " "$work/out" || fail "run.sh cut.wav: expected a render"
[ "$(grep -c "is cut off" "$work/err")" -eq 1 ] || fail "run.sh cut.wav: expected the cut-off note once on stderr"
! grep -q "is cut off" "$work/out" || fail "run.sh cut.wav: the cut-off note is on stdout"
! grep -q "Reloading plugin" "$work/out" "$work/err" || fail "run.sh cut.wav: the hosting's reload lines are shown"

# A stand-in for the host that says what the LV2 hosting says on reloading, and a note of its
# own, then renders, or ends with STANDIN_STATUS.
rm "$build/bin/veq2host"
cat >"$build/bin/veq2host" <<STANDIN
#!/usr/bin/env bash
echo "Reloading plugin one" >&2
echo "a note of the host" >&2
echo "Reloading plugin two" >&2
[ -z "\${STANDIN_STATUS:-}" ] || exit "\$STANDIN_STATUS"
exec "$host" "\$@"
STANDIN
chmod +x "$build/bin/veq2host"
# its status | run.sh's | run.sh's last line on stdout | its stderr, lines joined by "|"
standins=(
    "|0|Result: $work/data/out.wav|a note of the host"
    "3|1|Tools (veq2host, veq2render, veq2shot): $build/bin|a note of the host|rendering failed (host exit status 3)"
)
for row in "${standins[@]}"; do
    IFS='|' read -r standin expected last lines <<<"$row"
    rm -f "$work/data/out.wav"
    STANDIN_STATUS="$standin" run s16.wav out.wav
    what="run.sh with a host that reloads and ends with ${standin:-a render}"
    [ "$status" -eq "$expected" ] || fail "$what: expected status $expected"
    [ "$(tail -n 1 "$work/out")" = "$last" ] || fail "$what: expected \"$last\" last on stdout"
    [ "$(tr '\n' '|' <"$work/err")" = "$lines|" ] || fail "$what: expected on stderr: ${lines//|/; }"
done
rm "$build/bin/veq2host"
ln -s "$host" "$build/bin/veq2host"

# --- stopped on its way ---------------------------------------------------------------------------
# A render of some seconds, over an earlier one.
"$render" noise "$work/data/long.wav" 48000 150 2 >/dev/null
"$render" noise "$work/prev.wav" 48000 0.1 >/dev/null
# signal | sent to run.sh's pid or its process group
for row in "TERM|pid" "HUP|pid" "INT|group"; do
    IFS='|' read -r signal whom <<<"$row"
    rm -rf "$work/data/stop" && mkdir -p "$work/data/stop"
    cp "$work/prev.wav" "$work/data/stop/out.wav"
    # A group of its own, interrupts at their default as in a terminal.
    (cd "$work/data" && exec setsid env --default-signal=INT bash "$tree/scripts/run.sh" long.wav stop/out.wav) \
        >"$work/out" 2>"$work/err" </dev/null &
    pid=$!
    # Until the host has begun to write.
    child=""
    for _ in $(seq 1 1500); do
        [ -n "$child" ] || child="$(pgrep -P "$pid" -x veq2host || true)"
        [ -z "$child" ] || ! ls -A "$work/data/stop" | grep -q '^\.' || break
        sleep 0.02
    done
    if [ "$whom" = group ]; then kill -s "$signal" -- "-$pid"; else kill -s "$signal" "$pid"; fi
    status=0
    wait "$pid" 2>/dev/null || status=$?
    what="run.sh sent SIG$signal to its $whom mid-render"
    [ -n "$child" ] || fail "$what: no host seen"
    [ "$status" -eq $((128 + $(kill -l "$signal"))) ] || fail "$what: expected the status of SIG$signal"
    for _ in $(seq 1 100); do
        [ -n "$child" ] && [ -e "/proc/$child" ] || break
        sleep 0.1
    done
    if [ -n "$child" ] && [ -e "/proc/$child" ]; then
        fail "$what: its host runs on 10 s later"
        kill -KILL "$child" 2>/dev/null || true
    fi
    cmp -s "$work/prev.wav" "$work/data/stop/out.wav" || fail "$what: out.wav changed"
    [ "$(ls -A "$work/data/stop")" = out.wav ] || fail "$what: left $(ls -A "$work/data/stop" | tr '\n' ' ')"
done

if [ "$(id -u)" -ne 0 ]; then
    # As root, modes do not hold: the cases for root run these as nobody.
    installs+=(
        "$work/closed home|.lv2|555|.lv2/VEQ2Processor.lv2|the folder $work/closed home/.lv2 is not writable (permission denied)"
        "$work/closed home|.vst3|555|.vst3/VEQ2Processor.vst3|the folder $work/closed home/.vst3 is not writable (permission denied)"
    )
fi
mkdir -p "$work/own-out"
installs_as "$work/own-out"

[ "$failures" -eq 0 ] || { echo "$failures failures"; exit 1; }
echo "run.sh prints what it did, keeps the host's notes on stderr, passes a stop on to the host and refuses install folders it may not write"
