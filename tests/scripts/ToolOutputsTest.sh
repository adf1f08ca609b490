#!/usr/bin/env bash
# Every file the tools write is written whole or not at all: a write that fails (a full
# filesystem, or a file size limit, whatever becomes of SIGXFSZ) exits 1 saying why in the
# system's words, leaves an earlier file of the name byte for byte as it was and nothing
# half-written beside it; so does a render killed on its way, which ends at once. A signal
# ignored when a tool starts stays ignored. A file of another user is never replaced (root's
# replacement keeps its owner and group), a missing or read-only folder is named as the reason,
# a symbolic link's target is what gets written and the link stays, a replaced file keeps its
# mode and a new one takes the umask's. veq2host render takes -- before names that begin with
# dashes.
# With "root" as fifth argument it runs only the cases that need root (a full tmpfs, other
# users' files, as nobody), and exits 77 saying "skipped" where they cannot run; without, all
# the others.
# Usage: ToolOutputsTest.sh VEQ2HOST VEQ2RENDER VEQ2SHOT LV2_BUNDLE [root]
set -euo pipefail
if [ $# -lt 4 ] || [ $# -gt 5 ] || { [ $# -eq 5 ] && [ "$5" != root ]; }; then
    echo "usage: ToolOutputsTest.sh VEQ2HOST VEQ2RENDER VEQ2SHOT LV2_BUNDLE [root]" >&2
    exit 2
fi
root_cases=0
if [ "${5:-}" = root ]; then
    root_cases=1
    [ "$(id -u)" -eq 0 ] || { echo "skipped: the cases for root (a full tmpfs, other users' files, as nobody) need root"; exit 77; }
fi
# What this test writes, with room for its longest render (about 23 MB).
ulimit -f $((300 * 1024))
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
# KB COMMAND...: the command under a file size limit of KB kilobytes, with SIGXFSZ ignored (a
# write past it fails with EFBIG) or at its default (a write past it would end the tool).
limited_ignored=(bash -c 'trap "" XFSZ; ulimit -f "$0"; exec "$@"')
limited_default=(env --default-signal=XFSZ bash -c 'ulimit -f "$0"; exec "$@"')
# The root cases that could not run here, said at the end.
not_run=()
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
# How the space runs out | the system's words | the size limit in KB and SIGXFSZ, if any
ways=()
if [ "$root_cases" -eq 0 ]; then
    ways=("a size limit|File too large|100 ignored" "a size limit, SIGXFSZ at its default|File too large|100 default")
elif mkdir -p "$work/tiny" && mount -t tmpfs -o size=200k,mode=755 tmpfs "$work/tiny" 2>/dev/null; then
    mounted="$work/tiny"
    ways+=("a full tmpfs|No space left on device|")
else
    not_run+=("the full filesystem (no tmpfs can be mounted here)")
fi
# COMMAND...: run under the size limit of $kb, if any.
run_within() {
    case "$kb" in
        "") run "$@" ;;
        *" ignored") run "${limited_ignored[@]}" "${kb%% *}" "$@" ;;
        *) run "${limited_default[@]}" "${kb%% *}" "$@" ;;
    esac
}
for way in "${ways[@]}"; do
    IFS='|' read -r kind words kb <<<"$way"
    folder="$work/${kind//[^a-zA-Z]/}"
    [ "$kind" = "a full tmpfs" ] && folder="$work/tiny/out"
    for w in "${writers[@]}"; do
        rm -rf "$folder" && mkdir -p "$folder" && cp "$in/prev.wav" "$folder/prev.wav"
        read -r -a words_of <<<"${w//OUT/$folder/prev.wav}"
        run_within "${words_of[@]}"
        what="$(basename "${words_of[0]}") ${words_of[1]} with $kind"
        [ "$status" -eq 1 ] || fail "$what: expected status 1"
        grep -qF "cannot write $folder/prev.wav: $words" "$work/err" || fail "$what: expected \"cannot write $folder/prev.wav: $words\""
        cmp -s "$in/prev.wav" "$folder/prev.wav" || fail "$what: prev.wav changed"
        [ "$(names "$folder")" = "prev.wav " ] || fail "$what: left $(names "$folder")"
    done
done

