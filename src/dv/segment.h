// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One decoded video segment: five macroblocks of six DCT blocks each, as they
// travel from decoding through the transforms and the blend to re-encoding.

#include <cstdint>

#include "dv/dv_profile.h"
#include "dv/video_system.h"
#include "dv/vlc.h"

namespace qav {

constexpr int kBlocksPerMacroblock = 6;   // Y0, Y1, Y2, Y3, Cr, Cb
constexpr int kSegmentBits = kMacroblocksPerSegment * kMacroblockBits;                      // 3200
constexpr int kMacroblockAcBits = 4 * kLumaAcBits + 2 * kChromaAcBits;                       // 536, one DIF block
constexpr int kSegmentAcBits = kMacroblockAcBits * kMacroblocksPerSegment;                   // 2680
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
  // from here unchanged. Their bits as one string (block_code_list_bits.h),
  // copied from the runs they took in the input, and where each code ends
  // in it; a code is at most 16 bits long.
  int codeCount;
  uint16_t codeEnd[63];
  uint8_t codePosition[63];  // scan position each code placed its value at
  uint64_t codeBits[(63 * 16 + 63) / 64 + 1];  // and the word past them
};

// Why a macroblock is damaged: bits of MacroblockRecord::damage. Decoders
// conceal such macroblocks (or show them as the tape left them); a coder must
// never turn one into clean codes unless it draws over it.
enum DamageKind : uint8_t {
  kDamageSta = 1,          // the DIF block's STA nibble is not 0: the deck could not read it
  kDamageInvalidCode = 2,  // a code that is no code of the table
  kDamageRunPastEnd = 4,   // a run that passes the block's last coefficient
  kDamageNoEob = 8,        // a block that never reaches its EOB
};
// Short names for logs and tests: "sta", "invalid code", "run past end", "no EOB".
const char* damageKindName(DamageKind kind);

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
  int sta;             // the STA nibble of its DIF block, as read
  uint8_t damage;      // DamageKind bits; 0 for a sound macroblock
  // The DamageKind bits of code errors met while reading its own DIF block
  // (passes 1 and 2): decoders meet them again in the same bytes. (A run
  // past the end they all see; what an invalid code does varies.)
  uint8_t ownBlockDamage;
  // The third pass joined its codes with another macroblock's DIF block
  // (spillsOut), or another macroblock's codes with its own (holdsSpill).
  bool spillsOut;
  bool holdsSpill;
};

struct VideoSegmentRecord {
  int sequence;        // DIF sequence 0..11
  int segment;         // 0..26
  const DvProfile* videoSystem;  // the frame's profile row (its super-block rows are the modulus)
  MacroblockRecord macroblocks[kMacroblocksPerSegment];
};

}  // namespace qav
