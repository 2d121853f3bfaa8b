# SPDX-License-Identifier: GPL-3.0-or-later
# Two-second PAL and NTSC clips with a recording date, as raw DV and as
# type II AVI (vids/dvsd with a separate 01wb audio stream).
set -euo pipefail
ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }
ff -f lavfi -i testsrc2=size=720x576:rate=25 -f lavfi -i sine=sample_rate=48000 -t 2 \
   -metadata creation_time=2005-03-09T21:50:38 -target pal-dv pal.dv
ff -f lavfi -i testsrc2=size=720x480:rate=30000/1001 -f lavfi -i sine=sample_rate=48000 -t 2 \
   -metadata creation_time=2005-03-09T21:50:38 -target ntsc-dv ntsc.dv
ff -i pal.dv -c copy pal.avi
ff -i ntsc.dv -c copy ntsc.avi
