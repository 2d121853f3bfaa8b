# SPDX-License-Identifier: GPL-3.0-or-later
# Dates no camcorder clock got right, PAL, 10 frames each:
#   epoch.avi   written by ffmpeg without a creation time: its DV muxer dates
#               every frame 70-01-01 00:00:00 (also epoch.dv, raw)
#   future.dv   dated 2067-05-03 10:20:30, as a clock that was never set
set -euo pipefail
ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }
ff -f lavfi -i testsrc2=size=720x576:rate=25 -f lavfi -i sine=sample_rate=48000 -t 0.4 \
   -target pal-dv epoch.dv
ff -i epoch.dv -c copy epoch.avi
ff -f lavfi -i testsrc2=size=720x576:rate=25 -f lavfi -i sine=sample_rate=48000 -t 0.4 \
   -metadata creation_time=2067-05-03T10:20:30 -target pal-dv future.dv
