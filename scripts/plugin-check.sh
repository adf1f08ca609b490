#!/usr/bin/env bash
# Checks the built plug-in bundles in real hosts.
# editors, vst3views, deadshare, deadmount and standalone need an X display (the suite runs under xvfb-run).
# Every host's exit status counts, also where its output goes through a filter (pipefail).
# Scratch files go into a folder in TMPDIR (/tmp by default), removed at the end.
set -euo pipefail
modes="formats mono gain jalv jalvplaythrough hostile playthrough editors vst3views oversized allocations recall ardour deadshare deadmount memory standalone"
usage() {
    echo "usage: scripts/plugin-check.sh MODE LV2_BUNDLE VST3_BUNDLE VEQ2HOST VEQ2RENDER"
    echo "       scripts/plugin-check.sh memory LV2_BUNDLE VST3_BUNDLE VEQ2HOST VEQ2RENDER [SECONDS [LIMIT_MB]]"
    echo "       scripts/plugin-check.sh standalone LV2_BUNDLE VST3_BUNDLE VEQ2HOST VEQ2RENDER STANDALONE_APP"
    echo "  MODE: one of $modes"
    echo "  the tools are built into BUILD/bin, the bundles into BUILD/VEQ2Processor_artefacts/Release/{LV2,VST3}"
}
bad_usage() {
    echo "scripts/plugin-check.sh: $*" >&2
    usage >&2
    exit 2
}
case "${1:-}" in
    -h|--help) usage; exit 0 ;;
    "") bad_usage "no mode given" ;;
esac
what="$1"
case " $modes " in
    *" $what "*) ;;
    *) bad_usage "unknown mode '$what'" ;;
esac
case "$what" in
    memory)     [ $# -ge 5 ] && [ $# -le 7 ] || bad_usage "$what takes 4 to 6 arguments after the mode" ;;
    standalone) [ $# -eq 6 ] || bad_usage "$what takes 5 arguments after the mode" ;;
    *)          [ $# -eq 5 ] || bad_usage "$what takes 4 arguments after the mode" ;;
esac
[ -d "$2" ] || bad_usage "no LV2 bundle at $2"
[ -d "$3" ] || bad_usage "no VST3 bundle at $3"
[ -x "$4" ] || bad_usage "no veq2host at $4"
[ -x "$5" ] || bad_usage "no veq2render at $5"
lv2="$(realpath "$2")"; vst3="$(realpath "$3")"; host="$4"; render="$5"
uri="https://orvanel.com/plugins/VEQ2Processor"

work="$(mktemp -d --tmpdir veq2-plugin-check-XXXXXX)"
cleanup() {
    for pid in ${probepid:-} ${jalvpid:-}; do kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true; done
    [ -n "${jackpid:-}" ] && kill "$jackpid" 2>/dev/null && wait "$jackpid" 2>/dev/null || true
    [ -n "${apppid:-}" ] && kill -KILL "$apppid" 2>/dev/null && wait "$apppid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
export HOME="$work/home"
mkdir -p "$HOME"

# Drops the LV2 hosting's "Reloading plugin" lines; no line left is no failure.
drop_reloading() {
    grep -av "Reloading plugin" || [ $? -eq 1 ]
}

# Runs a command with its output dropped and prints its peak resident memory in MB.
peak_mb() {
    python3 -c 'import resource, subprocess, sys
done = subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL)
print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss // 1024)
sys.exit(done.returncode)' "$@"
}

# Starts a JACK server with the dummy driver (48 kHz, blocks of 256) for this check's clients.
start_jack() {
    local server="veq2-$$"
    jackd -n "$server" -d dummy -r 48000 -p 256 >"$work/jackd.log" 2>&1 &
    jackpid=$!
    export JACK_DEFAULT_SERVER="$server"
    for i in $(seq 50); do jack_lsp >/dev/null 2>&1 && break; sleep 0.1; done
}

case "$what" in
formats)
    "$host" info "$lv2" | tee "$work/lv2-info.txt"
    "$host" info "$vst3" | tee "$work/vst3-info.txt"
    for f in "$work/lv2-info.txt" "$work/vst3-info.txt"; do
        grep -qx "name: VEQ2 Processor" "$f"
        grep -qx "manufacturer: Orvanel" "$f"
        grep -q '"Output Gain"' "$f"
    done
    grep -qx "version: 1.0.19" "$work/vst3-info.txt"
    # Every preset the LV2 bundle lists has a name (the product has no programs of its own), and
    # the bundle states the version JUCE's LV2 hosting leaves out of its description.
    python3 - "$lv2/manifest.ttl" "$lv2/dsp.ttl" <<'TTL'