# veq2shot with too little room for its picture (about 70 KB): a failure, the earlier picture
# as it was and nothing beside it.
if [ -n "${DISPLAY:-}" ]; then
    shots=()
    [ "$root_cases" -eq 1 ] || shots=("a size limit|File too large|20 ignored" "a size limit, SIGXFSZ at its default|File too large|20 default")
    if [ -n "$mounted" ]; then
        rm -rf "$work/tiny/out"
        # About 52 KB left of the 200.
        head -c $((148 * 1024)) /dev/zero >"$work/tiny/filler"
        shots+=("a full tmpfs|No space left on device|")
    fi
    for row in "${shots[@]}"; do
        IFS='|' read -r kind words kb <<<"$row"
        folder="$work/${kind//[^a-zA-Z]/}-shot"
        [ "$kind" = "a full tmpfs" ] && folder="$work/tiny/shot"
        rm -rf "$folder" && mkdir -p "$folder"
        echo "an earlier picture" >"$folder/shot.png"
        run_within "$shot" "$folder/shot.png"
        [ "$status" -eq 1 ] && grep -qF "cannot write $folder/shot.png: $words" "$work/err" \
            || fail "veq2shot with $kind: expected status 1 and \"cannot write $folder/shot.png: $words\""
        [ "$(cat "$folder/shot.png")" = "an earlier picture" ] || fail "veq2shot with $kind: the earlier picture changed"
        [ "$(names "$folder")" = "shot.png " ] || fail "veq2shot with $kind: left $(names "$folder")"
    done
    [ -z "$mounted" ] || rm -rf "$work/tiny/filler" "$work/tiny/shot"
else
    echo "skipped: veq2shot on a full filesystem (no X display)"
fi

# --- places the user may not write --------------------------------------------------------------
# Permissions do not hold for root: as root, these run as nobody, in the root cases.
as_user=()
if [ "$root_cases" -eq 1 ]; then
    if setpriv --reuid=nobody --regid=nogroup --clear-groups true 2>/dev/null; then
        as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
    else
        as_user=(skip)
        not_run+=("the permission cases (setpriv cannot run them as nobody)")
    fi
elif [ "$(id -u)" -eq 0 ]; then
    as_user=(skip)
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

# --- root replacing another user's file -------------------------------------------------------
# The writers, each with the ending of its output.
each_writer=(
    "wav|$render render $in/s16.wav OUT"
    "wav|$host render $lv2 $in/s16.wav OUT"
    "wav|$render impulse OUT 48000 1"
    "wav|$render noise OUT 48000 1"
    "wav|$render demo OUT"
)
[ -z "${DISPLAY:-}" ] || each_writer+=("png|$shot OUT")
if [ "$root_cases" -eq 1 ]; then
    mkdir -p "$work/owned"
    for row in "${each_writer[@]}"; do
        IFS='|' read -r ending w <<<"$row"
        out="$work/owned/theirs.$ending"
        rm -f "$work/owned/"*
        cp "$in/prev.wav" "$out"
        chown nobody:nogroup "$out"
        chmod 604 "$out"
        read -r -a words_of <<<"${w//OUT/$out}"
        run "${words_of[@]}"
        what="$(basename "${words_of[0]}") ${words_of[1]} as root over a file of nobody:nogroup"
        [ "$status" -eq 0 ] && ! cmp -s "$in/prev.wav" "$out" || fail "$what: expected it replaced"
        [ "$(stat -c '%U:%G %a' "$out")" = "nobody:nogroup 604" ] || fail "$what: now $(stat -c '%U:%G %a' "$out")"
        [ "$(names "$work/owned")" = "theirs.$ending " ] || fail "$what: left $(names "$work/owned")"
    done

    echo "tool outputs, the cases for root: $failures failures"
    [ "$failures" -eq 0 ] || exit 1
    if [ "${#not_run[@]}" -gt 0 ]; then
        printf 'skipped: %s\n' "${not_run[@]}"
        exit 77
    fi
    exit 0
fi

