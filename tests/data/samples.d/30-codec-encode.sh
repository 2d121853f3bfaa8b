# SPDX-License-Identifier: GPL-3.0-or-later
# Two-frame DV clips of both systems for the re-encoding tests, all coded
# with field-adaptive (2-4-8) blocks allowed: interlaced moving detail with a
# little noise, a high-detail still, and heavy noise whose codes spill into
# the spare space of macroblock and segment at the coarsest quantisation.
set -euo pipefail
ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }

make_clip() {  # name size rate pix_fmt source-filter video-filter
  ff -f lavfi -i "$5=size=$2:rate=$3" -vf "$6" -frames:v 2 \
     -pix_fmt "$4" -flags +ildct -c:v dvvideo -f dv "$1.dv"
}

make_clip encode-pal-ildct 720x576 50 yuv420p testsrc2 "tinterlace=mode=interleave_top,noise=alls=8:allf=t"
make_clip encode-pal-detail 720x576 25 yuv420p mandelbrot null
make_clip encode-pal-noise 720x576 25 yuv420p mandelbrot "noise=alls=50:allf=t"
make_clip encode-ntsc-ildct 720x480 60000/1001 yuv411p testsrc2 "tinterlace=mode=interleave_top,noise=alls=8:allf=t"
make_clip encode-ntsc-detail 720x480 30000/1001 yuv411p mandelbrot null
make_clip encode-ntsc-noise 720x480 30000/1001 yuv411p mandelbrot "noise=alls=50:allf=t"