import re, sys
manifest, dsp = (open(f).read() for f in sys.argv[1:3])
presets = re.findall(r"<([^>]*)>\s*a pset:Preset\s*;(.*?)\.\s*$", manifest, re.S | re.M)
if len(presets) != manifest.count("pset:Preset ;"):
    sys.exit("manifest.ttl holds presets this check cannot read")
for uri, body in presets:
    label = re.search(r'rdfs:label\s+"([^"]*)"', body)
    if label is None or not label.group(1).strip():
        sys.exit("the LV2 bundle lists a preset without a name: " + uri)
for field, value in (("lv2:minorVersion", "0"), ("lv2:microVersion", "19"), ("doap:revision", '"1.0.19"')):
    if not re.search(re.escape(field) + r"\s+" + re.escape(value) + r"\s*;", dsp):
        sys.exit("dsp.ttl does not state %s %s" % (field, value))
print("LV2 presets listed: %d, all named; version 1.0.19 (minor 0, micro 19)" % len(presets))
TTL

    "$render" impulse "$work/impulse.wav" 48000 1.0
    for block in 64 500; do
        "$render" render "$work/impulse.wav" "$work/headless-$block.wav" "$block"
        "$host" render "$lv2" "$work/impulse.wav" "$work/lv2-$block.wav" "$block" 2>&1 | drop_reloading
        "$host" render "$vst3" "$work/impulse.wav" "$work/vst3-$block.wav" "$block"
        "$host" compare "$work/headless-$block.wav" "$work/lv2-$block.wav" 1e-5
        "$host" compare "$work/headless-$block.wav" "$work/vst3-$block.wav" 1e-5
    done

    "$host" state "$lv2" 2>&1 | drop_reloading
    "$host" state "$vst3"
    echo "plug-in formats: renders and states agree"
    ;;
mono)
    # A mono track negotiates the buses as a DAW track does (2 in / 1 out, then 1 in / 1 out);
    # the output must equal the headless processor in the layout the plug-in agreed to.
    "$render" impulse "$work/mono.wav" 48000 1.0 1
    for bundle in "$vst3" "$lv2"; do
        for block in 64 500; do
            out="$work/track-$block.wav"
            "$host" render "$bundle" "$work/mono.wav" "$out" "$block" --as-track 2>&1 \
                | drop_reloading | tee "$work/track.log"
            layout="$(sed -n 's/^layout \([0-9]*:[0-9]*\)$/\1/p' "$work/track.log")"
            [ -n "$layout" ]
            "$render" render "$work/mono.wav" "$work/headless-$block.wav" "$block" "$layout"
            "$host" compare "$work/headless-$block.wav" "$out" 1e-5
        done
        # The VST3 keeps mono in, mono out.
        [ "$bundle" != "$vst3" ] || grep -qx "layout 1:1" "$work/track.log"
    done
    echo "mono track: VST3 and LV2 equal the headless render"
    ;;
