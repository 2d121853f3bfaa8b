// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The QNO searches of the segment coder: which quantisation number each
// macroblock of a segment is coded at so that the segment fits its bits.

#include "dv/bit_count_memo.h"
#include "dv/block_code_list.h"
#include "dv/segment.h"
#include "dv/stamped_block.h"

namespace qav {

constexpr int kMinSearchQno = 1;    // the search never goes below
// With the neighbours kept (NeighbourCoding::Keep): how many QNO steps below
// the re-quantised result a stamped macroblock may go before neighbours give
// way. Its rounding to the nearest makes up for about two steps (measured
// with make fidelity).
constexpr int kStampedFloorMargin = 2;

// Which macroblocks of a segment are stamped, which keep their decoded codes
// (and those codes' bits); the others are quantised afresh.
struct SegmentRoles {
  bool stamped[kMacroblocksPerSegment] = {};
  bool kept[kMacroblocksPerSegment] = {};
  int keptBits[kMacroblocksPerSegment] = {};
};

// What a search chose.
struct QnoChoice {
  int qno[kMacroblocksPerSegment] = {};
  // Bits the kept macroblocks lend the stamped ones: taken from them by
  // BitFreeing::LendKept (0 but under QnoSearch::KeepingNeighbours).
  int lentBits = 0;
  // The QNO each kept macroblock was lowered to for what it lends (its own
  // where it lends nothing; QnoSearch::KeepingNeighbours only).
  int neighbourQno[kMacroblocksPerSegment] = {};
};

enum class QnoSearch {
  // searchQno, kept macroblocks fixed.
  Plain,
  // As Plain, then stamped macroblocks that had to go below kStampedQno try
  // a few steps higher and dead-zone roundings, giving up their cheapest
  // values to fit, where that costs less error (raising the stamped ones).
  RaisingStamped,
  // Kept codes stay while the stamped macroblocks can keep (within
  // kStampedFloorMargin) the QNO they would reach with every macroblock
  // re-quantised; below that the kept ones lend bits, as many as lowering
  // them level by level (as re-quantising does) would give.
  KeepingNeighbours,
};

// The QNOs of a segment, searched down from start[]. The memo holds the
// values of every macroblock not kept; RaisingStamped also sets the stamped
// macroblocks' rounding there, and builds code lists it then throws away
// (lists: the segment's thirty) and quantised values in the record that
// the final coding replaces.
QnoChoice searchSegmentQnos(QnoSearch how, VideoSegmentRecord& record, const SegmentRoles& roles,
                            const int start[kMacroblocksPerSegment], BitCountMemo& memo,
                            BlockCodeList lists[kBlocksPerSegment]);

// The QNO at which stamped macroblock mb (number m) fits its own DIF block's
// bits, searched down from qno. Where it does not fit even at the lowest,
// its chroma keeps only DC (in the record and the memo) and the search runs
// again: the colour under the text gives way before the text's edges are
// cut.
struct OwnBlockQno {
  int qno = 0;
  bool chromaDcOnly = false;  // the chroma's AC values were given up
};
OwnBlockQno searchOwnBlockQno(BitCountMemo& memo, MacroblockRecord& mb, int m, int qno);

// Lowers quantisation numbers until the segment fits kSegmentAcBits:
// untouched macroblocks first, each at most once per level, the one with the
// most bits first. Macroblocks marked fixed are never lowered (their bits
// still count). bitsAt(m, qno) counts macroblock m's bits at qno. qno[]
// holds the starting numbers and receives the final ones.
template <typename BitsAt>
void searchQno(const bool stamped[kMacroblocksPerSegment], const bool fixed[kMacroblocksPerSegment],
               int qno[kMacroblocksPerSegment], BitsAt&& bitsAt);
template <typename BitsAt>
void searchQno(const bool stamped[kMacroblocksPerSegment], int qno[kMacroblocksPerSegment], BitsAt&& bitsAt) {
  const bool noneFixed[kMacroblocksPerSegment] = {};
  searchQno(stamped, noneFixed, qno, bitsAt);
}
// searchQno for a caller that only wants a result with no macroblock m
// below lowest[m]: it gives up, returning false, as soon as one would go
// below, without counting the bits there (qno[] is then left part way).
// True: qno[] holds what searchQno gives.
template <typename BitsAt>
bool searchQnoNotBelow(const bool stamped[kMacroblocksPerSegment], const bool fixed[kMacroblocksPerSegment],
                       const int lowest[kMacroblocksPerSegment], int qno[kMacroblocksPerSegment], BitsAt&& bitsAt);

// ---- template definitions --------------------------------------------------

template <typename BitsAt>
void searchQno(const bool stamped[kMacroblocksPerSegment], const bool fixed[kMacroblocksPerSegment],
               int qno[kMacroblocksPerSegment], BitsAt&& bitsAt) {
  const int anyQno[kMacroblocksPerSegment] = {kMinSearchQno, kMinSearchQno, kMinSearchQno, kMinSearchQno,
                                              kMinSearchQno};
  searchQnoNotBelow(stamped, fixed, anyQno, qno, bitsAt);
}

template <typename BitsAt>
bool searchQnoNotBelow(const bool stamped[kMacroblocksPerSegment], const bool fixed[kMacroblocksPerSegment],
                       const int lowest[kMacroblocksPerSegment], int qno[kMacroblocksPerSegment], BitsAt&& bitsAt) {
  int bits[kMacroblocksPerSegment];
  int chosen[kMacroblocksPerSegment] = {};
  int total = 0;
  for (int m = 0; m < kMacroblocksPerSegment; ++m) {
    bits[m] = bitsAt(m, qno[m]);
    total += bits[m];
  }
  auto anyLowerable = [&] {
    for (int m = 0; m < kMacroblocksPerSegment; ++m)
      if (!fixed[m] && qno[m] > kMinSearchQno) return true;
    return false;
  };
  // The biggest macroblock of one kind not yet lowered at this level, or -1.
  auto pick = [&](bool ofStamped, int level) {
    int best = -1;
    for (int m = 0; m < kMacroblocksPerSegment; ++m) {
      if (fixed[m] || stamped[m] != ofStamped || chosen[m] >= level) continue;
      if (best < 0 || bits[m] > bits[best]) best = m;
    }
    return best;
  };

  int level = 1;
  while (total > kSegmentAcBits && anyLowerable()) {
    int m = pick(false, level);
    if (m < 0) m = pick(true, level);
    if (m < 0) {
      ++level;
      continue;
    }
    ++chosen[m];
    if (qno[m] <= kMinSearchQno) continue;
    // A step that changes nothing is taken together with the next one.
    const int before = bits[m];
    int now = before;
    do {
      if (--qno[m] < lowest[m]) return false;
      now = bitsAt(m, qno[m]);
    } while (now == before && qno[m] > kMinSearchQno);
    bits[m] = now;
    total += now - before;
  }
  return true;
}

}  // namespace qav
