# SPDX-License-Identifier: GPL-3.0-or-later
# The PAL and NTSC clips as Matroska: as ffmpeg writes a file (sizes,
# checksums, SeekHead, Cues and Tags), as it writes a stream it cannot seek
# back in (a segment of unknown size), with clusters of unknown size as
# live capture writes them, with its blocks in BlockGroups, with the Cues
# before the clusters (-cues_to_front), with a BlockDuration after each
# Block; and refused: DV at 50 Mbit/s, laced DV blocks.
set -euo pipefail
ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }
here=$(dirname "${BASH_SOURCE[0]}")
for clip in pal ntsc; do
  ff -i $clip.dv -c copy $clip.mkv
  ff -i $clip.dv -c copy -cues_to_front 1 $clip-cues-front.mkv
  ffmpeg -nostdin -hide_banner -loglevel error -i $clip.dv -c copy -f matroska - > $clip-stream.mkv
  python3 "$here/../mkv-blocks.py" unknown-clusters $clip-stream.mkv $clip-live.mkv
  python3 "$here/../mkv-blocks.py" block-groups $clip-live.mkv $clip-groups.mkv
  python3 "$here/../mkv-blocks.py" block-durations $clip-live.mkv $clip-durations.mkv
done
ff -i dvcpro25.dv -c copy dvcpro25.mkv
ff -i dv50.avi -c copy dv50.mkv
python3 "$here/../mkv-blocks.py" laced pal.mkv laced.mkv
