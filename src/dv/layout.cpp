// SPDX-License-Identifier: GPL-3.0-or-later
#include "dv/layout.h"

#include "dv/video_system.h"

namespace qav {
namespace {

void place411(const DvProfile& profile, MacroblockPlace& p) {
  // A super block is 4.5 macroblock columns of 6 macroblocks, the odd
  // super-block columns starting half a column down.
  const int k = p.macroblockNumber + ((p.superBlockColumn & 1) ? 3 : 0);
  const int q = k / 6;
  const int r = k % 6;
  const int rr = (q % 2 == 0) ? r : 5 - r;  // columns run down, up, down ...
  const int mbColumn = profile.superBlockColumnStart[p.superBlockColumn] + q;
  if (mbColumn < profile.rightEdgeColumn) {
    p.x = 32 * mbColumn;
    p.y = 8 * (6 * p.superBlockRow + rr);
    p.width = 32;
    p.height = 8;
  } else {
    // The right edge is a column of 16 x 16 macroblocks.
    p.x = 32 * profile.rightEdgeColumn;
    p.y = 16 * (3 * p.superBlockRow + rr);
    p.width = 16;
    p.height = 16;
  }
}

void place420(const DvProfile& profile, MacroblockPlace& p) {
  const int q = p.macroblockNumber / 3;
  const int r = p.macroblockNumber % 3;
  const int rr = (q % 2 == 0) ? r : 2 - r;
  p.x = 16 * (profile.superBlockColumnStart[p.superBlockColumn] + q);
  p.y = 16 * (3 * p.superBlockRow + rr);
  p.width = 16;
  p.height = 16;
}

}  // namespace

int segmentOffset(int sequence, int segment) {
  // segment / 3 skips one non-video block after every 15 video blocks, so segment 3 starts 16
  // blocks after segment 0.
  const int block = kDifBlocksPerSequence * sequence + kFirstVideoBlock + 5 * segment + segment / 3;
  return kDifBlockBytes * block;
}

int damagedVideoBlocks(const uint8_t* frame, int sequences) {
  int damaged = 0;
  for (int d = 0; d < sequences; ++d) {
    for (int s = 0; s < kSegmentsPerSequence; ++s) {
      const uint8_t* block = frame + segmentOffset(d, s);
      // The skipped blocks never fall inside a segment, so fixed steps reach all five.
      for (int b = 0; b < kMacroblocksPerSegment; ++b) damaged += (block[b * kDifBlockBytes + 3] >> 4) != 0;
    }
  }
  return damaged;
}

MacroblockPlace macroblockPosition(const DvProfile& profile, int sequence, int segment, int i) {
  MacroblockPlace p{};
  p.superBlockRow = (sequence + kSuperBlockRowShift[i]) % profile.superBlockRows;
  p.superBlockColumn = kSuperBlockColumnOf[i];
  p.macroblockNumber = segment;
  if (profile.chroma == ChromaLayout::Yuv420) {
    place420(profile, p);
  } else {
    place411(profile, p);
  }
  return p;
}

bool isSquareMacroblock(const DvProfile& profile, int segment, int i) {
  // The shape does not depend on the super-block row.
  return macroblockPosition(profile, 0, segment, i).width == 16;
}

}  // namespace qav
