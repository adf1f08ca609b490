# Sourced by the tool tests once they have made their folder $work: an empty HOME in it, and
# run (a command's status in $status, its output in $work/log and $work/err) and fail (a
# failure counted in $failures, with the first lines of that stderr).
export HOME="$work/home"
mkdir -p "$HOME"
# A leak checker's list of the suppressions it used is no word of the tools.
export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}print_suppressions=0"

failures=0
fail() {
    echo "FAILED: $* (status $status)"
    sed 's/^/  /' "$work/err" | head -n 5
    failures=$((failures + 1))
}
# Bounded: a tool that hangs fails its case, not the whole test by its timeout.
run() {
    status=0
    timeout 600 "$@" >"$work/log" 2>"$work/err" </dev/null || status=$?
}
