# SPDX-License-Identifier: GPL-3.0-or-later
# DV of profiles other than 25 Mbit/s IEC 61834 / 525/60 4:1:1, which the
# job refuses: 625/50 4:1:1 (SMPTE 314M, APT 1) and 50 Mbit/s 4:2:2.
set -euo pipefail
ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }
ff -f lavfi -i testsrc2=size=720x576:rate=25 -frames:v 3 -pix_fmt yuv411p -c:v dvvideo pal411.avi
ff -f lavfi -i testsrc2=size=720x576:rate=25 -frames:v 3 -pix_fmt yuv422p -c:v dvvideo dv50.avi
