// SPDX-License-Identifier: GPL-3.0-or-later
#include "dv/frame_decoder.h"

#include <algorithm>

#include "dv/codec_tables.h"
#include "dv/layout.h"
#include "dv/segment_codec.h"
#include "dv/transforms.h"
#include "dv/video_system.h"

namespace qav {
namespace {

constexpr int kWidth = 720;

struct Plane {
  uint8_t* data;
  int stride;
};

// A pixel-domain sample s stands for the level 128 + s / 2.
uint8_t toLevel(int s) { return static_cast<uint8_t>(std::clamp(128 + s / 2, 0, 255)); }

// Writes `columns` x 8 samples of a block, starting at block column firstColumn.
void putBlock(const BlockRecord& block, Plane plane, int x, int y, int firstColumn = 0,
              int columns = 8) {
  for (int row = 0; row < 8; ++row) {
    uint8_t* line = plane.data + (y + row) * plane.stride + x;
    for (int c = 0; c < columns; ++c) line[c] = toLevel(block.coeff[8 * row + firstColumn + c]);
  }
}

void putLuminance(const MacroblockRecord& mb, const MacroblockPlace& p, Plane y) {
  if (p.width == 32) {
    for (int b = 0; b < 4; ++b) putBlock(mb.blocks[b], y, p.x + 8 * b, p.y);
  } else {
    for (int b = 0; b < 4; ++b) putBlock(mb.blocks[b], y, p.x + 8 * (b & 1), p.y + 8 * (b >> 1));
  }
}

// 4:2:0: each chroma block covers the 16 x 16 macroblock at half resolution
// both ways. 4:1:1: quarter horizontal resolution; a 32 x 8 macroblock's
// chroma is one 8 x 8 block, while a 16 x 16 right-edge macroblock's chroma
// area is 4 wide and 16 high: the block's left half holds its upper 8 lines
// and the right half its lower 8 lines.
void putChromaBlock(const BlockRecord& block, const MacroblockPlace& p, bool is420, Plane plane) {
  if (is420) {
    putBlock(block, plane, p.x / 2, p.y / 2);
  } else if (p.width == 32) {
    putBlock(block, plane, p.x / 4, p.y);
  } else {
    putBlock(block, plane, p.x / 4, p.y, 0, 4);
    putBlock(block, plane, p.x / 4, p.y + 8, 4, 4);
  }
}

}  // namespace

Status decodeFrame(const uint8_t* frame, size_t frameBytes, const DvProfile& profile, FrameImage& image) {
  image = FrameImage{};
  if (frame == nullptr || frameBytes < static_cast<size_t>(profile.frameBytes)) {
    return Status::failure("the frame is shorter than a frame of its profile");
  }
  initCodecTables();
  const bool is420 = profile.chroma == ChromaLayout::Yuv420;
  image.width = kWidth;
  image.height = profile.lines;
  image.chromaWidth = is420 ? kWidth / 2 : kWidth / 4;
  image.chromaHeight = is420 ? profile.lines / 2 : profile.lines;
  image.y.assign(static_cast<size_t>(image.width) * image.height, 0);
  image.cb.assign(static_cast<size_t>(image.chromaWidth) * image.chromaHeight, 0);
  image.cr.assign(image.cb.size(), 0);
  const Plane y{image.y.data(), image.width};
  const Plane cr{image.cr.data(), image.chromaWidth};
  const Plane cb{image.cb.data(), image.chromaWidth};

  VideoSegmentRecord record{};
  for (int d = 0; d < profile.difSequences; ++d) {
    for (int k = 0; k < kSegmentsPerSequence; ++k) {
      record.sequence = d;
      record.segment = k;
      record.videoSystem = &profile;
      // Damaged data still leaves its decoded coefficients: show them.
      (void)decodeSegment(record, frame + segmentOffset(d, k));
      for (int i = 0; i < kMacroblocksPerSegment; ++i) {
        MacroblockRecord& mb = record.macroblocks[i];
        macroblockToPixels(mb);
        const MacroblockPlace p = macroblockPosition(profile, d, k, i);
        putLuminance(mb, p, y);
        putChromaBlock(mb.blocks[4], p, is420, cr);
        putChromaBlock(mb.blocks[5], p, is420, cb);
      }
    }
  }
  return Status::success();
}

}  // namespace qav