gain)
    # LV2 hosts read the gain's range from the bundle and send decibels.
    ttl="$lv2/dsp.ttl"
    block="$(awk '/^plug:OutputGain$/ { on = 1 } on { print } on && /\.$/ { exit }' "$ttl")"
    echo "$block"
    echo "$block" | grep -q 'rdfs:label "Output Gain"'
    echo "$block" | grep -q 'lv2:minimum -120 ;'
    echo "$block" | grep -q 'lv2:maximum 24 \.'
    echo "$block" | grep -q 'lv2:default 0 ;'

    # The impulse comes after the gain's 0.1 s ramp from its default has run out.
    "$render" impulse "$work/late.wav" 48000 1.5 2 0.25
    for bundle in "$lv2" "$vst3"; do
        # A gain veq2host cannot read is refused, before anything is loaded or written.
        for bad in abc "" 12x -12dBFS "- 12" 1e3 0x10 +inf inf nan -oo-; do
            status=0
            "$host" render "$bundle" "$work/late.wav" "$work/bad.wav" 256 --gain "$bad" >"$work/bad.log" 2>&1 || status=$?
            echo "--gain '$bad': exit status $status, $(tail -n 1 "$work/bad.log")"
            [ "$status" -eq 2 ] && [ ! -e "$work/bad.wav" ] || exit 1
        done
        "$host" render "$bundle" "$work/late.wav" "$work/at0.wav" 256 2>&1 | drop_reloading
        "$host" render "$bundle" "$work/late.wav" "$work/at-12.wav" 256 --gain -12 2>&1 | drop_reloading
        "$host" gain "$work/at0.wav" "$work/at-12.wav" -12 0.01
        "$host" render "$bundle" "$work/late.wav" "$work/at-6.wav" 256 --gain "-6 dB" 2>&1 | drop_reloading
        "$host" gain "$work/at0.wav" "$work/at-6.wav" -6 0.01
        # Minus infinity and every setting at or below -92 dB play at the gain floor, 1e-5 against
        # the 0 dB setting's 0.398: 92.0 dB below it.
        for low in -92 -92dB -120 -200 -oo -inf "-oo dB"; do
            "$host" render "$bundle" "$work/late.wav" "$work/low.wav" 256 --gain "$low" 2>&1 | drop_reloading
            echo -n "--gain '$low': "
            "$host" gain "$work/at0.wav" "$work/low.wav" -92 0.01
        done
        cp "$work/low.wav" "$work/$(basename "$bundle")-at-oo.wav"

        # A gain the host sets before the first block plays from the first sample: the first
        # 1024 frames alone stand at the level asked for.
        "$render" noise "$work/first.wav" 48000 0.02134 2
        "$host" render "$bundle" "$work/first.wav" "$work/first-at0.wav" 256 2>&1 | drop_reloading
        for early in -12 -oo; do
            "$host" render "$bundle" "$work/first.wav" "$work/first-early.wav" 256 --gain "$early" 2>&1 | drop_reloading
            echo -n "first 1024 frames at --gain '$early': "
            "$host" gain "$work/first-at0.wav" "$work/first-early.wav" "$( [ "$early" = -oo ] && echo -92 || echo "$early")" 0.01
        done
    done
    "$host" compare "$work/$(basename "$lv2")-at-oo.wav" "$work/$(basename "$vst3")-at-oo.wav" 1e-9
    echo "gain: LV2 range in decibels; -12 dB set by a host is -12 dB at the output from the first frame; -oo, -inf and -92 dB and below play at the floor in both formats; unreadable gains refused"
    ;;
memory)
    # Renders of any length stream: a long 192 kHz stereo file stays under the limit.
    if [ -n "${VEQ2_SANITIZE:-}" ]; then
        echo "skipped: a sanitizer build (${VEQ2_SANITIZE}) keeps far more memory than the limit is about"
        exit 77
    fi
    seconds="${6:-60}"; limit="${7:-100}"
    "$render" noise "$work/long.wav" 192000 "$seconds" 2
    used="$(peak_mb "$render" render "$work/long.wav" "$work/long-out.wav" 512)"
    echo "veq2render: $seconds s at 192 kHz stereo in $used MB (limit $limit MB)"
    [ "$used" -lt "$limit" ]
    rm -f "$work/long-out.wav"
    used="$(peak_mb "$host" render "$vst3" "$work/long.wav" "$work/long-out.wav" 512)"
    echo "veq2host: $seconds s at 192 kHz stereo in $used MB (limit $limit MB)"
    [ "$used" -lt "$limit" ]
    ;;
