#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Makes a PAL sample with a recording date, stamps it into demo-out/, prints
# the job log and writes one stamped frame, decoded by ffmpeg, as a picture.
set -euo pipefail
build=${1:-build}
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
mkdir -p demo-work demo-out
sample=demo-work/sample.avi
"$top/scripts/make-demo-sample.sh" "$sample"
# --overwrite: a rerun replaces the demo's own earlier output.
"$build/src/qav-cli" --config /dev/null --overwrite -o demo-out/ "$sample"
stamped=demo-out/$(basename "$sample")
if [ ! -f "$stamped" ]; then
  echo "demo: no stamped file $stamped" >&2
  exit 1
fi
preview=demo-out/preview.png
ffmpeg -nostdin -hide_banner -loglevel error -y -i "$stamped" \
  -vf 'select=eq(n\,10)' -frames:v 1 "$preview"
echo "Stamped frame: $top/$preview"
