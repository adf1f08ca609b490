#!/usr/bin/env bash
# The LV2 bundle's description step (run after every link of the LV2) writes the bundle's .ttl
# files and leaves the builder's home folder as it was. With TMPDIR naming no folder it can write
# into, the step makes its temporary home in /tmp; it removes that home however the plug-in ends:
# a library standing in for the plug-in writes into its home and then crashes, or hangs until the
# step is stopped by a signal.
# Usage: manifest-home-check.sh MANIFEST_WRITER LV2_LIBRARY FIXTURE_LIBRARY
set -euo pipefail
[ $# -eq 3 ] || { echo "usage: manifest-home-check.sh MANIFEST_WRITER LV2_LIBRARY FIXTURE_LIBRARY" >&2; exit 2; }
writer="$1"; library="$2"; fixture="$3"

work="$(mktemp -d "${TMPDIR:-/tmp}/veq2-manifest-check-XXXXXX")"
trap 'rm -rf "$work"' EXIT
mkdir "$work/home" "$work/tmp" "$work/bundle.lv2"
cp "$library" "$work/bundle.lv2/"

HOME="$work/home" TMPDIR="$work/tmp" "$writer" "$work/bundle.lv2/$(basename "$library")"

for f in manifest.ttl dsp.ttl ui.ttl; do
    [ -s "$work/bundle.lv2/$f" ] || { echo "no $f written" >&2; exit 1; }
done
left="$(cd "$work" && find home tmp -mindepth 1)"
[ -z "$left" ] || { echo "the description step left behind:" >&2; echo "$left" >&2; exit 1; }
echo "description written; home and temporary folder left empty"

failures=0
fail() {
    echo "FAILED: $*" >&2
    failures=$((failures + 1))
}

# Leaves nothing in HOME; the temporary home it reported is gone and lay in the folder expected.
check_home_removed() {
    local what="$1" expected_folder="$2" reported
    reported="$(cat "$work/reported" 2>/dev/null || true)"
    [ -n "$reported" ] || { fail "$what: the plug-in never ran in a temporary home"; return; }
    [ "$(dirname "$reported")" = "$expected_folder" ] || fail "$what: the temporary home was $reported, not in $expected_folder"
    [ ! -e "$reported" ] || fail "$what: the temporary home $reported is left behind"
    [ -z "$(find "$work/home" -mindepth 1)" ] || fail "$what: the builder's home was written into"
}

# --- TMPDIR names no folder to write into: the description is still written, its home in /tmp ---
: >"$work/a-file"
mkdir "$work/locked"
chmod 555 "$work/locked"
tmpdirs=("$work/missing" "$work/a-file")
if [ "$(id -u)" -ne 0 ]; then
    tmpdirs+=("$work/locked")  # permissions hold for anyone but root
fi
for tmpdir in "${tmpdirs[@]}"; do
    rm -f "$work"/bundle.lv2/*.ttl "$work/reported"
    status=0
    HOME="$work/home" TMPDIR="$tmpdir" "$writer" "$work/bundle.lv2/$(basename "$library")" || status=$?
    [ "$status" -eq 0 ] && [ -s "$work/bundle.lv2/manifest.ttl" ] \
        || fail "TMPDIR=$tmpdir: no description written (status $status)"
    status=0
    HOME="$work/home" TMPDIR="$tmpdir" VEQ2_FIXTURE_HOME_FILE="$work/reported" VEQ2_FIXTURE_END=exit \
        "$writer" "$fixture" || status=$?
    [ "$status" -eq 0 ] || fail "TMPDIR=$tmpdir: the stand-in's description failed (status $status)"
    check_home_removed "TMPDIR=$tmpdir" /tmp
done
[ ! -e "$work/missing" ] || fail "the step made the folder TMPDIR names"

# --- the plug-in crashes while it describes itself -------------------------------------------
rm -f "$work/reported"
status=0
HOME="$work/home" TMPDIR="$work/tmp" VEQ2_FIXTURE_HOME_FILE="$work/reported" VEQ2_FIXTURE_END=crash \
    "$writer" "$fixture" 2>"$work/crash.err" || status=$?
[ "$status" -ne 0 ] || fail "a crash in the plug-in passed as a description written"
check_home_removed "crash" "$work/tmp"

# --- the step is stopped by a signal while the plug-in hangs ---------------------------------
for signal in TERM HUP; do
    rm -f "$work/reported"
    HOME="$work/home" TMPDIR="$work/tmp" VEQ2_FIXTURE_HOME_FILE="$work/reported" VEQ2_FIXTURE_END=hang \
        "$writer" "$fixture" &
    step=$!
    # The plug-in is in its home once it has said where that is (a generous bound for a loaded machine).
    for _ in $(seq 1200); do
        [ ! -s "$work/reported" ] || break
        sleep 0.1
    done
    if [ ! -s "$work/reported" ]; then
        fail "SIG$signal: the stand-in never started"
        kill -KILL "$step" 2>/dev/null || true
        wait "$step" || true
        continue
    fi
    kill "-$signal" "$step"
    status=0
    wait "$step" || status=$?
    [ "$status" -eq $((128 + $(kill -l "$signal"))) ] || fail "SIG$signal: the step ended with status $status, not by the signal"
    check_home_removed "SIG$signal" "$work/tmp"
done

[ -z "$(find "$work/tmp" -mindepth 1)" ] || fail "the temporary folder is not empty: $(find "$work/tmp" -mindepth 1)"
echo "description step: $failures failures"
[ "$failures" -eq 0 ]
