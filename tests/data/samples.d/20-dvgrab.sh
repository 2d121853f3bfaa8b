# SPDX-License-Identifier: GPL-3.0-or-later
# Type I and type II AVI as a capture program writes them, from the ffmpeg
# raw DV clips: dv1 (type I, frame chunks back to back, ix00 and idx1) and
# dv2 (type II with ix00/ix01 and 01wb audio). dvgrab now and then fails to
# sync on a file or starts late, so the frame count is checked and the
# capture retried. Skipped (no files) when dvgrab is missing.
set -euo pipefail
command -v dvgrab >/dev/null || exit 0

frames() {
  ffprobe -v error -count_packets -select_streams v:0 -show_entries stream=nb_read_packets -of csv=p=0 "$1" 2>/dev/null || echo 0
}

capture() {  # capture SOURCE.dv FORMAT OUTPUT.avi MIN_FRAMES
  local src=$1 format=$2 out=$3 min=$4 try prefix got
  for try in 1 2 3 4 5; do
    prefix="dvgrab-tmp-$format-$$-"
    rm -f "$prefix"*
    timeout -k 5 "${DVGRAB_SECONDS:-60}" dvgrab -I "$src" -f "$format" -s 0 -noavc "$prefix" </dev/null >/dev/null 2>&1 || true
    for f in "$prefix"*.avi; do
      [ -e "$f" ] || continue
      got=$(frames "$f")
      if [ "${got:-0}" -ge "$min" ]; then
        mv "$f" "$out"
        rm -f "$prefix"*
        return 0
      fi
    done
  done
  rm -f "$prefix"*
  echo "dvgrab could not make $out" >&2
  return 1
}

# A capture that keeps failing leaves its file out; the tests that need it skip.
capture pal.dv dv1 pal-dv1.avi 48 || true
capture pal.dv dv2 pal-dv2.avi 48 || true
capture ntsc.dv dv1 ntsc-dv1.avi 56 || true
