// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Every way the segment coder frees bits when the codes do not fit: cutting
// the cheapest values of kept or freshly coded blocks, or trimming the ends
// of the lists turn by turn. freeBits is the one the coder calls; the others
// are its ways, open to the tests.

#include "dv/block_code_list.h"
#include "dv/segment.h"

namespace qav {

enum class BitFreeing {
  // From kept macroblocks (their decoded codes): borrowKeptBits.
  BorrowKept,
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

// Frees at least `needed` bits, where there are that many, from the code
// lists (the segment's thirty) of the macroblocks marked in `from`, in the
// way given. Returns the bits freed; the lists' totalBits and the record's
// values follow the cuts. unquantised (the blocks' values before
// quantisation, kBlocksPerSegment of them): for CutCodedCheapest only.
int freeBits(BitFreeing way, VideoSegmentRecord& record, BlockCodeList lists[kBlocksPerSegment],
             const bool from[kMacroblocksPerSegment], int needed, const NonZeroAc* unquantised = nullptr);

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

}  // namespace qav
