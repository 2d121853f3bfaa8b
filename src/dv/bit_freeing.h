// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Every way the segment coder frees bits when the codes do not fit: cutting
// the cheapest values of kept or freshly coded blocks, or trimming the ends
// of the lists turn by turn. freeBits is the one the coder calls; the others
// are its ways, open to the tests.

#include <cstdint>

#include "dv/bit_count_memo.h"
#include "dv/block_code_list.h"
#include "dv/segment.h"

namespace qav {

enum class BitFreeing {
  // From kept macroblocks (their decoded codes): borrowKeptBits.
  BorrowKept,
  // From the kept macroblocks the QNO search lowered, each by bounded cuts
  // or else by its step down: lendFromNeighbours (needs a KeptLending).
  LendKept,
  // From macroblocks coded afresh, each cut a list's last value:
  // trimCodedCheapest with insideToo false.
  CutCodedEnds,
  // From macroblocks coded afresh, any value, its cost the error it adds to
  // what rounding left: trimCodedCheapest with insideToo and the values
  // before quantisation.
  CutCodedCheapest,
  // The ends of the lists, last list first, one word per visit:
  // trimCodeLists over the macroblocks' lists.
  TrimEnds,
};

// What lending from kept neighbours works with: the memo (holding the kept
// macroblocks' dequantised values, BitCountMemo::setDecodedValues), the QNO
// the search lowered each to for what it lends (its own where it lends
// nothing), the bits of their codes, and which still keep them (a
// neighbour that takes its step down is cleared there).
struct KeptLending {
  BitCountMemo& memo;
  const int* neighbourQno;  // kMacroblocksPerSegment
  const int* keptBits;
  bool* kept;
};

// Frees at least `needed` bits, where there are that many, from the code
// lists (the segment's thirty) of the macroblocks marked in `from`, in the
// way given. Returns the bits freed; the lists' totalBits and the record's
// values follow the cuts. unquantised (the blocks' values before
// quantisation, kBlocksPerSegment of them): for CutCodedCheapest only.
// lending: for LendKept only (which lends from lending.kept, not `from`).
int freeBits(BitFreeing way, VideoSegmentRecord& record, BlockCodeList lists[kBlocksPerSegment],
             const bool from[kMacroblocksPerSegment], int needed, const NonZeroAc* unquantised = nullptr,
             const KeptLending* lending = nullptr);

// Drops words from the ends of the lists (last list first, one word per
// visit, round after round) until total <= kSegmentAcBits, then ends every
// shortened list with EOB. total is the sum of the lists' totalBits; it is
// updated. With `trimmable`, only the lists marked there are shortened.
// budget: kSegmentAcBits, or kMacroblockAcBits for one macroblock's lists.
void trimCodeLists(BlockCodeList lists[kBlocksPerSegment], int& total, const bool* trimmable = nullptr,
                   int budget = kSegmentAcBits);

// Frees at least `needed` bits from the code lists of the kept macroblocks
// (kept[m]; lists as decoded, each ending with EOB) by shortening lists from
// their ends, each cut where it costs the least distortion per bit freed,
// the weight of a block's next cut growing with what the block has already
// lost, so that the cuts spread over many blocks; chroma weighs as luma.
// With allowance, no block i loses more than allowance[i] (weighted squared
// error, as the cuts are weighed), and the weight grows with the share of
// it lost; without, with the share of the block's energy lost. The cut
// codes' values are cleared in the
// record (natural order). Returns the bits freed (less than needed only when
// no kept list can give more).
int borrowKeptBits(VideoSegmentRecord& record, BlockCodeList lists[kBlocksPerSegment],
                   const bool kept[kMacroblocksPerSegment], int needed,
                   const int64_t allowance[kBlocksPerSegment] = nullptr);

// What kept block i of macroblock mb loses at qno (decoded class,
// truncation; the memo holds its dequantised values): the weighted squared
// error of that step down, and the block's AC energy, in the units of the
// cuts' costs.
struct BlockLoss {
  int64_t stepDown = 0;
  int64_t energy = 0;
};
BlockLoss keptBlockLossAt(const BitCountMemo& memo, const MacroblockRecord& mb, int i, int qno);

// A colour step of a kept macroblock: a QNO and classes under which every
// luma block keeps its steps, so its codes and samples stay exactly as
// they were, while chroma blocks are quantised more coarsely (re-coded
// from the memo's decoded values, truncated). A class raises one chroma
// block's steps alone; a lower QNO, the luma classes made finer to match,
// raises both chroma blocks' (where the luma's classes allow it).
constexpr int kChromaBlocks = kBlocksPerMacroblock - kFirstChromaBlock;
struct ColourStep {
  int qno = -1;
  int classNumber[kBlocksPerMacroblock] = {};
  bool recoded[kBlocksPerMacroblock] = {};  // chroma blocks coded afresh
  int bits = 0;                             // what it frees
  int64_t error = 0;                        // the chroma's weighted squared error
  bool reaches = false;                     // frees all that was wanted
};
// The colour step of kept macroblock m (the memo holding its decoded
// values) that frees `wanted` bits with the least error, else the one that
// frees the most (bits 0: none). No chroma block loses more than twice the
// larger of what its own step down to lending.neighbourQno would cost it
// and worstColourStep (the worst of the lenders' chroma step downs, the
// colour error re-quantising would make in the segment); a block with
// texture (a spread of 8 levels or more) keeps more than half its AC
// energy. chromaLoss: keptBlockLossAt of its two chroma blocks at
// lending.neighbourQno[m], where the caller has them.
ColourStep planColourStep(const VideoSegmentRecord& record, const BlockCodeList lists[kBlocksPerSegment],
                          const KeptLending& lending, int m, int wanted, int64_t worstColourStep,
                          const BlockLoss* chromaLoss = nullptr);
// Takes it: macroblock m's QNO and classes as planned, its recoded chroma
// lists built afresh. Returns the bits freed; the memo forgets m's counts.
int takeColourStep(VideoSegmentRecord& record, BlockCodeList lists[kBlocksPerSegment], const KeptLending& lending,
                   int m, const ColourStep& step);

// Frees at least `needed` bits from the kept macroblocks that the QNO search
// lowered (below lending.neighbourQno's own). First by colour steps
// (planColourStep), from the lenders, the one that lends most first, then
// from the other kept macroblocks, so that luma stays exact where the
// colour can give; a colour step undone where its macroblock must yet take
// its step down. Then the luma, the one that lends most first, each giving
// at most what its lowering gave (less what its colour step gave). A
// colour-stepped neighbour is cut in its luma only. A neighbour gives
// them by cuts at its blocks' ends (borrowKeptBits) where no block then
// loses more than twice what the step down would cost it, nor more than a
// quarter of its energy, its other blocks staying exact; where such cuts
// cannot give enough, the cut would show, and it takes the step down
// instead (its codes built afresh at the highest QNO that gives what is
// wanted; lending.kept cleared), the error spread over it as re-quantising
// spreads it. Returns the bits freed.
int lendFromNeighbours(VideoSegmentRecord& record, BlockCodeList lists[kBlocksPerSegment], const KeptLending& lending,
                       int needed);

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

}  // namespace qav
