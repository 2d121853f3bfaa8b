# SPDX-License-Identifier: GPL-3.0-or-later
# Type I and type II AVI as a capture program writes them, from the ffmpeg
# raw DV clips: dv1 (type I, frame chunks back to back, ix00 and idx1) and
# dv2 (type II with ix00/ix01 and 01wb audio). dvgrab now and then fails to
# sync on a file or starts late, so the frame count is checked and the
# capture retried. Without dvgrab, or when a capture keeps failing, the
# script fails: the tests of these files must not pass by being skipped.
set -euo pipefail
command -v dvgrab >/dev/null || { echo "dvgrab missing: the capture samples need it (apt-get install dvgrab)" >&2; exit 1; }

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

# Every capture is tried, then a failed one fails the script.
made=0
capture pal.dv dv1 pal-dv1.avi 48 || made=1
capture pal.dv dv2 pal-dv2.avi 48 || made=1
capture ntsc.dv dv1 ntsc-dv1.avi 56 || made=1
exit $made