jalv)
    command -v jalv >/dev/null && command -v jackd >/dev/null
    # VEQ2_SANITIZE names the sanitizer the bundle was built with (set by the test's environment).
    preload=()
    case "${VEQ2_SANITIZE:-}" in
    thread)
        # jalv and the JACK library are not instrumented: the sanitizer cannot see how they hand
        # work between their threads and would report races inside the host, not the plug-in.
        echo "SKIPPED: jalv is not run under ThreadSanitizer (an uninstrumented host; its threads' hand-over is invisible to the sanitizer)"
        exit 77 ;;
    address)
        # The bundle needs the AddressSanitizer runtime loaded first, before jalv's own libraries;
        # leaks of jalv and its libraries at exit are theirs, so leak checking stays off here.
        preload=(env "LD_PRELOAD=${VEQ2_ASAN_RUNTIME:?}" "ASAN_OPTIONS=${ASAN_OPTIONS:-}:detect_leaks=0") ;;
    esac
    start_jack
    export LV2_PATH="$(dirname "$lv2")"

    "$render" lv2state "$work/state" "$uri"
    # jalv reads commands from standard input and leaves at its end: about two seconds of audio.
    (sleep 2; echo "controls"; sleep 0.5) | timeout 60 "${preload[@]}" jalv -l "$work/state" -n veq2check "$uri" >"$work/jalv.log" 2>&1
    cat "$work/jalv.log"
    grep -q "Block length: 256 frames" "$work/jalv.log"
    grep -q "VEQ2Processor_OutputGain" "$work/jalv.log"
    if grep -qi "error\|failed" "$work/jalv.log"; then exit 1; fi
    # jalv (like any host that follows the state extension) restores while the audio runs only
    # for a plug-in that lists state:threadSafeRestore among its features; else it pauses it.
    python3 - "$lv2/dsp.ttl" <<'TTL'
import re, sys
text = open(sys.argv[1]).read()
lists = re.findall(r"lv2:optionalFeature\s+([^;.]*)", text)
if not any("state:threadSafeRestore" in l for l in lists):
    sys.exit("the plug-in does not list state:threadSafeRestore among its optional features")
TTL
    echo "jalv: instantiated, restored a state and ran"
    ;;
