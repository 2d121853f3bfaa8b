# SPDX-License-Identifier: GPL-3.0-or-later
# Samples for the batch and command-line tests:
#   typei.avi     type I (one interleaved "iavs" stream) PAL, made by dvgrab
#                 from pal.dv of 10-ffmpeg-basic.sh
#   sessions.avi  PAL, 75 frames: a recording that passes midnight
#                 (2005-03-09 23:59:59 -> 2005-03-10 at frame 25) followed by
#                 a second recording from 2006-07-01 10:00:00 at frame 50
set -euo pipefail
ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }

# dvgrab now and then fails to sync, starts late or never ends: bound it and
# check what it wrote.
frames() { ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 "$1"; }
for attempt in 1 2 3 4 5; do
  rm -f typei-*.avi
  timeout -k 5 "${DVGRAB_SECONDS:-60}" dvgrab -I pal.dv -f dv1 -s 0 -noavc typei- </dev/null >/dev/null 2>&1 || true
  made=$(ls typei-*.avi 2>/dev/null | head -n 1 || true)
  if [ -n "$made" ] && [ "$(frames "$made")" = 50 ]; then
    mv "$made" typei.avi
    break
  fi
done
rm -f typei-*.avi
[ -f typei.avi ] || { echo "dvgrab could not make typei.avi" >&2; exit 1; }

ff -f lavfi -i testsrc2=size=720x576:rate=25 -f lavfi -i sine=sample_rate=48000 -t 2 \
   -metadata creation_time=2005-03-09T23:59:59 -target pal-dv midnight.dv
ff -f lavfi -i smptebars=size=720x576:rate=25 -f lavfi -i sine=sample_rate=48000:frequency=440 -t 1 \
   -metadata creation_time=2006-07-01T10:00:00 -target pal-dv later.dv
cat midnight.dv later.dv > sessions.dv
ff -i sessions.dv -c copy sessions.avi
rm -f midnight.dv later.dv sessions.dv
