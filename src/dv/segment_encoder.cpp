// SPDX-License-Identifier: GPL-3.0-or-later
// Coding a video segment back into its five DIF blocks within the segment's
// bit budget: stamped macroblocks are transformed again and get fresh DCT
// modes and classes (stamped_block); untouched macroblocks either keep their
// codes or are re-quantised (NeighbourCoding); a QNO search (qno_search)
// makes the segment fit as far as whole steps can, the ladder of ways to
// free bits (bit_freeing) does the rest, and the codes are laid out in the
// three passes of the format (segment_writer).

#include "dv/segment_encoder.h"

#include <algorithm>
#include <cstdint>

#include "dv/codec_data.h"
#include "dv/codec_tables.h"
#include "dv/segment_codec.h"
#include "dv/video_system.h"

namespace qav {
namespace {

// Whose bits a rung of the ladder frees.
enum class Givers {
  Kept,         // the macroblocks that keep their decoded codes
  CodedAfresh,  // the stamped and the re-quantised ones
  All,
};

// One way of freeing bits, tried while the segment is still over its bits.
struct Rung {
  BitFreeing way;
  Givers from;
  bool upToLent = false;  // no more than the kept macroblocks lend (QnoChoice::lentBits)
};

// How a neighbour policy codes a segment: its QNO search, then the ladder
// of ways to free bits, tried in order.
struct PolicyPlan {
  NeighbourCoding coding;
  QnoSearch search;
  int rungs;
  Rung ladder[4];
};

// Kept codes are cut only where the stamped blocks alone cannot make room
// (Keep lends from them first, but only what lowering them whole steps
// would have given, by cuts no block would show or else by those steps).
// Under Requantise every macroblock is coded afresh, so one trim over all
// the lists is the whole ladder.
constexpr PolicyPlan kPolicyPlans[] = {
    {NeighbourCoding::Keep, QnoSearch::KeepingNeighbours, 4,
     {{BitFreeing::LendKept, Givers::Kept, true},
      {BitFreeing::CutCodedCheapest, Givers::CodedAfresh},
      {BitFreeing::TrimEnds, Givers::CodedAfresh},
      {BitFreeing::TrimEnds, Givers::All}}},
    {NeighbourCoding::Exact, QnoSearch::RaisingStamped, 3,
     {{BitFreeing::CutCodedCheapest, Givers::CodedAfresh},
      {BitFreeing::TrimEnds, Givers::CodedAfresh},
      {BitFreeing::TrimEnds, Givers::All}}},
    {NeighbourCoding::Requantise, QnoSearch::Plain, 1, {{BitFreeing::TrimEnds, Givers::All}}},
};

const PolicyPlan& planOf(NeighbourCoding coding) {
  for (const PolicyPlan& plan : kPolicyPlans)
    if (plan.coding == coding) return plan;
  return kPolicyPlans[0];
}

// Where each macroblock lies, as the decoder set it.
void placeMacroblocks(VideoSegmentRecord& record) {
  const int rows = videoSystemInfo(record.videoSystem).superBlockRows;
  for (int m = 0; m < kMacroblocksPerSegment; ++m) {
    MacroblockRecord& mb = record.macroblocks[m];
    mb.superBlockRow = (record.sequence + kSuperBlockRowShift[m]) % rows;
    mb.superBlockColumn = kSuperBlockColumnOf[m];
    mb.macroblockNumber = record.segment;
  }
}

// Fills the memo for macroblock m and returns its starting QNO. Kept
// macroblocks need nothing there: their codes are the decoded ones.
int prepareMacroblock(MacroblockRecord& mb, int m, bool keepsNeighbourCodes, BitCountMemo& memo) {
  const int decodedQno = mb.qno;
  memo.startMacroblock(m, keepsNeighbourCodes && mb.pixelForm ? kRoundToNearest : kTruncate);
  if (keepsNeighbourCodes && !mb.pixelForm) return mb.qno;
  for (int b = 0; b < kBlocksPerMacroblock; ++b) {
    BlockRecord& block = mb.blocks[b];
    const int i = m * kBlocksPerMacroblock + b;
    if (!mb.pixelForm) {
      toScanOrder(block);  // dequantised values, decoded mode
    } else if (isLuminance(b)) {
      prepareStampedLuminance(block);
    } else if (!keepsNeighbourCodes || mb.chromaPixelForm) {
      prepareStampedChrominance(block, decodedQno);
    } else {
      toScanOrder(block);  // dequantised chroma, decoded mode and DC
      int decodedShift[4];
      for (int a = 0; a < 4; ++a) decodedShift[a] = quantShift(block.classNumber, decodedQno, a);
      memo.followDecodedSteps(i, decodedShift);
    }
    memo.setValues(i, block.coeff);
  }
  return mb.pixelForm ? kStampedQno : mb.qno;
}

}  // namespace

void encodeSegment(VideoSegmentRecord& record, uint8_t* segmentBytes, NeighbourCoding coding) {
  const PolicyPlan& plan = planOf(coding);
  const bool keepsNeighbourCodes = coding != NeighbourCoding::Requantise;
  BitCountMemo memo;
  BlockCodeList lists[kBlocksPerSegment];
  placeMacroblocks(record);

  SegmentRoles roles;
  int start[kMacroblocksPerSegment];
  for (int m = 0; m < kMacroblocksPerSegment; ++m) {
    MacroblockRecord& mb = record.macroblocks[m];
    roles.stamped[m] = mb.pixelForm;
    roles.kept[m] = keepsNeighbourCodes && !mb.pixelForm;
    start[m] = prepareMacroblock(mb, m, keepsNeighbourCodes, memo);
    if (!roles.kept[m]) continue;
    for (int b = 0; b < kBlocksPerMacroblock; ++b) {
      BlockCodeList& list = lists[m * kBlocksPerMacroblock + b];
      listDecodedCodes(mb.blocks[b], list);
      roles.keptBits[m] += list.totalBits;
    }
  }

  const QnoChoice choice = searchSegmentQnos(plan.search, record, roles, start, memo, lists);

  int total = 0;
  for (int m = 0; m < kMacroblocksPerSegment; ++m) {
    total += roles.kept[m] ? roles.keptBits[m]
                           : buildMacroblockCodeLists(memo, record.macroblocks[m], m, choice.qno[m], lists);
  }
  // The macroblocks coded afresh as the search left them: a neighbour that
  // lends by its step down gave what it lends and is cut no further.
  bool codedAfresh[kMacroblocksPerSegment];
  bool all[kMacroblocksPerSegment];
  for (int m = 0; m < kMacroblocksPerSegment; ++m) {
    codedAfresh[m] = !roles.kept[m];
    all[m] = true;
  }
  const KeptLending lending{memo, choice.neighbourQno, roles.keptBits, roles.kept};
  for (int r = 0; r < plan.rungs && total > kSegmentAcBits; ++r) {
    const Rung& rung = plan.ladder[r];
    const bool* from = rung.from == Givers::Kept ? roles.kept : rung.from == Givers::CodedAfresh ? codedAfresh : all;
    int needed = total - kSegmentAcBits;
    if (rung.upToLent) needed = std::min(needed, choice.lentBits);
    total -= freeBits(rung.way, record, lists, from, needed, memo.allValues(), &lending);
  }

  writeSegmentCodes(record, lists, segmentBytes);
}

void encodeSegmentAroundDamage(VideoSegmentRecord& record, uint8_t* segmentBytes,
                               const bool leftAlone[kMacroblocksPerSegment]) {
  BitCountMemo memo;
  BlockCodeList lists[kBlocksPerSegment];
  placeMacroblocks(record);
  for (int m = 0; m < kMacroblocksPerSegment; ++m) {
    if (leftAlone[m]) continue;
    MacroblockRecord& mb = record.macroblocks[m];
    const int start = prepareMacroblock(mb, m, true, memo);
    if (!mb.pixelForm) {
      // Decoders read only what lies in its own DIF block: that part of its
      // codes goes back as it was.
      for (int b = 0; b < kBlocksPerMacroblock; ++b) listDecodedCodes(mb.blocks[b], lists[m * kBlocksPerMacroblock + b]);
      continue;
    }
    const OwnBlockQno found = searchOwnBlockQno(memo, mb, m, start);
    const int bits = buildMacroblockCodeLists(memo, mb, m, found.qno, lists);
    bool only[kMacroblocksPerSegment] = {};
    only[m] = true;
    freeBits(BitFreeing::TrimEnds, record, lists, only, bits - kMacroblockAcBits);
  }
  writeSegmentCodes(record, lists, segmentBytes, leftAlone);
}

}  // namespace qav
