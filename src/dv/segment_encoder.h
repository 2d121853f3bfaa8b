// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The steps encodeSegment (dv/segment_codec.h) is built from, for the tests
// and the benchmark: decisions on stamped blocks, quantisation and bit
// counting, the QNO search, the code lists, their trim and their layout.

#include <cstdint>

#include "dv/segment.h"
#include "dv/vlc.h"

namespace qav {

constexpr int kBlocksPerSegment = kMacroblocksPerSegment * kBlocksPerMacroblock;  // 30
constexpr int kStampedQno = 12;     // where a stamped macroblock's search starts
constexpr int kMinSearchQno = 1;    // the search never goes below
// With the neighbours kept (NeighbourCoding::Keep): how many QNO steps below
// the re-quantised result a stamped macroblock may go before neighbours give
// way. Its rounding to the nearest makes up for about two steps (measured
// with make fidelity).
constexpr int kStampedFloorMargin = 2;
// Rounding of quantisation, in eighths of the step added to the magnitude
// before the division: 0 truncates toward zero, 4 rounds to the nearest.
constexpr int kTruncate = 0;
constexpr int kRoundToNearest = 4;

// The variable-length codes of one block and its writing state.
struct BlockCodeList {
  CodeWord words[128];   // ending with EOB; at most 63 * 2 + 1 are used
  int cursor = 0;        // next word to write
  int end = 0;           // one past the last word
  int totalBits = 0;     // lengths of the words still in the list
  int bitPos = 0;        // where the next bits go into the block's own area
  int freeBits = 0;      // bits left in the block's own area
  bool ownAreaDone = false;  // every word fitted into the own area (first pass)
};

// DCT mode of a stamped luminance block from its transposed samples: 1
// (2-4-8) when the activity between lines is above 1.7 times the activity
// between columns.
int decideDctMode(const int16_t transposed[64]);
// Class of a stamped luminance block from its largest AC magnitude.
int luminanceClass(int peak);
// Class of a stamped chrominance block: the coarsest whose steps at QNO 12
// are no coarser than the steps the block was decoded with.
int chrominanceClass(int decodedClass, int decodedQno);
// The class from classNumber up (at most 3) whose range at QNO 12 holds every
// AC value of the block (scan order), so that the clamp to that range does
// not cut coefficients the block really has. Applied to stamped chrominance
// blocks, whose class otherwise follows only their decoded steps.
int widenClassToFit(int classNumber, const int16_t scan[64]);

// Class of a chrominance block kept in the coefficient domain (dequantised,
// scan order), at the macroblock's qno: the coarsest class whose steps are no
// coarser than the decoded ones (decodedShift, areas 0..3) and whose range
// holds every value, so the block comes back exactly; when there is none,
// the finest class whose range holds the values.
int chromaClassAt(const int decodedShift[4], int qno, const int16_t scan[64]);
// The same from the block's largest AC magnitude in each area.
int chromaClassAt(const int decodedShift[4], int qno, const int areaPeak[4]);
// Largest AC magnitude of each area of a block (scan order).
void areaPeaks(const int16_t scan[64], int peak[4]);

// The whole-block steps (quantiseBlock, blockBits, buildBlockCodeList) are
// what the coder's list-based steps (quantisedBlockBits,
// buildQuantisedCodeList) must equal; the tests hold them to it.
// Divides the AC values (scan order) by their steps; the DC stays.
// roundingEighths: kTruncate or kRoundToNearest (or a dead zone between).
void quantiseBlock(int16_t scan[64], int qno, int classNumber, int roundingEighths = kTruncate);
// Bits of a quantised block's codes, EOB included.
int blockBits(const int16_t scan[64]);
// The non-zero AC values of a block (scan order) as position and magnitude:
// what the bit count at any QNO needs, without the zeros between.
struct NonZeroAc {
  int count = 0;
  int areaEnd[4];        // one past the last entry of each area (areas follow scan order)
  uint64_t negative;     // bit k: entry k is below zero
  uint8_t position[64];  // one spare entry: the list is written without branches
  int32_t magnitude[64];
};
void listNonZeroAc(const int16_t scan[64], NonZeroAc& out);
// blockBits of the block quantiseBlock would make, without making it.
int quantisedBlockBits(const NonZeroAc& values, int qno, int classNumber, int roundingEighths);
// The codes of a quantised block, ending with EOB.
void buildBlockCodeList(const int16_t scan[64], BlockCodeList& list);
// quantiseBlock and then buildBlockCodeList, from the non-zero values alone:
// the codes go to list, the quantised AC values (scan order) to scan[1..63].
void buildQuantisedCodeList(const NonZeroAc& values, int qno, int classNumber, int roundingEighths,
                            int16_t scan[64], BlockCodeList& list);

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

// Drops words from the ends of the lists (last list first, one word per
// visit, round after round) until total <= kSegmentAcBits, then ends every
// shortened list with EOB. total is the sum of the lists' totalBits; it is
// updated. With `trimmable`, only the lists marked there are shortened.
// budget: kSegmentAcBits, or kMacroblockAcBits for one macroblock's lists.
void trimCodeLists(BlockCodeList lists[kBlocksPerSegment], int& total, const bool* trimmable = nullptr,
                   int budget = kSegmentAcBits);

// Frees at least `needed` bits from the code lists of the kept macroblocks
// (kept[m]; lists as decoded, each ending with EOB) by shortening lists from
// their ends, each cut where it costs the least distortion per bit freed:
// a first cut in a block costs more than a further one (as few blocks as
// possible change), a cut in chroma less than the same in luma. The cut
// codes' values are cleared in the record (natural order). Returns the bits
// freed (less than needed only when every kept list is down to its EOB).
int borrowKeptBits(VideoSegmentRecord& record, BlockCodeList lists[kBlocksPerSegment],
                   const bool kept[kMacroblocksPerSegment], int needed);

// The same for the macroblocks coded afresh (coded[m]; lists as
// buildQuantisedCodeList made them, the record's values quantised in scan
// order): used where they must give up codes, instead of the trim's turn by
// turn from the end of the segment. With insideToo any value may go, not
// only a list's last; with unquantised (the blocks' values before
// quantisation, as listNonZeroAc lists them) a cut costs the error it adds,
// not the value's square. Chroma counts as much as luma, and there is no
// penalty for a first cut: their samples change anyway.
int trimCodedCheapest(VideoSegmentRecord& record, BlockCodeList lists[kBlocksPerSegment],
                      const bool coded[kMacroblocksPerSegment], int needed, bool insideToo = true,
                      const NonZeroAc* unquantised = nullptr);

// Writes QNOs, block headers and the codes of all 30 lists into the segment:
// own areas, then the spare space of each macroblock, then of the segment.
// With leftAlone, the macroblocks marked there are not written at all and
// there is no third pass: every other macroblock ends within its own DIF
// block, and words that find no room there are dropped.
void writeSegmentCodes(const VideoSegmentRecord& record, BlockCodeList lists[kBlocksPerSegment],
                       uint8_t* segmentBytes, const bool* leftAlone = nullptr);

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
