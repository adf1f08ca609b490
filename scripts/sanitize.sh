#!/usr/bin/env bash
# Runs the whole suite under AddressSanitizer with UndefinedBehaviorSanitizer, then under
# ThreadSanitizer. Usage: scripts/sanitize.sh [asan|tsan|all] [ctest args…]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
which="${1:-all}"
shift || true
if [ "$which" = all ] || [ "$which" = asan ]; then bash "$root/scripts/test.sh" asan "$@"; fi
if [ "$which" = all ] || [ "$which" = tsan ]; then bash "$root/scripts/test.sh" tsan "$@"; fi
