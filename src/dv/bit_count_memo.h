// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The values the segment coder quantises afresh, and the bits of each
// macroblock's codes at each QNO, counted once: the QNO searches ask for the
// same counts again and again.
//
// A count depends on the macroblock's values, its rounding and (for chroma
// kept in the coefficient domain) the steps it was decoded with. Every
// change to one of them goes through this class and calls invalidate(m).

#include <cassert>
#include <cstdint>

#include "dv/block_code_list.h"
#include "dv/segment.h"
#include "dv/stamped_block.h"

namespace qav {

class BitCountMemo {
 public:
  // Forgets every count of macroblock m.
  void invalidate(int m) {
    for (int& bits : bitsAt_[m]) bits = -1;
    for (int b = 0; b < kBlocksPerMacroblock; ++b) lastSteps_[m * kBlocksPerMacroblock + b] = -1;
  }

  // Macroblock m starts afresh: rounding as given, every class its block's
  // own (none follows the QNO), no count known.
  void startMacroblock(int m, int rounding) {
    assert(rounding >= kTruncate && rounding <= kRoundToNearest);
    rounding_[m] = rounding;
    for (int b = 0; b < kBlocksPerMacroblock; ++b) classFollowsQno_[m * kBlocksPerMacroblock + b] = false;
    invalidate(m);
  }

  // Block i is chroma kept in the coefficient domain: at each QNO it takes
  // the class chromaClassAt picks from the steps it was decoded with (areas
  // 0..3). Before setValues, which notes the peaks that choice reads.
  void followDecodedSteps(int i, const int decodedShift[4]);

  // Block i's unquantised AC values (scan order), what its counts and codes
  // are made from.
  void setValues(int i, const int16_t scan[64]);

  // Untouched macroblock mb (number m) holds its decoded quantised values
  // (natural order) and the scan position of each decoded code: their
  // dequantised values become its values, so that its bits can be counted
  // at a lower QNO with its decoded classes (its codes stay).
  void setDecodedValues(const MacroblockRecord& mb, int m);

  void setRounding(int m, int rounding) {
    assert(rounding >= kTruncate && rounding <= kRoundToNearest);
    if (rounding_[m] == rounding) return;
    rounding_[m] = rounding;
    invalidate(m);
  }
  int rounding(int m) const { return rounding_[m]; }

  const NonZeroAc& values(int i) const { return nonZero_[i]; }
  const NonZeroAc* allValues() const { return nonZero_; }  // kBlocksPerSegment of them

  // Class of block i (of macroblock mb) at qno.
  int classAt(const MacroblockRecord& mb, int i, int qno) const;

  // Bits of macroblock mb's (number m) codes at qno, EOBs included.
  int bitsAt(const MacroblockRecord& mb, int m, int qno);

 private:
  bool classFollowsQno_[kBlocksPerSegment];
  int decodedShift_[kBlocksPerSegment][4];
  int areaPeak_[kBlocksPerSegment][4];  // where classFollowsQno_, for the class checks
  // The unquantised AC values of the stamped and re-quantised blocks (kept
  // codes are written back from the record).
  NonZeroAc nonZero_[kBlocksPerSegment];
  int rounding_[kMacroblocksPerSegment];  // kTruncate, kRoundToNearest or a dead zone between
  // Bits of macroblock m at each QNO, once counted (-1: not yet).
  int bitsAt_[kMacroblocksPerSegment][16];
  // packedSteps' nibbles of the areas where block i holds values (a count
  // depends on no other area's step).
  int areasHeld_[kBlocksPerSegment];
  // The last bit count of each block with the steps of its areas that hold
  // values it was counted at (-1: none yet). QNOs come in pairs with the
  // same steps, and a step often changes only in areas without values, so a
  // search going down one QNO at a time finds half of its counts here or
  // more.
  int lastSteps_[kBlocksPerSegment];
  int lastBits_[kBlocksPerSegment];
  // That count's quantised magnitudes and the mask of those left non-zero:
  // most macroblocks end where their last count was (clean footage mostly
  // at its starting QNO), and their codes are built from these.
  uint8_t lastQuantised_[kBlocksPerSegment][64 + 8];
  uint64_t lastNonZero_[kBlocksPerSegment];

  friend int buildMacroblockCodeLists(const BitCountMemo& memo, MacroblockRecord& mb, int m, int qno,
                                      BlockCodeList lists[kBlocksPerSegment]);
};

// Quantises macroblock mb (number m) at qno, its final QNO, with the memo's
// values, classes and rounding; builds its six code lists (lists holds the
// segment's thirty) and returns their bits. The quantised values go to the
// record (scan order).
int buildMacroblockCodeLists(const BitCountMemo& memo, MacroblockRecord& mb, int m, int qno,
                             BlockCodeList lists[kBlocksPerSegment]);

// ---- inline definitions ----------------------------------------------------

namespace memo_detail {
// The four steps of a class at a QNO as one number: a block's bits depend
// on nothing else of the two (QNO 15 leaves classes 0 to 2 unquantised, and
// their steps there are all 1 as well). Built once from kQuantShift (a
// constant table, there before any built at start-up).
struct PackedStepsTable {
  int steps[4][16];
};
extern const PackedStepsTable kPackedSteps;
inline int packedSteps(int classNumber, int qno) { return kPackedSteps.steps[classNumber][qno]; }
// areaSteps of every rounding a macroblock takes (kTruncate to
// kRoundToNearest), class and QNO, worked out once.
struct AreaStepsTable {
  AreaSteps steps[kRoundToNearest + 1][4][16];
};
extern const AreaStepsTable kAreaSteps;
// The nibbles of packedSteps for the areas where values holds entries.
int areasHeld(const NonZeroAc& values);
}  // namespace memo_detail

inline int BitCountMemo::classAt(const MacroblockRecord& mb, int i, int qno) const {
  return classFollowsQno_[i] ? chromaClassAt(decodedShift_[i], qno, areaPeak_[i])
                             : mb.blocks[i % kBlocksPerMacroblock].classNumber;
}

inline int BitCountMemo::bitsAt(const MacroblockRecord& mb, int m, int qno) {
  int& memo = bitsAt_[m][qno];
  if (memo >= 0) return memo;
  int bits = 0;
  const auto& stepsOf = memo_detail::kAreaSteps.steps[rounding_[m]];
  for (int b = 0; b < kBlocksPerMacroblock; ++b) {
    const int i = m * kBlocksPerMacroblock + b;
    const int classNumber = classAt(mb, i, qno);
    const int steps = memo_detail::packedSteps(classNumber, qno) & areasHeld_[i];
    if (lastSteps_[i] != steps) {
      lastBits_[i] = quantisedBlockBits(nonZero_[i], stepsOf[classNumber][qno], lastQuantised_[i], &lastNonZero_[i]);
      lastSteps_[i] = steps;
    }
    bits += lastBits_[i];
  }
  memo = bits;
  return bits;
}

}  // namespace qav
