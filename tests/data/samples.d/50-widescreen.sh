# SPDX-License-Identifier: GPL-3.0-or-later
# One-second PAL and NTSC clips marked 16:9 in the VAUX video control pack
# (ffmpeg's -aspect), as raw DV and as type II AVI.
set -euo pipefail
ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }
ff -f lavfi -i testsrc2=size=720x576:rate=25 -f lavfi -i sine=sample_rate=48000 -t 1 -aspect 16:9 \
   -metadata creation_time=2005-03-09T21:50:38 -target pal-dv pal-wide.dv
ff -f lavfi -i testsrc2=size=720x480:rate=30000/1001 -f lavfi -i sine=sample_rate=48000 -t 1 -aspect 16:9 \
   -metadata creation_time=2005-03-09T21:50:38 -target ntsc-dv ntsc-wide.dv
ff -i pal-wide.dv -c copy pal-wide.avi
ff -i ntsc-wide.dv -c copy ntsc-wide.avi