jalvplaythrough)
    # As playthrough, in jalv on a JACK server: a tone 12 dB above full scale plays while jalv
    # loads a saved state as a preset six times; no JACK block of the output above the limiter's
    # ceiling, none silent once sound started. A manual check, not part of the test suite.
    # jalv restores while the audio runs only for a plug-in that lists state:threadSafeRestore
    # as a feature (lv2:optionalFeature); otherwise it pauses the plug-in and outputs silence.
    if ! command -v jalv >/dev/null || ! command -v jackd >/dev/null; then
        echo "SKIPPED: jalv or jackd is not installed"
        exit 77
    fi
    case "${VEQ2_SANITIZE:-}" in
    thread|address)
        echo "SKIPPED: jalv is not run with a sanitized bundle here (see jalv)"
        exit 77 ;;
    esac
    start_jack
    # The state as a preset bundle beside the plug-in's (and nothing else in jalv's LV2_PATH);
    # jalv lists presets with a label only.
    mkdir "$work/lv2"
    ln -s "$lv2" "$work/lv2/"
    bundle="$work/lv2/veq2state.lv2"
    "$render" lv2state "$bundle" "$uri"
    echo '<state.ttl> <http://www.w3.org/2000/01/rdf-schema#label> "play-through state" .' >>"$bundle/manifest.ttl"
    preset="file://$bundle/state.ttl"
    export LV2_PATH="$work/lv2"

    mkfifo "$work/commands"
    timeout 60 jalv -x -n veq2pt "$uri" <"$work/commands" >"$work/jalv.log" 2>&1 &
    jalvpid=$!
    exec 3>"$work/commands"
    for i in $(seq 100); do jack_lsp 2>/dev/null | grep -qx "veq2pt:audio_out_2" && break; sleep 0.1; done
    python3 "$(dirname "$0")/jack-tone-probe.py" 6 3.981 440 --to veq2pt:audio_in_1 veq2pt:audio_in_2 \
        --from veq2pt:audio_out_1 veq2pt:audio_out_2 >"$work/probe.log" 2>&1 &
    probepid=$!
    for i in $(seq 100); do grep -q "connected" "$work/probe.log" && break; sleep 0.1; done
    sleep 1
    echo "presets" >&3
    for i in $(seq 6); do
        sleep 0.6
        echo "preset $preset" >&3
    done
    status=0
    wait "$probepid" || status=$?
    exec 3>&-
    jalvstatus=0
    wait "$jalvpid" || jalvstatus=$?
    jalvpid=""
    cat "$work/jalv.log" "$work/probe.log"
    echo "jalv: exit status $jalvstatus"
    [ "$jalvstatus" -eq 0 ]
    grep -qF "$preset (play-through state)" "$work/jalv.log"   # listed as a preset
    loads="$(grep -c "VEQ2Processor_OutputGain = " "$work/jalv.log" || true)"
    echo "jalv: preset loads $loads"
    [ "$loads" -ge 6 ]
    if grep -qi "error\|failed" "$work/jalv.log"; then exit 1; fi
    [ "$status" -eq 0 ]
    echo "jalv: state loads play through"
    ;;
recall)
    # The host reads back the saved "Output Gain" after each state load, offline and while
    # audio runs, into the same and into fresh instances. Under ThreadSanitizer only offline:
    # with audio on a thread of its own it stops in JUCE 7.0.5's LV2 hosting (see editors).
    offline=()
    if [ "${VEQ2_SANITIZE:-}" = "thread" ]; then
        offline=(--offline)
        echo "the loads while audio runs are left out under ThreadSanitizer"
    fi
    for bundle in "$lv2" "$vst3"; do
        "$host" recall "$bundle" 12 "${offline[@]}" 2>&1 | drop_reloading | tee "$work/recall.log"
        grep -q "host read the saved value after 12 state loads through" "$work/recall.log"
        [ -n "${offline[*]}" ] || grep -q "host read the saved value after 12 state loads while audio ran through" "$work/recall.log"
    done
    # A host that asks for the values (patch:Get) is answered in the same run.
    "$host" patchget "$lv2" 2>&1 | drop_reloading | tee "$work/patchget.log"
    grep -q "patch:Get answered by" "$work/patchget.log"
    echo "plug-in formats: the host reads the saved values after state loads and on request"
    ;;
ardour)
    # Ardour 7 headless: a session saved with "Output Gain" at -12 dB and opened again in a new
    # Ardour process must show -12 dB on Ardour's own control (exit status 1 when it does not).
    command -v ardour7-lua >/dev/null
    export LV2_PATH="$(dirname "$lv2")"
    script="$(dirname "$0")/ardour-gain-recall.lua"
    timeout 120 ardour7-lua "$script" "$work/session" save 2>&1 | grep -a "Output Gain\|^ardour:"
    status=0
    timeout 120 ardour7-lua "$script" "$work/session" reopen >"$work/ardour.log" 2>&1 || status=$?
    grep -a "Output Gain\|^ardour:" "$work/ardour.log"
    exit "$status"
    ;;
hostile)
    # Malformed states that the wrappers themselves parse: each is refused quickly, no crash.
    "$host" hostile "$vst3"
    "$host" hostile "$lv2" 2>&1 | drop_reloading
    echo "plug-in formats: malformed states refused"
    ;;
