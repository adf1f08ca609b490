#!/usr/bin/env bash
# Runs the whole suite under AddressSanitizer with UndefinedBehaviorSanitizer, then under
# ThreadSanitizer.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
usage() {
    echo "usage: scripts/sanitize.sh [asan|tsan|all] [ctest args…]"
    echo "  runs scripts/test.sh asan, then scripts/test.sh tsan (all, the default), with the ctest arguments"
}
case "${1:-}" in
    -h|--help) usage; exit 0 ;;
    ""|asan|tsan|all) ;;
    *) echo "scripts/sanitize.sh: unknown choice '$1'" >&2; usage >&2; exit 2 ;;
esac
which="${1:-all}"
shift || true
if [ "$which" = all ] || [ "$which" = asan ]; then bash "$root/scripts/test.sh" asan "$@"; fi
if [ "$which" = all ] || [ "$which" = tsan ]; then bash "$root/scripts/test.sh" tsan "$@"; fi
