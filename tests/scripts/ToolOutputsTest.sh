#!/usr/bin/env bash
# Every file the tools write is written whole or not at all: a write that fails (a full
# filesystem, or a file size limit) exits non-zero saying why in the system's words, leaves an
# earlier file of the name byte for byte as it was and nothing half-written beside it; so does a
# render killed on its way. A file of another user is never replaced, a missing or read-only
# folder is named as the reason, a symbolic link's target is what gets written and the link
# stays, a replaced file keeps its mode. veq2host render takes -- before names that begin with
# dashes.
# Usage: ToolOutputsTest.sh VEQ2HOST VEQ2RENDER VEQ2SHOT LV2_BUNDLE
set -euo pipefail
if [ $# -ne 4 ]; then
    echo "usage: ToolOutputsTest.sh VEQ2HOST VEQ2RENDER VEQ2SHOT LV2_BUNDLE" >&2
    exit 2
fi
host="$(realpath "$1")"; render="$(realpath "$2")"; shot="$(realpath "$3")"; lv2="$(realpath "$4")"
work="$(mktemp -d --tmpdir veq2-tool-outputs-XXXXXX)"
mounted=""
cleanup() {
    [ -z "$mounted" ] || umount "$mounted" 2>/dev/null || umount -l "$mounted" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
# Stopped from outside (a test timeout), it still unmounts what it mounted.
trap 'exit 1' TERM INT HUP
# Others (nobody, below) find their way to the folders they are given.
chmod 755 "$work"
umask 022
source "$(dirname "${BASH_SOURCE[0]}")/ToolTestSetup.sh"
# KB COMMAND...: the command under a file size limit of KB kilobytes, where a write past it
# fails with EFBIG.
limited=(bash -c 'trap "" XFSZ; ulimit -f "$0"; exec "$@"')
# The names in a folder, hidden ones too, on one line.
names() { ls -A "$1" | tr '\n' ' '; }

in="$work/in"
mkdir -p "$in"
"$render" noise "$in/s16.wav" 48000 1 2 >/dev/null
# An earlier render of about 38 KB that a failed one must leave as it was.
"$render" impulse "$in/prev.wav" 4800 1 2 >/dev/null
# What each renders from s16.wav, for comparing.
"$render" render "$in/s16.wav" "$in/render.wav" >/dev/null
"$host" render "$lv2" "$in/s16.wav" "$in/host.wav" >/dev/null

# --- writes that fail: a full filesystem, a file size limit -------------------------------------
# The writers, with OUT for the output; each would write well over 200 KB.
writers=(
    "$render render $in/s16.wav OUT"
    "$host render $lv2 $in/s16.wav OUT"
    "$render impulse OUT 48000 2"
    "$render noise OUT 48000 2"
    "$render demo OUT"
)
# How the space runs out | the system's words | the size limit in KB, if any
ways=("limit|File too large|100")
if [ "$(id -u)" -eq 0 ] && mkdir -p "$work/tiny" && mount -t tmpfs -o size=200k,mode=755 tmpfs "$work/tiny" 2>/dev/null; then
    mounted="$work/tiny"
    ways+=("tmpfs|No space left on device|")
else
    echo "skipped: the full filesystem (no tmpfs can be mounted here); the size limit stands for it"
fi
for way in "${ways[@]}"; do
    IFS='|' read -r kind words kb <<<"$way"
    folder="$work/$kind"
    [ "$kind" = tmpfs ] && folder="$work/tiny/out"
    prefix=()
    [ -z "$kb" ] || prefix=("${limited[@]}" "$kb")
    for w in "${writers[@]}"; do
        rm -rf "$folder" && mkdir -p "$folder" && cp "$in/prev.wav" "$folder/prev.wav"
        read -r -a words_of <<<"${w//OUT/$folder/prev.wav}"
        run "${prefix[@]}" "${words_of[@]}"
        what="$(basename "${words_of[0]}") ${words_of[1]} on a full $kind"
        [ "$status" -ne 0 ] || fail "$what: expected a failure"
        grep -qF "cannot write $folder/prev.wav: $words" "$work/err" || fail "$what: expected \"cannot write $folder/prev.wav: $words\""
        cmp -s "$in/prev.wav" "$folder/prev.wav" || fail "$what: prev.wav changed"
        [ "$(names "$folder")" = "prev.wav " ] || fail "$what: left $(names "$folder")"
    done
done

# veq2shot with too little room for its picture: a failure and no picture, or a whole one.
if [ -n "${DISPLAY:-}" ]; then
    shots=("limit|50")
    if [ -n "$mounted" ]; then
        rm -rf "$work/tiny/out"
        # About 52 KB left of the 200.
        head -c $((148 * 1024)) /dev/zero >"$work/tiny/filler"
        shots+=("tmpfs|")
    fi
    for row in "${shots[@]}"; do
        IFS='|' read -r kind kb <<<"$row"
        folder="$work/$kind-shot"
        [ "$kind" = tmpfs ] && folder="$work/tiny"
        mkdir -p "$folder"
        prefix=()
        [ -z "$kb" ] || prefix=("${limited[@]}" "$kb")
        run "${prefix[@]}" "$shot" "$folder/shot.png"
        if [ "$status" -eq 0 ]; then
            [ "$(tail -c 8 "$folder/shot.png" | head -c 4)" = IEND ] || fail "veq2shot on a full $kind: exit 0 with a picture cut short"
        else
            [ ! -e "$folder/shot.png" ] && grep -qF "cannot write $folder/shot.png: " "$work/err" \
                || fail "veq2shot on a full $kind: expected \"cannot write\" and no picture"
        fi
        ls -A "$folder" | grep -q '^\.shot\.png\.' && fail "veq2shot on a full $kind: left $(names "$folder")"
    done
    [ -z "$mounted" ] || rm -f "$work/tiny/filler" "$work/tiny/shot.png"
else
    echo "skipped: veq2shot on a full filesystem (no X display)"
fi

# --- places the user may not write --------------------------------------------------------------
# Permissions do not hold for root: as root, these run as nobody.
as_user=()
if [ "$(id -u)" -eq 0 ]; then
    if setpriv --reuid=nobody --regid=nogroup --clear-groups true 2>/dev/null; then
        as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
    else
        as_user=(skip)
        echo "skipped: the permission cases (root here, and setpriv cannot run them as nobody)"
    fi
fi
if [ "${as_user[0]:-}" != skip ]; then
    chmod -R a+rX "$in"
    mkdir -p "$work/shared" "$work/locked"
    chmod 777 "$work/shared"
    chmod 555 "$work/locked"
    # Someone else's render, which their mode lets others read but not write.
    theirs="$work/shared/theirs.wav"
    cp "$in/prev.wav" "$theirs"
    # And one their mode lets anyone write: still theirs, never replaced by a file of another owner.
    open="$work/shared/open.wav"
    cp "$in/prev.wav" "$open"
    chmod 666 "$open"
    # output | what is said
    places=(
        "$theirs|cannot write $theirs: permission denied"
        "$open|cannot write $open: it belongs to another user"
        "$work/nowhere/o.wav|cannot write $work/nowhere/o.wav: no folder $work/nowhere"
        "$work/locked/o.wav|cannot write $work/locked/o.wav: the folder $work/locked is not writable (permission denied)"
    )
    # Not root: the other user's file would be the tester's own.
    if [ "$(id -u)" -ne 0 ]; then places=("${places[@]:2}"); fi
    for row in "${places[@]}"; do
        IFS='|' read -r out said <<<"$row"
        for w in "$render render $in/s16.wav OUT" "$host render $lv2 $in/s16.wav OUT" "$render noise OUT 48000 1"; do
            read -r -a words_of <<<"${w//OUT/$out}"
            owner="$(stat -c %u "$theirs")"
            run "${as_user[@]}" "${words_of[@]}"
            what="$(basename "${words_of[0]}") ${words_of[1]} into $out${as_user[*]:+ as nobody}"
            [ "$status" -eq 2 ] && grep -qF "$said" "$work/err" || fail "$what: expected \"$said\", status 2"
            [ "$(stat -c %u "$theirs")" = "$owner" ] && cmp -s "$in/prev.wav" "$theirs" || fail "$what: $theirs changed"
            [ "$(stat -c %u "$open")" = "$owner" ] && cmp -s "$in/prev.wav" "$open" || fail "$what: $open changed"
            [ ! -e "$work/locked/o.wav" ] && [ ! -e "$work/nowhere" ] || fail "$what: wrote something"
            [ "$(names "$work/shared")" = "open.wav theirs.wav " ] || fail "$what: left $(names "$work/shared")"
        done
    done
fi

# --- links, modes, names with dashes: written where meant ---------------------------------------
mkdir -p "$work/place/sub"
cd "$work/place"
cp "$in/prev.wav" target.wav
ln -s target.wav link.wav
ln -s made.wav dangling.wav
# Two hops, the second relative to its own folder.
cp "$in/prev.wav" end.wav
ln -s sub/hop.wav chain.wav
ln -s ../end.wav sub/hop.wav
cp "$in/prev.wav" kept.wav
chmod 640 kept.wav
cp "$in/s16.wav" ./--x.wav
# arguments | the file that holds the render | the tool's own render of s16.wav | links that stay
# (veq2host's renders through the LV2 differ in their last bits from run to run: its render is
# known by its header and size)
written=(
    "$render render $in/s16.wav link.wav|target.wav|render|link.wav"
    "$render render $in/s16.wav dangling.wav|made.wav|render|dangling.wav"
    "$render render $in/s16.wav chain.wav|end.wav|render|chain.wav sub/hop.wav"
    "$host render $lv2 $in/s16.wav link.wav|target.wav|host|link.wav"
    "$render render $in/s16.wav kept.wav|kept.wav|render|"
    "$host render $lv2 -- --x.wav out.wav|out.wav|host|"
    "$host render -- $lv2 $in/s16.wav --out.wav 512|--out.wav|host|"
)
for row in "${written[@]}"; do
    IFS='|' read -r w holder reference links <<<"$row"
    read -r -a words_of <<<"$w"
    rm -f out.wav ./--out.wav made.wav
    cp "$in/prev.wav" target.wav
    cp "$in/prev.wav" end.wav
    run "${words_of[@]}"
    what="$(basename "${words_of[0]}") ${words_of[*]:1}"
    [ "$status" -eq 0 ] || fail "$what: expected a render"
    if [ "$reference" = host ]; then
        [ "$(stat -c %s "./$holder")" = "$(stat -c %s "$in/host.wav")" ] && cmp -s -n 100 "$in/host.wav" "./$holder"
    else
        cmp -s "$in/render.wav" "./$holder"
    fi || fail "$what: $holder does not hold the render"
    for link in $links; do
        [ -L "$link" ] || fail "$what: $link is no longer a link"
    done
    [ -z "$(find . -name '.*' ! -name .)" ] || fail "$what: left $(find . -name '.*' ! -name .)"
done
[ "$(stat -c %a kept.wav)" = 640 ] || { status=0; fail "a replaced file of mode 0640 is now $(stat -c %a kept.wav)"; }

# --- a render killed on its way -----------------------------------------------------------------
"$render" noise "$in/long.wav" 48000 120 2 >/dev/null
for signal in TERM HUP; do
    rm -rf "$work/killed" && mkdir -p "$work/killed" && cp "$in/prev.wav" "$work/killed/prev.wav"
    "$render" render "$in/long.wav" "$work/killed/prev.wav" 16 >/dev/null 2>"$work/err" &
    pid=$!
    # Until it has begun to write.
    for _ in $(seq 1 600); do
        [ "$(names "$work/killed")" = "prev.wav " ] && cmp -s "$in/prev.wav" "$work/killed/prev.wav" || break
        sleep 0.05
    done
    kill -"$signal" "$pid" 2>/dev/null || true
    status=0
    wait "$pid" 2>/dev/null || status=$?
    what="veq2render render killed by SIG$signal"
    [ "$status" -ne 0 ] || fail "$what: it ended as if whole"
    cmp -s "$in/prev.wav" "$work/killed/prev.wav" || fail "$what: prev.wav changed"
    [ "$(names "$work/killed")" = "prev.wav " ] || fail "$what: left $(names "$work/killed")"
done

echo "tool outputs: $failures failures"
[ "$failures" -eq 0 ]
