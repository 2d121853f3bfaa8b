// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One decoded video segment: five macroblocks of six DCT blocks each, as they
// travel from decoding through the transforms and the blend to re-encoding.

#include <cstdint>

#include "dv/video_system.h"
#include "dv/vlc.h"

namespace qav {

constexpr int kBlocksPerMacroblock = 6;   // Y0, Y1, Y2, Y3, Cr, Cb
constexpr int kSegmentBits = kMacroblocksPerSegment * kMacroblockBits;                      // 3200
constexpr int kSegmentAcBits = (4 * kLumaAcBits + 2 * kChromaAcBits) * kMacroblocksPerSegment;  // 2680
constexpr int kEobBits = 4;             // the end-of-block code
constexpr int kLastScanPosition = 63;   // of a block's 64 coefficients, DC at 0

struct BlockRecord {
  int16_t coeff[64];   // natural order; meaning depends on the stage
  int dctMode;         // 0 = 8-8, 1 = 2-4-8
  int classNumber;     // 0..3
  int scanCursor;      // next scan position to fill, 1..64
  int bitPos;          // segment bit position of the next unread bit of the current area
  int bitEnd;          // one past the end of that area
  bool complete;       // EOB read
  bool spillMark;      // scratch of the spill search
  // The codes decoded for the block as they stood in the input, EOB not
  // included (at most one per scan position): kept codes are written back
  // from here unchanged.
  int codeCount;
  CodeWord codes[63];
  uint8_t codePosition[63];  // scan position each code placed its value at
};

struct MacroblockRecord {
  int superBlockRow;
  int superBlockColumn;
  int macroblockNumber;
  BlockRecord blocks[kBlocksPerMacroblock];
  int qno;             // 0..15
  bool invalidCode;
  int completeBlocks;  // 0..6
  bool pixelForm;      // set by the frame processor for stamped macroblocks
  // With pixelForm: Cr and Cb are in pixel form too. When clear, they hold
  // dequantised coefficients and stay in the coefficient domain. Read only
  // when untouched macroblocks keep their codes (NeighbourCoding::Keep).
  bool chromaPixelForm;
};

struct VideoSegmentRecord {
  int sequence;        // DIF sequence 0..11
  int segment;         // 0..26
  int videoSystem;     // 1 = 525/60, 2 = 625/50 (super-block row modulus 10 or 12)
  MacroblockRecord macroblocks[kMacroblocksPerSegment];
};

}  // namespace qav
