#!/usr/bin/env bash
# The LV2 bundle's description step (run after every link of the LV2) writes the bundle's .ttl
# files and leaves the builder's home folder as it was.
# Usage: manifest-home-check.sh MANIFEST_WRITER LV2_LIBRARY
set -euo pipefail
[ $# -eq 2 ] || { echo "usage: manifest-home-check.sh MANIFEST_WRITER LV2_LIBRARY" >&2; exit 2; }
writer="$1"; library="$2"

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