playthrough)
    # A tone 12 dB above full scale plays while the host loads a saved state six times: no block
    # above the limiter's ceiling (the raw input), none silent.
    # Under ThreadSanitizer only the VST3: JUCE 7.0.5's LV2 hosting writes the restored port
    # values while its audio thread reads them (see recall).
    "$host" playthrough "$vst3" 6
    if [ "${VEQ2_SANITIZE:-}" = "thread" ]; then
        echo "the LV2 is left out under ThreadSanitizer"
    else
        "$host" playthrough "$lv2" 6 2>&1 | drop_reloading
    fi
    echo "plug-in formats: state loads play through"
    ;;
editors)
    # The editor opened and closed 50 times in both formats while audio runs through the plug-in.
    if [ "${VEQ2_SANITIZE:-}" = "thread" ]; then
        # The sanitizer stops in JUCE 7.0.5's own hosting and client code, not in the plug-in's:
        # the LV2 host reads the plug-in's output ports for a new view while the audio thread
        # writes them, its X11 embedding posts a callback that outlives the view, and a VST3
        # built with JUCE runs its messages on a thread of its own until its view is attached.
        echo "SKIPPED: the editor check is not run under ThreadSanitizer (races inside JUCE's LV2 and VST3 hosting and its VST3 client's message hand-over)"
        exit 77
    fi
    for bundle in "$vst3" "$lv2"; do
        "$host" editors "$bundle" 50 2>&1 | drop_reloading | tee "$work/editors.log"
        grep -q "opened and closed 50 times at 800 x 494" "$work/editors.log"
    done
    echo "plug-in formats: editors opened and closed while audio ran"
    ;;
vst3views)
    # The VST3's view in a host frame that checks each call: opened 24 times, attached before and
    # after the editor's first timers ran, removed 100 ms later; every call into the frame comes
    # on the host's thread, and resizeView only while attached.
    if [ "${VEQ2_SANITIZE:-}" = "thread" ]; then
        # As in the editor check: JUCE's VST3 client runs its messages on a thread of its own until
        # a view is attached and then hands them to the host's thread, which the sanitizer reports
        # inside JUCE's code.
        echo "SKIPPED: the VST3 view check is not run under ThreadSanitizer (JUCE's VST3 client hands its message thread over when a view is attached)"
        exit 77
    fi
    "$host" vst3views "$vst3" 24
    ;;
deadshare)
    # The preset folder on a share that never answers (a dead network mount): the editor opened
    # once, then the instance deleted; then 150 openings and a deletion, after which the share
    # answers again; then a share that answers after 10 s, 10 openings and a deletion. Each run
    # fails when the deletion waits for the share or holds the host 1 s or more, more than one
    # thread reads the folder at once, the heap grows with every opening, or the host does not
    # end by itself (see veq2host).
    if [ "${VEQ2_SANITIZE:-}" = "thread" ]; then
        # As in the editor check: the editors open in JUCE's LV2 and VST3 hosting.
        echo "SKIPPED: the dead-share check is not run under ThreadSanitizer (it opens editors; see editors)"
        exit 77
    fi
    failed=0
    for bundle in "$lv2" "$vst3"; do
        for run in "1 never" "150 never" "10 10000"; do
            status=0
            # shellcheck disable=SC2086
            "$host" deadshare "$bundle" $run 2>&1 | drop_reloading || status=$?
            echo "deadshare $(basename "$bundle") $run: exit status $status"
            echo
            [ "$status" -eq 0 ] || failed=1
        done
    done
    [ "$failed" -eq 0 ]
    echo "plug-in formats: a dead or slow preset share never held the host"
    ;;
