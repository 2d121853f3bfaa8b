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

// Writes as many of list's words as fit into `into` (a block's own area or a
// spare area), splitting the first word that does not fit. Returns true when
// the list ran out of words.
bool fillArea(SegmentBitWriter& writer, BlockCodeList& list, BlockCodeList& into) {
  // The positions are kept in locals and stored once at the end: list and
  // into may be the same list, so stores to one would have the other's
  // fields read again word by word.
  int cursor = list.cursor;
  const int end = list.end;
  const int freeAtStart = into.freeBits;
  int freeBits = freeAtStart;
  int bitPos = into.bitPos;
  // Whole words are gathered and put together, up to a put's width.
  uint64_t gathered = 0;
  int gatheredBits = 0;
  while (cursor < end && list.words[cursor].length <= freeBits) {
    const CodeWord word = list.words[cursor];
    if (gatheredBits + word.length > SegmentBitWriter::kMaxPutBits) {
      writer.put(bitPos, gathered, gatheredBits);
      bitPos += gatheredBits;
      gathered = 0;
      gatheredBits = 0;
    }
    gathered = (gathered << word.length) | word.bits;
    gatheredBits += word.length;
    freeBits -= word.length;
    ++cursor;
  }
  writer.put(bitPos, gathered, gatheredBits);
  bitPos += gatheredBits;
  const bool ranOut = cursor == end;
  if (!ranOut && freeBits > 0) {
    // The leading bits fill the area exactly; the rest stays as the word.
    CodeWord& word = list.words[cursor];
    const int rest = word.length - freeBits;
    writer.put(bitPos, word.bits >> rest, freeBits);
    bitPos += freeBits;
    word.bits &= (1u << rest) - 1;
    word.length = static_cast<uint8_t>(rest);
    freeBits = 0;
  }
  list.cursor = cursor;
  list.totalBits -= freeAtStart - freeBits;  // every bit put here came from the list
  into.freeBits = freeBits;
  into.bitPos = bitPos;
  return ranOut;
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
    if (pending.ownAreaDone || pending.cursor >= pending.end) continue;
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
      writer.put(header, static_cast<uint32_t>(block.coeff[0]) & 0x1FF, 9);  // DC
      writer.put(header + 9, static_cast<uint32_t>(block.dctMode), 1);        // DCT mode
      writer.put(header + 10, static_cast<uint32_t>(block.classNumber), 2);   // class number
      BlockCodeList& list = mbLists[b];
      list.bitPos = base + kBlockAcStart[b];
      list.freeBits = ownAcBits(b);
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
