#!/usr/bin/env bash
# The Standalone application, ended by a signal as a logout, a kill, a closed terminal or an
# interrupt end it, quits through its normal shut-down: exit status 0 and its settings file, with
# the audio settings and the plug-in's state, written into a fresh home folder. Each case gets a
# home of its own; a second signal follows the first while the application quits. Started with a
# signal ignored (under nohup, or as a script's background job), it keeps running through that
# signal and then ends in order on SIGTERM.
# Needs an X display (the suite runs under xvfb-run). The application never outlives the check.
# Usage: standalone-signal-check.sh STANDALONE_APP
set -euo pipefail
[ $# -eq 1 ] && [ -x "$1" ] || { echo "usage: standalone-signal-check.sh STANDALONE_APP" >&2; exit 2; }
app="$1"
startSeconds=120   # sanitizer builds start slowly
quitSeconds=30

work="$(mktemp -d --tmpdir veq2-standalone-signals-XXXXXX)"
apppid=""
cleanup() {
    if [ -n "$apppid" ]; then kill -KILL "$apppid" 2>/dev/null || true; wait "$apppid" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP

# True while the application runs (an ended one that is not yet reaped counts as ended).
running() {
    local state
    state="$(cut -d ' ' -f 3 "/proc/$apppid/stat" 2>/dev/null)" || return 1
    [ -n "$state" ] && [ "$state" != Z ]
}

# Prints the application's window size once it shows its editor, or nothing.
window_size() {
    xwininfo -root -tree 2>/dev/null \
        | sed -n 's/.*"VEQ2 Processor": ("VEQ2 Processor" "VEQ2 Processor")  \([0-9]*\)x\([0-9]*\)+.*/\1 \2/p' | head -1
}

# Checks the settings file: the audio settings and a plug-in state that reads as the product's.
check_settings() {
    python3 - "$1" <<'EOF'
import sys, xml.etree.ElementTree as ET
values = {v.get("name"): v.get("val") for v in ET.parse(sys.argv[1]).getroot().iter("VALUE")}
for key in ("shouldMuteInput", "filterState"):
    if not values.get(key):
        sys.exit(f"settings file: no {key}")
# The state block's text form: its size, a dot, then six bits a character, lowest bits first.
size, dot, text = values["filterState"].partition(".")
alphabet = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"
bits = 0
for i, c in enumerate(text):
    bits |= alphabet.index(c) << (6 * i)
state = (bits & ((1 << (8 * int(size))) - 1)).to_bytes(int(size), "little")
if not state.startswith(b"Data\0") or b"Parameters\0" not in state:
    sys.exit(f"settings file: the plug-in state is not the product's ({len(state)} bytes)")
print(f"settings file: audio settings and a plug-in state of {len(state)} bytes")
EOF
}

failures=0
# signal sent | how the application is started (a background job of this script starts with
# SIGINT ignored, so the signals are set to their defaults first, unless the case ignores one)
cases=(
    "TERM|env --default-signal=INT,HUP,TERM"
    "HUP|env --default-signal=INT,HUP,TERM"
    "INT|env --default-signal=INT,HUP,TERM"
    "HUP|env --default-signal=INT,TERM nohup"
    "INT|env --default-signal=HUP,TERM --ignore-signal=INT"
)
for entry in "${cases[@]}"; do
    signal="${entry%%|*}"
    read -r -a start <<<"${entry#*|}"
    ignoring=no
    case "${start[*]}" in *nohup*|*ignore-signal*) ignoring=yes ;; esac
    name="$signal"
    [ "$ignoring" = no ] || name="$signal-ignored"
    export HOME="$work/$name"
    mkdir -p "$HOME"
    settings="$HOME/.config/VEQ2 Processor.settings"

    "${start[@]}" "$app" >"$work/$name.log" 2>&1 &
    apppid=$!
    size=""
    for i in $(seq $((startSeconds * 5))); do
        size="$(window_size)"
        if [ -n "$size" ] && [ "${size% *}" -ge 800 ] && [ "${size#* }" -ge 494 ]; then break; fi
        running || break
        sleep 0.2
    done
    if ! { [ -n "$size" ] && [ "${size% *}" -ge 800 ] && [ "${size#* }" -ge 494 ]; }; then
        cat "$work/$name.log"
        echo "$name: the application showed no window"
        exit 1
    fi
    sleep 1   # the editor's timers and the audio device run for a while

    kill "-$signal" "$apppid"
    sleep 0.05
    kill "-$signal" "$apppid" 2>/dev/null || true
    if [ "$ignoring" = yes ]; then
        sleep 2
        if ! running; then
            wait "$apppid" || true
            apppid=""
            echo "$name: the application ended on a signal it was started to ignore"
            cat "$work/$name.log"
            failures=$((failures + 1))
            continue
        fi
        kill -TERM "$apppid"
    fi
    ended=no
    for i in $(seq $((quitSeconds * 10))); do
        if ! running; then ended=yes; break; fi
        sleep 0.1
    done
    [ "$ended" = yes ] || kill -KILL "$apppid" 2>/dev/null || true
    status=0
    wait "$apppid" || status=$?
    [ "$ended" = yes ] || status="none: still running after $quitSeconds s"
    apppid=""

    result=ok
    if [ "$status" != 0 ]; then
        result="exit status $status"
    elif [ ! -f "$settings" ]; then
        result="no settings file"
    elif ! check_settings "$settings"; then
        result="settings incomplete"
    fi
    echo "$name: $result"
    if [ "$result" != ok ]; then
        cat "$work/$name.log"
        failures=$((failures + 1))
    fi
done
[ "$failures" -eq 0 ]
