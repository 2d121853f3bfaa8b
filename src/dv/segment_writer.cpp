// SPDX-License-Identifier: GPL-3.0-or-later
// The three passes that put a segment's codes into its five DIF blocks.

#include "dv/segment_writer.h"

#include <cstdint>

#include "dv/bit_writer.h"
#include "dv/codec_data.h"
#include "dv/video_system.h"

namespace qav {
namespace {

int ownAcBits(int b) { return isLuminance(b) ? kLumaAcBits : kChromaAcBits; }

// The bits of list not yet written.
int bitsLeft(const BlockCodeList& list) { return list.wordStart[list.end] - list.readPos; }

// Writes as many of list's bits as fit into `into` (a block's own area or a
// spare area): as many words as fit, then the leading bits of the next word
// to fill the area exactly, the rest of it going first into the next area.
// A copy of a range of the list's string. Returns true when the list ran out
// of bits.
[[gnu::always_inline]] inline bool fillArea(SegmentBitWriter& writer, BlockCodeList& list, BlockCodeList& into) {
  const int left = bitsLeft(list);
  const int take = left < into.freeBits ? left : into.freeBits;
  int from = list.readPos;
  int to = into.bitPos;
  for (int n = take; n > 0;) {
    const int step = n < SegmentBitWriter::kMaxPutBits ? n : SegmentBitWriter::kMaxPutBits;
    writer.putWithin(to, readBits(list.bits, from, step), step);
    from += step;
    to += step;
    n -= step;
  }
  // list and into may be the same list: each field is read before it is stored.
  list.readPos = from;
  list.totalBits -= take;
  into.freeBits -= take;
  into.bitPos = to;
  return take == left;
}

// Continues the unfinished lists in the spare space of the finished ones,
// both in list order.
void distribute(SegmentBitWriter& writer, BlockCodeList* lists, int count) {
  int target = 0;
  auto nextTarget = [&](int from) {
    while (from < count && !(lists[from].ownAreaDone && lists[from].freeBits > 0)) ++from;
    return from;
  };
  target = nextTarget(0);
  for (int p = 0; p < count && target < count; ++p) {
    BlockCodeList& pending = lists[p];
    if (pending.ownAreaDone || bitsLeft(pending) == 0) continue;
    while (target < count && !fillArea(writer, pending, lists[target])) {
      target = nextTarget(target + 1);
    }
  }
}

}  // namespace

void writeSegmentCodes(const VideoSegmentRecord& record, BlockCodeList lists[kBlocksPerSegment],
                       uint8_t* segmentBytes, const bool* leftAlone) {
  SegmentBitWriter writer(segmentBytes);
  for (int m = 0; m < kMacroblocksPerSegment; ++m) {
    if (leftAlone != nullptr && leftAlone[m]) continue;
    const MacroblockRecord& mb = record.macroblocks[m];
    const int base = kMacroblockBits * m;
    writer.put(base + kQnoBit, static_cast<uint32_t>(mb.qno), 4);  // QNO
    BlockCodeList* mbLists = lists + m * kBlocksPerMacroblock;
    for (int b = 0; b < kBlocksPerMacroblock; ++b) {
      const BlockRecord& block = mb.blocks[b];
      const int header = base + kBlockAreaStart[b];
      // DC (9 bits), DCT mode (1), class number (2), in one put.
      const uint32_t dc = static_cast<uint32_t>(block.coeff[0]) & 0x1FF;
      const uint32_t mode = static_cast<uint32_t>(block.dctMode) & 1;
      const uint32_t classNumber = static_cast<uint32_t>(block.classNumber) & 3;
      writer.put(header, (dc << 3) | (mode << 2) | classNumber, 12);
      BlockCodeList& list = mbLists[b];
      list.bitPos = base + kBlockAcStart[b];
      list.freeBits = ownAcBits(b);
      list.readPos = 0;
      // pass 1: the block's own area
      list.ownAreaDone = fillArea(writer, list, list);
    }
    // pass 2: spare space of the macroblock
    distribute(writer, mbLists, kBlocksPerMacroblock);
  }
  // pass 3: spare space of the segment (not where a macroblock is left alone:
  // every macroblock then stays within its own DIF block)
  if (leftAlone == nullptr) distribute(writer, lists, kBlocksPerSegment);
}

}  // namespace qav
