# SPDX-License-Identifier: GPL-3.0-or-later
# DV of profiles other than IEC 61834 DV25: DVCPRO25 (SMPTE 314M 625/50
# 4:1:1, APT 1 in the header block), stamped, as raw DV and as type II AVI
# with ffmpeg's VAUX recording date; and 50 Mbit/s 4:2:2, refused.
set -euo pipefail
ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }
ff -f lavfi -i testsrc2=size=720x576:rate=25 -t 1 -pix_fmt yuv411p -c:v dvvideo \
   -metadata creation_time=2006-08-19T14:30:00 -f dv dvcpro25.dv
ff -i dvcpro25.dv -c copy dvcpro25.avi
ff -f lavfi -i testsrc2=size=720x576:rate=25 -frames:v 3 -pix_fmt yuv422p -c:v dvvideo dv50.avi
