# SPDX-License-Identifier: GPL-3.0-or-later
# The PAL and NTSC clips as QuickTime: the movie box after the media data
# (ffmpeg's default) and before it (+faststart), 'dvcp' and 'dvc ' as
# ffmpeg tags them, 64-bit chunk offsets, per-sample sizes and a 64-bit
# media data size as other writers make them; and files that are refused: DVCPRO50, video that is
# not DV, a fragmented file.
set -euo pipefail
ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }
here=$(dirname "${BASH_SOURCE[0]}")
for clip in pal ntsc; do
  ff -i $clip.dv -c copy $clip.mov
  ff -i $clip.dv -c copy -movflags +faststart $clip-fast.mov
  python3 "$here/../mov-tables.py" co64 $clip-fast.mov $clip-co64.mov
  python3 "$here/../mov-tables.py" sizes $clip.mov $clip-sizes.mov
  python3 "$here/../mov-tables.py" large $clip.mov $clip-large.mov
done
# Without sound, ffmpeg puts seven frames in a chunk.
ff -i pal.dv -c copy -an pal-chunks.mov
ff -i dv50.avi -c copy dv50.mov
ff -i pal.dv -c:v mjpeg -an -frames:v 3 mjpeg.mov
ff -i pal.dv -c copy -movflags frag_keyframe+empty_moov fragmented.mov
# DVCPRO25 (625/50 4:1:1), which ffmpeg tags 'dvpp'; with sound, so that
# each chunk holds one frame and a stop keeps the frames before it.
ff -i dvcpro25.dv -f lavfi -i sine=sample_rate=48000 -shortest -map 0:v -map 1:a -c:v copy -c:a pcm_s16le dvcpro25.mov
