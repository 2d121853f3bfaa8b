// Coding a video segment back into its five DIF blocks within the segment's
// bit budget: stamped macroblocks are transformed again and get fresh DCT
// modes and classes; every macroblock is re-quantised, the QNO search (and as
// a last resort a trim) makes the segment fit, and the codes are laid out in
// the three passes of the format.

#include "dv/segment_encoder.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "dv/bit_writer.h"
#include "dv/codec_data.h"
#include "dv/codec_tables.h"
#include "dv/segment_codec.h"
#include "dv/transforms.h"
#include "dv/video_system.h"

namespace qav {
namespace {

constexpr int kLastScanPosition = 63;
constexpr int kMaxAmplitude = 255;
constexpr int kMinSearchQno = 1;
constexpr int kFirstChromaBlock = 4;

bool isLuminance(int b) { return b < kFirstChromaBlock; }

int ownAcBits(int b) { return isLuminance(b) ? kLumaAcBits : kChromaAcBits; }

int areaOfScanPosition(int position) {
  int area = 0;
  while (area < 3 && position >= kAreaStart[area + 1]) ++area;
  return area;
}

void toScanOrder(BlockRecord& block) {
  const uint8_t* toScan = naturalToScan(block.dctMode);
  int16_t scan[64];
  for (int k = 0; k < 64; ++k) scan[toScan[k]] = block.coeff[k];
  std::memcpy(block.coeff, scan, sizeof scan);
}

int peakAc(const int16_t scan[64]) {
  int peak = 0;
  for (int i = 1; i < 64; ++i) peak = std::max(peak, std::abs(int{scan[i]}));
  return peak;
}

// Keeps every AC value within what 8 bits of amplitude can code at QNO 12.
void clampForQno12(int16_t scan[64], int classNumber) {
  for (int i = 1; i < 64; ++i) {
    const int limit = kMaxAmplitude << quantShift(classNumber, kStampedQno, areaOfScanPosition(i));
    scan[i] = static_cast<int16_t>(std::clamp(int{scan[i]}, -limit, limit));
  }
}

// Stamped macroblock: transposed pixels to weighted coefficients, scan order.
void prepareStamped(MacroblockRecord& mb) {
  const int decodedQno = mb.qno;
  for (int b = 0; b < kBlocksPerMacroblock; ++b) {
    BlockRecord& block = mb.blocks[b];
    if (isLuminance(b)) block.dctMode = decideDctMode(block.coeff);
    if (block.dctMode == 0) {
      fdct88(block);
    } else {
      fdct248(block);
    }
    // A 9-bit DC field: keep the mean within what it can hold.
    block.coeff[0] = static_cast<int16_t>(std::clamp(int{block.coeff[0]}, -256, 255));
    toScanOrder(block);
    block.classNumber =
        isLuminance(b) ? luminanceClass(peakAc(block.coeff))
                       : widenClassToFit(chrominanceClass(block.classNumber, decodedQno), block.coeff);
    clampForQno12(block.coeff, block.classNumber);
  }
}

struct Scratch {
  // Unquantised coefficients of the 30 blocks, scan order.
  int16_t prepared[kBlocksPerSegment][64];
  BlockCodeList lists[kBlocksPerSegment];
};

int macroblockBitsAt(const Scratch& s, const MacroblockRecord& mb, int m, int qno) {
  int bits = 0;
  for (int b = 0; b < kBlocksPerMacroblock; ++b) {
    int16_t copy[64];
    std::memcpy(copy, s.prepared[m * kBlocksPerMacroblock + b], sizeof copy);
    quantiseBlock(copy, qno, mb.blocks[b].classNumber);
    bits += blockBits(copy);
  }
  return bits;
}

// Writes as many of list's words as fit into `into` (a block's own area or a
// spare area), splitting the first word that does not fit. Returns true when
// the list ran out of words.
bool fillArea(SegmentBitWriter& writer, BlockCodeList& list, BlockCodeList& into) {
  while (list.cursor < list.end) {
    CodeWord& word = list.words[list.cursor];
    if (word.length <= into.freeBits) {
      writer.put(into.bitPos, word.bits, word.length);
      into.bitPos += word.length;
      into.freeBits -= word.length;
      list.totalBits -= word.length;
      ++list.cursor;
      continue;
    }
    if (into.freeBits > 0) {
      // The leading bits fill the area exactly; the rest stays as the word.
      const int rest = word.length - into.freeBits;
      writer.put(into.bitPos, word.bits >> rest, into.freeBits);
      into.bitPos += into.freeBits;
      list.totalBits -= into.freeBits;
      word.bits &= (1u << rest) - 1;
      word.length = static_cast<uint8_t>(rest);
      into.freeBits = 0;
    }
    return false;
  }
  return true;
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

int decideDctMode(const int16_t x[64]) {
  int64_t v = 1, h = 1;
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 7; ++c) v += std::abs(x[8 * r + c] - x[8 * r + c + 1]);
  for (int k = 0; k < 7; ++k)
    for (int c = 0; c < 8; ++c) h += std::abs(x[8 * k + c] - x[8 * k + 8 + c]);
  return (v * 65536) / h > 111411 ? 1 : 0;
}

int luminanceClass(int peak) {
  if (peak > 35) return 3;
  if (peak > 23) return 2;
  if (peak > 11) return 1;
  return 0;
}

int chrominanceClass(int decodedClass, int decodedQno) {
  int decodedSteps = 0;
  for (int a = 0; a < 4; ++a) decodedSteps += quantShift(decodedClass, decodedQno, a);
  for (int c = 3; c > 1; --c) {
    int steps = 0;
    for (int a = 0; a < 4; ++a) steps += quantShift(c, kStampedQno, a);
    if (steps <= decodedSteps) return c;
  }
  return 1;
}

int widenClassToFit(int classNumber, const int16_t scan[64]) {
  auto fits = [&](int c) {
    for (int i = 1; i < 64; ++i) {
      if (std::abs(int{scan[i]}) > (kMaxAmplitude << quantShift(c, kStampedQno, areaOfScanPosition(i))))
        return false;
    }
    return true;
  };
  while (classNumber < 3 && !fits(classNumber)) ++classNumber;
  return classNumber;
}

void quantiseBlock(int16_t scan[64], int qno, int classNumber) {
  if (qno == 15 && classNumber != 3) return;
  for (int area = 0; area < 4; ++area) {
    const int divisor = 1 << quantShift(classNumber, qno, area);
    for (int i = kAreaStart[area]; i < kAreaStart[area + 1]; ++i) {
      // Truncates towards zero; the clamp only guards values no decoded or
      // clamped block can have.
      scan[i] = static_cast<int16_t>(std::clamp(scan[i] / divisor, -kMaxAmplitude, kMaxAmplitude));
    }
  }
}

int blockBits(const int16_t scan[64]) {
  int bits = kEobBits;
  int run = 0;
  for (int i = 1; i <= kLastScanPosition; ++i) {
    if (scan[i] == 0) {
      ++run;
      continue;
    }
    bits += vlcLength(run, scan[i]);
    run = 0;
  }
  return bits;
}

void buildBlockCodeList(const int16_t scan[64], BlockCodeList& list) {
  list.cursor = 0;
  list.end = 0;
  list.totalBits = 0;
  list.ownAreaDone = false;
  auto append = [&](CodeWord w) {
    list.words[list.end++] = w;
    list.totalBits += w.length;
  };
  int run = 0;
  for (int i = 1; i <= kLastScanPosition; ++i) {
    const int v = scan[i];
    if (v == 0) {
      ++run;
      continue;
    }
    const VlcCode& code = vlcEncode(run, std::abs(v));
    CodeWord main = code.main;
    if (v < 0) main.bits |= 1;  // sign bit
    if (code.prefix.length > 0) append(code.prefix);
    append(main);
    run = 0;
  }
  append(kEobCode);
}

void searchQno(const bool stamped[kMacroblocksPerSegment], int qno[kMacroblocksPerSegment],
               const std::function<int(int m, int qno)>& bitsAt) {
  int bits[kMacroblocksPerSegment];
  int chosen[kMacroblocksPerSegment] = {};
  int total = 0;
  for (int m = 0; m < kMacroblocksPerSegment; ++m) {
    bits[m] = bitsAt(m, qno[m]);
    total += bits[m];
  }
  auto anyAboveMinimum = [&] {
    for (int m = 0; m < kMacroblocksPerSegment; ++m)
      if (qno[m] > kMinSearchQno) return true;
    return false;
  };
  // The biggest macroblock of one kind not yet lowered at this level, or -1.
  auto pick = [&](bool ofStamped, int level) {
    int best = -1;
    for (int m = 0; m < kMacroblocksPerSegment; ++m) {
      if (stamped[m] != ofStamped || chosen[m] >= level) continue;
      if (best < 0 || bits[m] > bits[best]) best = m;
    }
    return best;
  };

  int level = 1;
  while (total > kSegmentAcBits && anyAboveMinimum()) {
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
      --qno[m];
      now = bitsAt(m, qno[m]);
    } while (now == before && qno[m] > kMinSearchQno);
    bits[m] = now;
    total += now - before;
  }
}

void trimCodeLists(BlockCodeList lists[kBlocksPerSegment], int& total) {
  // Ending a shortened list with EOB may cost a bit more than the code it
  // replaces; the rounds go on until those ends are paid for as well.
  bool removed = true;
  while (total > kSegmentAcBits && removed) {
    removed = false;
    while (total > kSegmentAcBits) {
      bool removedThisRound = false;
      for (int i = kBlocksPerSegment - 1; i >= 0 && total > kSegmentAcBits; --i) {
        BlockCodeList& list = lists[i];
        if (list.end - list.cursor <= 1) continue;
        --list.end;
        list.totalBits -= list.words[list.end].length;
        total -= list.words[list.end].length;
        removedThisRound = true;
      }
      if (!removedThisRound) break;
      removed = true;
    }
    // Every list ends with EOB again: the first removal took it away, this
    // turns the last remaining code into one.
    for (int i = 0; i < kBlocksPerSegment; ++i) {
      BlockCodeList& list = lists[i];
      if (list.end <= list.cursor) continue;
      CodeWord& last = list.words[list.end - 1];
      list.totalBits += kEobCode.length - last.length;
      total += kEobCode.length - last.length;
      last = kEobCode;
    }
  }
}

void writeSegmentCodes(const VideoSegmentRecord& record, BlockCodeList lists[kBlocksPerSegment],
                       uint8_t* segmentBytes) {
  SegmentBitWriter writer(segmentBytes);
  for (int m = 0; m < kMacroblocksPerSegment; ++m) {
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
  // pass 3: spare space of the segment
  distribute(writer, lists, kBlocksPerSegment);
}

void encodeSegment(VideoSegmentRecord& record, uint8_t* segmentBytes) {
  Scratch s;
  const int rows = videoSystemInfo(record.videoSystem).superBlockRows;

  bool stamped[kMacroblocksPerSegment];
  int qno[kMacroblocksPerSegment];
  for (int m = 0; m < kMacroblocksPerSegment; ++m) {
    MacroblockRecord& mb = record.macroblocks[m];
    mb.superBlockRow = (record.sequence + kSuperBlockRowShift[m]) % rows;
    mb.superBlockColumn = kSuperBlockColumnOf[m];
    mb.macroblockNumber = record.segment;
    stamped[m] = mb.pixelForm;
    if (mb.pixelForm) {
      prepareStamped(mb);
    } else {
      for (BlockRecord& block : mb.blocks) toScanOrder(block);
    }
    qno[m] = mb.pixelForm ? kStampedQno : mb.qno;
    for (int b = 0; b < kBlocksPerMacroblock; ++b) {
      std::memcpy(s.prepared[m * kBlocksPerMacroblock + b], mb.blocks[b].coeff, sizeof(int16_t) * 64);
    }
  }

  searchQno(stamped, qno, [&](int m, int q) { return macroblockBitsAt(s, record.macroblocks[m], m, q); });

  int total = 0;
  for (int m = 0; m < kMacroblocksPerSegment; ++m) {
    MacroblockRecord& mb = record.macroblocks[m];
    mb.qno = qno[m];
    for (int b = 0; b < kBlocksPerMacroblock; ++b) {
      quantiseBlock(mb.blocks[b].coeff, mb.qno, mb.blocks[b].classNumber);
      BlockCodeList& list = s.lists[m * kBlocksPerMacroblock + b];
      buildBlockCodeList(mb.blocks[b].coeff, list);
      total += list.totalBits;
    }
  }
  if (total > kSegmentAcBits) trimCodeLists(s.lists, total);

  writeSegmentCodes(record, s.lists, segmentBytes);
}

}  // namespace qav
