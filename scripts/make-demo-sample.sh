#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The demo's sample: 4 s of PAL DV AVI with a recording date, made by ffmpeg.
#   scripts/make-demo-sample.sh OUTPUT.avi   (kept when it already exists)
set -euo pipefail
sample=${1:?usage: make-demo-sample.sh OUTPUT.avi}
[ -f "$sample" ] && exit 0
raw="${sample%.avi}.dv"
ffmpeg -nostdin -hide_banner -loglevel error -y \
  -f lavfi -i testsrc2=size=720x576:rate=25 -f lavfi -i sine=sample_rate=48000 -t 4 \
  -metadata creation_time=2005-03-09T21:50:38 -target pal-dv "$raw"
ffmpeg -nostdin -hide_banner -loglevel error -y -i "$raw" -c copy "$sample"
