# SPDX-License-Identifier: GPL-3.0-or-later
# Short DV clips of both systems for the codec tests, each with ffmpeg's own
# decoding of it as raw planar video (yuv420p for 625/50, yuv411p for 525/60)
# to compare with. Every clip spills codes into the spare space of macroblock
# and segment; "detail" and "noise" clips much more so. All but the plain
# clips allow field-adaptive (2-4-8) blocks; "ildct" clips are interlaced.
set -euo pipefail
ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }

make_clip() {  # name size rate pix_fmt flags source-filter [video-filter]
  local name=$1 size=$2 rate=$3 pix=$4 flags=$5 source=$6 filter=${7:-null}
  ff -f lavfi -i "$source=size=$size:rate=$rate" -vf "$filter" -frames:v 3 \
     -pix_fmt "$pix" -flags "$flags" -c:v dvvideo -f dv "$name.dv"
  ff -i "$name.dv" -f rawvideo -pix_fmt "$pix" "$name.yuv"
}

make_clip codec-pal 720x576 25 yuv420p -ildct testsrc2
make_clip codec-pal-detail 720x576 25 yuv420p +ildct mandelbrot
make_clip codec-pal-noise 720x576 25 yuv420p +ildct mandelbrot "noise=alls=40:allf=t"
make_clip codec-pal-ildct 720x576 50 yuv420p +ildct testsrc2 "tinterlace=mode=interleave_top,noise=alls=20:allf=t"
make_clip codec-ntsc 720x480 30000/1001 yuv411p -ildct testsrc2
make_clip codec-ntsc-detail 720x480 30000/1001 yuv411p +ildct mandelbrot
make_clip codec-ntsc-noise 720x480 30000/1001 yuv411p +ildct mandelbrot "noise=alls=40:allf=t"
make_clip codec-ntsc-ildct 720x480 60000/1001 yuv411p +ildct testsrc2 "tinterlace=mode=interleave_top,noise=alls=20:allf=t"