# --- a new output's mode: what the umask leaves of 0666 -----------------------------------------
mkdir -p "$work/fresh"
for row in "022|644" "077|600" "002|664"; do
    IFS='|' read -r mask mode <<<"$row"
    for writer in "${each_writer[@]}"; do
        IFS='|' read -r ending w <<<"$writer"
        rm -f "$work/fresh/"*
        read -r -a words_of <<<"${w//OUT/$work/fresh/new.$ending}"
        run bash -c 'umask "$0"; exec "$@"' "$mask" "${words_of[@]}"
        what="$(basename "${words_of[0]}") ${words_of[1]##*/} under umask $mask"
        [ "$status" -eq 0 ] && [ "$(stat -c %a "$work/fresh/new.$ending")" = "$mode" ] \
            || fail "$what: expected a new file of mode $mode, not $(stat -c %a "$work/fresh/new.$ending" 2>&1)"
    done
done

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

# --- signals: one ignored at the start stays ignored, a handled one ends the render at once -------
"$render" noise "$in/long.wav" 48000 120 2 >/dev/null
"$render" noise "$in/forty.wav" 48000 40 2 >/dev/null
"$render" render "$in/forty.wav" "$in/forty-render.wav" 16 >/dev/null
"$host" render "$lv2" "$in/forty.wav" "$in/forty-host.wav" >/dev/null
# FOLDER: waits until a tool has begun to write there.
until_writing() {
    for _ in $(seq 1 1500); do
        ! ls -A "$1" | grep -q '^\.' || return 0
        sleep 0.02
    done
}
# tool | its command, with IN, OUT and BLOCK | its render of forty.wav
renders=(
    "veq2render|$render render IN OUT BLOCK|forty-render.wav"
    "veq2host|$host render $lv2 IN OUT BLOCK|forty-host.wav"
)
for signal in TERM HUP INT; do
    for row in "${renders[@]}"; do
        IFS='|' read -r tool w reference <<<"$row"
        rm -rf "$work/signalled" && mkdir -p "$work/signalled"
        cp "$in/prev.wav" "$work/signalled/prev.wav"

        # Started with the signal ignored: it renders on, whole.
        w1="${w//IN/$in/forty.wav}"; w1="${w1//OUT/$work/signalled/prev.wav}"
        read -r -a words_of <<<"${w1//BLOCK/16}"
        bash -c 'trap "" "$0"; exec "$@"' "$signal" "${words_of[@]}" >/dev/null 2>"$work/err" &
        pid=$!
        until_writing "$work/signalled"
        kill -s "$signal" "$pid" 2>/dev/null || true
        status=0
        wait "$pid" || status=$?
        what="$tool render started with SIG$signal ignored, then sent it"
        [ "$status" -eq 0 ] || fail "$what: expected the render to go on"
        if [ "$tool" = veq2host ]; then
            # Its renders differ in their last bits from run to run.
            [ "$(stat -c %s "$work/signalled/prev.wav")" = "$(stat -c %s "$in/$reference")" ] \
                && cmp -s -n 100 "$in/$reference" "$work/signalled/prev.wav"
        else
            cmp -s "$in/$reference" "$work/signalled/prev.wav"
        fi || fail "$what: the render is not whole"
        [ "$(names "$work/signalled")" = "prev.wav " ] || fail "$what: left $(names "$work/signalled")"

        # Started with the signal at its default: killed by it within a second, nothing written.
        cp "$in/prev.wav" "$work/signalled/prev.wav"
        w1="${w//IN/$in/long.wav}"; w1="${w1//OUT/$work/signalled/prev.wav}"
        read -r -a words_of <<<"${w1//BLOCK/16}"
        env --default-signal=INT "${words_of[@]}" >/dev/null 2>"$work/err" &
        pid=$!
        until_writing "$work/signalled"
        start="$EPOCHREALTIME"
        kill -s "$signal" "$pid" 2>/dev/null || true
        status=0
        wait "$pid" || status=$?
        took=$(( (${EPOCHREALTIME/./} - ${start/./}) / 1000 ))
        what="$tool render sent SIG$signal"
        [ "$status" -eq $((128 + $(kill -l "$signal"))) ] || fail "$what: expected it killed by the signal"
        [ "$took" -lt 1000 ] || fail "$what: it ended $took ms later"
        cmp -s "$in/prev.wav" "$work/signalled/prev.wav" || fail "$what: prev.wav changed"
        [ "$(names "$work/signalled")" = "prev.wav " ] || fail "$what: left $(names "$work/signalled")"
    done
done

echo "tool outputs: $failures failures"
[ "$failures" -eq 0 ]