deadmount)
    # The preset folder, a link to a folder inside a share that stops lookups (readlink too),
    # creations, listings and reads and never answers (a dead hard mount), from the start and
    # from once the instance is made: creating the instance, opening its editor, closing it and
    # deleting the instance each fail when the share held a call on the host's thread, when they
    # kept it blocked 1 s or more while nothing else of the host ran (a wait on the folder's
    # work), or when they take 5 s or more, and the host then ends by itself (see veq2host). A
    # step that never returns is ended after 20 s.
    if [ "${VEQ2_SANITIZE:-}" = "thread" ]; then
        echo "SKIPPED: the dead-mount check is not run under ThreadSanitizer (it opens editors; see editors)"
        exit 77
    fi
    failed=0
    for bundle in "$lv2" "$vst3"; do
        status=0
        "$host" deadmount "$bundle" 2>&1 | drop_reloading || status=$?
        echo "deadmount $(basename "$bundle"): exit status $status"
        echo
        [ "$status" -eq 0 ] || failed=1
    done
    [ "$failed" -eq 0 ]
    echo "plug-in formats: a dead preset mount never held the host"
    ;;
oversized)
    # A VST3 set up for blocks of 512 samples gets longer ones, as some hosts send while bouncing
    # or after a buffer-size change: the output equals the same signal in blocks of 512, and a
    # block the wrapper cannot split is output as silence and reported once.
    status=0
    "$host" oversized "$vst3" 2>"$work/oversized.err" || status=$?
    cat "$work/oversized.err" >&2
    [ "$status" -eq 0 ]
    reports="$(grep -c "was output as silence" "$work/oversized.err" || true)"
    echo "reports of a silenced block: $reports"
    [ "$reports" -eq 1 ]
    echo "VST3: blocks longer than the prepared maximum equal blocks of 512"
    ;;
allocations)
    # Each process call on an audio thread of the host's, at 44.1, 48 and 96 kHz in blocks of 64
    # to 1024, stereo and mono, some blocks with gain changes and note events: no call into the
    # allocator, from the first block of a run on. The VST3's count is its own process call's,
    # the LV2's takes in JUCE's LV2 hosting around it.
    "$host" allocations "$vst3"
    "$host" allocations "$lv2" 2>&1 | drop_reloading
    echo "plug-in formats: no allocation on the audio thread"
    ;;
standalone)
    # The Standalone application starts, shows its window with the editor and quits on an
    # interrupt, as from a terminal, through its normal shut-down.
    app="$6"
    # As from a terminal: a background job of a script starts with interrupts ignored, which the
    # application keeps.
    env --default-signal=INT "$app" >"$work/app.log" 2>&1 &
    apppid=$!
    size=""
    for i in $(seq 150); do
        size="$(xwininfo -root -tree 2>/dev/null | sed -n 's/.*"VEQ2 Processor": ("VEQ2 Processor" "VEQ2 Processor")  \([0-9]*\)x\([0-9]*\)+.*/\1 \2/p' | head -1)"
        if [ -n "$size" ] && [ "${size% *}" -ge 800 ] && [ "${size#* }" -ge 494 ]; then break; fi
        kill -0 "$apppid" 2>/dev/null || break
        sleep 0.2
    done
    echo "window: ${size:-none}"
    if ! { [ -n "$size" ] && [ "${size% *}" -ge 800 ] && [ "${size#* }" -ge 494 ]; }; then
        cat "$work/app.log"
        exit 1
    fi
    sleep 1   # the editor's timers and the audio device run for a while
    kill -INT "$apppid"
    status=0
    # Ended (a process not yet reaped counts as ended), or ended here after 10 s.
    for i in $(seq 100); do
        state="$(cut -d ' ' -f 3 "/proc/$apppid/stat" 2>/dev/null)" || break
        [ -n "$state" ] && [ "$state" != Z ] || break
        sleep 0.1
    done
    [ "${state:-}" = Z ] || [ ! -e "/proc/$apppid" ] || { echo "standalone: still running 10 s after the interrupt"; kill -KILL "$apppid"; }
    wait "$apppid" || status=$?
    apppid=""
    cat "$work/app.log"
    echo "standalone: exit status $status"
    [ "$status" -eq 0 ]
    ;;
esac
