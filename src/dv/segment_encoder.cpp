// SPDX-License-Identifier: GPL-3.0-or-later
// Coding a video segment back into its five DIF blocks within the segment's
// bit budget: stamped macroblocks are transformed again and get fresh DCT
// modes and classes; untouched macroblocks either keep their codes or are
// re-quantised (NeighbourCoding); the QNO search (and as a last resort a
// trim) makes the segment fit, and the codes are laid out in the three
// passes of the format.

#include "dv/segment_encoder.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "dv/bit_writer.h"
#include "dv/codec_data.h"
#include "dv/codec_tables.h"
#include "dv/segment_codec.h"
#include "dv/transform_tables.h"
#include "dv/transforms.h"
#include "dv/video_system.h"

namespace qav {
namespace {

constexpr int kMaxAmplitude = 255;
constexpr int kFirstChromaBlock = 4;
// Borrowing from kept blocks: the first cut in a block costs this much more
// than its distortion (its 64 samples change at all; the distortion of a
// lone 1 cut at a mid frequency and step 8 is about 1 000), and a cut in chroma
// costs this many times less than the same in luma (the eye sees colour
// detail far less; ink and brightness changes are what shows). Measured on
// camcorder frames with make fidelity: a smaller divisor or penalty changes
// more luma blocks, a larger penalty makes a few blocks lose all detail.
constexpr int64_t kChromaCostDivisor = 16;
constexpr int64_t kTouchPenalty = 32768;

bool isLuminance(int b) { return b < kFirstChromaBlock; }

int ownAcBits(int b) { return isLuminance(b) ? kLumaAcBits : kChromaAcBits; }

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
  for (int area = 0; area < 4; ++area) {
    const int limit = kMaxAmplitude << quantShift(classNumber, kStampedQno, area);
    for (int i = kAreaStart[area]; i < kAreaStart[area + 1]; ++i) {
      scan[i] = static_cast<int16_t>(std::clamp(int{scan[i]}, -limit, limit));
    }
  }
}

// A block in pixel form (transposed) to weighted coefficients in scan order,
// with the 9-bit DC field's range kept.
void transformToScan(BlockRecord& block) {
  if (block.dctMode == 0) {
    fdct88(block);
  } else {
    fdct248(block);
  }
  // A 9-bit DC field: keep the mean within what it can hold.
  block.coeff[0] = static_cast<int16_t>(std::clamp(int{block.coeff[0]}, -256, 255));
  toScanOrder(block);
}

// Stamped luminance block: fresh DCT mode and class from its pixels.
void prepareStampedLuminance(BlockRecord& block) {
  block.dctMode = decideDctMode(block.coeff);
  transformToScan(block);
  block.classNumber = luminanceClass(peakAc(block.coeff));
  clampForQno12(block.coeff, block.classNumber);
}

// Stamped chrominance block in pixel form: decoded DCT mode, a class no
// coarser than the decoded steps.
void prepareStampedChrominance(BlockRecord& block, int decodedQno) {
  transformToScan(block);
  block.classNumber = widenClassToFit(chrominanceClass(block.classNumber, decodedQno), block.coeff);
  clampForQno12(block.coeff, block.classNumber);
}

struct Scratch {
  // Chroma kept in the coefficient domain picks its class at each QNO from
  // the steps it was decoded with.
  bool classFollowsQno[kBlocksPerSegment];
  int decodedShift[kBlocksPerSegment][4];
  int areaPeak[kBlocksPerSegment][4];  // where classFollowsQno, for the class checks
  // The unquantised AC values of the stamped and re-quantised blocks (kept
  // codes are written back from the record): what the bit counts and the
  // code lists are made from.
  NonZeroAc nonZero[kBlocksPerSegment];
  int rounding[kMacroblocksPerSegment];  // kTruncate or kRoundToNearest
  // Bits of macroblock m at each QNO, once counted (-1: not yet); the
  // searches ask for the same counts again and again.
  int bitsAt[kMacroblocksPerSegment][16];
  // The last bit count of each block with the steps it was counted at
  // (-1: none yet). QNOs come in pairs with the same steps, so a search
  // going down one QNO at a time finds half of its counts here.
  int lastSteps[kBlocksPerSegment];
  int lastBits[kBlocksPerSegment];
  BlockCodeList lists[kBlocksPerSegment];
};

// Lists block i's unquantised values (scan order) for the counts and codes.
void notePrepared(Scratch& s, int i, const int16_t scan[64]) {
  s.lastSteps[i] = -1;
  listNonZeroAc(scan, s.nonZero[i]);
  if (s.classFollowsQno[i]) areaPeaks(scan, s.areaPeak[i]);  // only classAt reads them
}

void forgetBits(Scratch& s, int m) {
  for (int& bits : s.bitsAt[m]) bits = -1;
}

// The four steps of a class at a QNO as one number: a block's bits depend
// on nothing else of the two (QNO 15 leaves classes 0 to 2 unquantised, and
// their steps there are all 1 as well).
int packedSteps(int classNumber, int qno) {
  const uint8_t* shift = kQuantShift[classNumber][qno];
  return shift[0] | shift[1] << 4 | shift[2] << 8 | shift[3] << 12;
}

int classAt(const Scratch& s, const MacroblockRecord& mb, int i, int qno) {
  return s.classFollowsQno[i] ? chromaClassAt(s.decodedShift[i], qno, s.areaPeak[i])
                              : mb.blocks[i % kBlocksPerMacroblock].classNumber;
}

int macroblockBitsAt(Scratch& s, const MacroblockRecord& mb, int m, int qno) {
  int& memo = s.bitsAt[m][qno];
  if (memo >= 0) return memo;
  int bits = 0;
  for (int b = 0; b < kBlocksPerMacroblock; ++b) {
    const int i = m * kBlocksPerMacroblock + b;
    const int classNumber = classAt(s, mb, i, qno);
    const int steps = packedSteps(classNumber, qno);
    if (s.lastSteps[i] != steps) {
      s.lastBits[i] = quantisedBlockBits(s.nonZero[i], qno, classNumber, s.rounding[m]);
      s.lastSteps[i] = steps;
    }
    bits += s.lastBits[i];
  }
  memo = bits;
  return bits;
}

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

int decideDctMode(const int16_t x[64]) {
  // 32-bit sums (56 differences of 16-bit samples fit), which the compiler
  // vectorises.
  int v = 1, h = 1;
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 7; ++c) v += std::abs(x[8 * r + c] - x[8 * r + c + 1]);
  for (int k = 0; k < 7; ++k)
    for (int c = 0; c < 8; ++c) h += std::abs(x[8 * k + c] - x[8 * k + 8 + c]);
  return (int64_t{v} * 65536) / h > 111411 ? 1 : 0;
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

void areaPeaks(const int16_t scan[64], int peak[4]) {
  for (int area = 0; area < 4; ++area) {
    int p = 0;
    for (int i = kAreaStart[area]; i < kAreaStart[area + 1]; ++i) p = std::max(p, std::abs(int{scan[i]}));
    peak[area] = p;
  }
}

int chromaClassAt(const int decodedShift[4], int qno, const int areaPeak[4]) {
  auto holds = [&](int c) {
    for (int a = 0; a < 4; ++a) {
      if (areaPeak[a] > (kMaxAmplitude << quantShift(c, qno, a))) return false;
    }
    return true;
  };
  auto noCoarser = [&](int c) {
    for (int a = 0; a < 4; ++a)
      if (quantShift(c, qno, a) > decodedShift[a]) return false;
    return true;
  };
  for (int c = 3; c >= 0; --c) {
    if (noCoarser(c) && holds(c)) return c;
  }
  for (int c = 0; c < 3; ++c) {
    if (holds(c)) return c;
  }
  return 3;
}

int chromaClassAt(const int decodedShift[4], int qno, const int16_t scan[64]) {
  int peak[4];
  areaPeaks(scan, peak);
  return chromaClassAt(decodedShift, qno, peak);
}

void quantiseBlock(int16_t scan[64], int qno, int classNumber, int roundingEighths) {
  if (qno == 15 && classNumber != 3) return;
  for (int area = 0; area < 4; ++area) {
    const int shift = quantShift(classNumber, qno, area);
    const int offset = ((1 << shift) * roundingEighths) >> 3;
    for (int i = kAreaStart[area]; i < kAreaStart[area + 1]; ++i) {
      // The magnitude is divided so that both signs round alike; the clamp
      // catches a value rounded up past the largest amplitude.
      const int magnitude = std::min((std::abs(int{scan[i]}) + offset) >> shift, kMaxAmplitude);
      scan[i] = static_cast<int16_t>(scan[i] < 0 ? -magnitude : magnitude);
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

void listNonZeroAc(const int16_t scan[64], NonZeroAc& out) {
  int count = 0;
  uint64_t negative = 0;
  for (int area = 0; area < 4; ++area) {
    for (int i = kAreaStart[area]; i < kAreaStart[area + 1]; ++i) {
      // Every value is written; only a non-zero one is kept (count moves on).
      const int value = scan[i];
      out.position[count] = static_cast<uint8_t>(i);
      out.magnitude[count] = value < 0 ? -value : value;
      negative |= uint64_t{value < 0} << count;
      count += value != 0;
    }
    out.areaEnd[area] = count;
  }
  out.count = count;
  out.negative = negative;
}

namespace {

// Visits the listed values quantised as quantiseBlock would quantise them:
// visit(k, position, magnitude) for every entry k, zeros included (a value
// quantised to zero joins the next run). Always inlined: the bit counts
// run it for every QNO the searches try, and a call keeps their sums in
// memory.
template <typename Visit>
[[gnu::always_inline]] inline void forEachQuantisedValue(const NonZeroAc& values, int qno, int classNumber,
                                                         int roundingEighths, Visit&& visit) {
  // As quantiseBlock: QNO 15 leaves classes 0..2 alone.
  const bool quantised = qno != 15 || classNumber == 3;
  int k = 0;
  for (int area = 0; area < 4; ++area) {
    const int shift = quantised ? quantShift(classNumber, qno, area) : 0;
    const int offset = ((1 << shift) * roundingEighths) >> 3;
    for (; k < values.areaEnd[area]; ++k) {
      visit(k, int{values.position[k]}, std::min((values.magnitude[k] + offset) >> shift, kMaxAmplitude));
    }
  }
}

void startCodeList(BlockCodeList& list) {
  list.cursor = 0;
  list.end = 0;
  list.totalBits = 0;
  list.ownAreaDone = false;
}

void appendWord(BlockCodeList& list, CodeWord w) {
  list.words[list.end++] = w;
  list.totalBits += w.length;
}

// The words of `run` zeros and a non-zero value.
void appendCode(BlockCodeList& list, int run, int magnitude, bool negative) {
  const VlcCode code = vlcEncodeMagnitude(run, magnitude);
  if (code.prefix.length > 0) appendWord(list, code.prefix);
  appendWord(list, CodeWord{code.main.bits | (negative ? 1u : 0u), code.main.length});  // sign bit
}

}  // namespace

int quantisedBlockBits(const NonZeroAc& values, int qno, int classNumber, int roundingEighths) {
  int bits = kEobBits;
  int last = 0;  // scan position of the previous code (the DC to begin with)
  forEachQuantisedValue(values, qno, classNumber, roundingEighths, [&](int, int position, int magnitude) {
    // Which values join the next run is anyone's guess, so the choice is
    // made with a mask, not a branch (the compiler turned the plain
    // conditionals into branches).
    const int length = vlcMagnitudeLength(position - last - 1, magnitude);
    const int kept = -static_cast<int>(magnitude != 0);  // all ones or zero
    bits += length & kept;
    last ^= (last ^ position) & kept;
  });
  return bits;
}

void buildBlockCodeList(const int16_t scan[64], BlockCodeList& list) {
  startCodeList(list);
  int run = 0;
  for (int i = 1; i <= kLastScanPosition; ++i) {
    const int v = scan[i];
    if (v == 0) {
      ++run;
      continue;
    }
    // Quantised values are within the codes' range by construction; the
    // clamp keeps the table read inside the table in release builds too.
    appendCode(list, run, std::min(std::abs(v), kMaxAmplitude), v < 0);
    run = 0;
  }
  appendWord(list, kEobCode);
}

void buildQuantisedCodeList(const NonZeroAc& values, int qno, int classNumber, int roundingEighths,
                            int16_t scan[64], BlockCodeList& list) {
  startCodeList(list);
  std::memset(scan + 1, 0, sizeof(int16_t) * 63);
  int last = 0;  // scan position of the previous code (the DC to begin with)
  forEachQuantisedValue(values, qno, classNumber, roundingEighths, [&](int k, int position, int magnitude) {
    if (magnitude == 0) return;  // joins the next run
    const bool negative = (values.negative >> k) & 1;
    scan[position] = static_cast<int16_t>(negative ? -magnitude : magnitude);
    appendCode(list, position - last - 1, magnitude, negative);
    last = position;
  });
  appendWord(list, kEobCode);
}

void trimCodeLists(BlockCodeList lists[kBlocksPerSegment], int& total, const bool* trimmable, int budget) {
  auto mayTrim = [trimmable](int i) { return trimmable == nullptr || trimmable[i]; };
  // Ending a shortened list with EOB may cost a bit more than the code it
  // replaces; the rounds go on until those ends are paid for as well.
  bool removed = true;
  while (total > budget && removed) {
    removed = false;
    while (total > budget) {
      bool removedThisRound = false;
      for (int i = kBlocksPerSegment - 1; i >= 0 && total > budget; --i) {
        BlockCodeList& list = lists[i];
        if (!mayTrim(i) || list.end - list.cursor <= 1) continue;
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
      if (!mayTrim(i) || list.end <= list.cursor) continue;
      CodeWord& last = list.words[list.end - 1];
      list.totalBits += kEobCode.length - last.length;
      total += kEobCode.length - last.length;
      last = kEobCode;
    }
  }
}

namespace {

// The next cut of a block's code list: a kept block's last non-zero value
// with the words of runs alone next to it (after it, they would only lead to
// the end; just before it, a long run coded ahead of the value would then);
// any value of a block coded afresh.
struct TailCut {
  int words = 0;        // words removed from the end (EOB stays)
  int bits = 0;         // bits they free
  int position = 0;     // scan position of the value
  int64_t cost = 0;     // distortion of the cut, touching penalty included
};

// What losing a quantised value at a scan position costs: its dequantised
// magnitude squared, weighted as the inverse transform spreads it.
// squaredWeight: TransformTables::squaredInverseWeight.
int64_t cutCost(const BlockRecord& block, int qno, int position, int value, const int32_t squaredWeight[2][64]) {
  const int natural = kScanToNatural[block.dctMode][position];
  const int64_t error = int64_t{std::abs(value)} << quantShift(block.classNumber, qno, areaOfScanPosition(position));
  return error * error * squaredWeight[block.dctMode][natural];
}

// A kept block: its decoded codes, one word each, values in natural order.
TailCut nextKeptCut(const BlockRecord& block, int qno, const BlockCodeList& list, int b, bool touched,
                    const int32_t squaredWeight[2][64]) {
  TailCut cut;
  int c = list.end - 1 - list.cursor;  // codes before the EOB
  const uint8_t* natural = kScanToNatural[block.dctMode];
  while (c > 0) {
    --c;
    ++cut.words;
    cut.bits += list.words[c].length;
    const int position = block.codePosition[c];
    const int value = block.coeff[natural[position]];
    if (value == 0) continue;  // a run alone: goes with the value before it
    cut.position = position;
    while (c > 0 && block.coeff[natural[block.codePosition[c - 1]]] == 0) {  // the value's own long run
      --c;
      ++cut.words;
      cut.bits += list.words[c].length;
    }
    cut.cost = cutCost(block, qno, position, value, squaredWeight) + (touched ? 0 : kTouchPenalty);
    if (!isLuminance(b)) cut.cost /= kChromaCostDivisor;
    return cut;
  }
  return TailCut{};  // nothing left but EOB
}

// A block coded afresh: quantised values in scan order, and the words
// buildQuantisedCodeList made of them (a prefix word before long runs). Its
// last value.
TailCut lastCodedCut(const BlockRecord& block, int qno, const BlockCodeList& list, const int32_t squaredWeight[2][64]) {
  int last = kLastScanPosition;
  while (last > 0 && block.coeff[last] == 0) --last;
  if (last == 0 || list.end - list.cursor <= 1) return TailCut{};
  int before = last - 1;
  while (before > 0 && block.coeff[before] == 0) --before;
  const VlcCode code = vlcEncodeMagnitude(last - before - 1, std::min(std::abs(int{block.coeff[last]}), kMaxAmplitude));
  TailCut cut;
  cut.words = code.prefix.length > 0 ? 2 : 1;
  cut.bits = code.prefix.length + code.main.length;
  cut.position = last;
  cut.cost = cutCost(block, qno, last, block.coeff[last], squaredWeight);
  return cut;
}

// A block coded afresh (quantised values in scan order) may lose any of its
// values, not only its last: the value's code goes and the code after it
// takes the merged run. A small value inside often frees more bits for less
// error than a big one at the end (measured with the error weighed as in
// listCodedValues: 0.04 to 0.19 dB more text PSNR under exact on every
// generated clip, the background within 0.15 dB). No penalty for a first cut: the
// samples of these blocks change anyway. The values left and what cutting
// each would cost and free, kept up to date cut by cut: a cut changes the
// bits of its two neighbours only.
struct CodedValues {
  int count = 0;
  uint8_t position[64];
  uint8_t magnitude[64];  // within the codes' range
  int64_t cost[64];
  int bits[64];
};

// Bits that cutting value k of v frees.
int cutBits(const CodedValues& v, int k) {
  const int before = k > 0 ? v.position[k - 1] : 0;  // the DC to begin with
  int bits = vlcMagnitudeLength(v.position[k] - before - 1, v.magnitude[k]);
  if (k + 1 < v.count) {
    const int next = v.position[k + 1];
    bits += vlcMagnitudeLength(next - v.position[k] - 1, v.magnitude[k + 1]) -
            vlcMagnitudeLength(next - before - 1, v.magnitude[k + 1]);
  }
  return bits;
}

// With unquantised (the block's values before quantisation), a cut costs
// the error it adds to what rounding left, not the value's square: a value
// rounded up from just over half a step costs little to lose (measured:
// up to 0.19 dB more background under exact than the squares).
void listCodedValues(const BlockRecord& block, int qno, const int32_t squaredWeight[2][64], const NonZeroAc* unquantised,
                     CodedValues& v) {
  int32_t before[64];
  if (unquantised != nullptr) {
    std::memset(before, 0, sizeof before);
    for (int k = 0; k < unquantised->count; ++k) before[unquantised->position[k]] = unquantised->magnitude[k];
  }
  v.count = 0;
  for (int p = 1; p <= kLastScanPosition; ++p) {
    if (block.coeff[p] == 0) continue;
    v.position[v.count] = static_cast<uint8_t>(p);
    v.magnitude[v.count] = static_cast<uint8_t>(std::min(std::abs(int{block.coeff[p]}), kMaxAmplitude));
    int64_t cost = cutCost(block, qno, p, block.coeff[p], squaredWeight);
    if (unquantised != nullptr) {
      const int64_t m = before[p];
      const int64_t coded = int64_t{std::abs(int{block.coeff[p]})} << quantShift(block.classNumber, qno, areaOfScanPosition(p));
      cost = std::max<int64_t>(0, m * m - (m - coded) * (m - coded)) *
             squaredWeight[block.dctMode][kScanToNatural[block.dctMode][p]];
    }
    v.cost[v.count] = cost;
    ++v.count;
  }
  for (int k = 0; k < v.count; ++k) v.bits[k] = cutBits(v, k);
}

// Forgets the value at scan position p and updates its neighbours' bits.
void removeCodedValue(CodedValues& v, int p) {
  int k = 0;
  while (v.position[k] != p) ++k;
  --v.count;
  for (int j = k; j < v.count; ++j) {
    v.position[j] = v.position[j + 1];
    v.magnitude[j] = v.magnitude[j + 1];
    v.cost[j] = v.cost[j + 1];
    v.bits[j] = v.bits[j + 1];
  }
  if (k > 0) v.bits[k - 1] = cutBits(v, k - 1);
  if (k < v.count) v.bits[k] = cutBits(v, k);
}

// The cheapest cut per bit freed of all the values, the later on a tie;
// words stays 0, as the list is rebuilt.
TailCut cheapestCodedCut(const CodedValues& v) {
  TailCut best;
  for (int k = 0; k < v.count; ++k) {
    const int bits = v.bits[k];
    const int64_t cost = v.cost[k];
    if (bits > 0 && (best.bits == 0 || cost * best.bits <= best.cost * bits)) {
      best.bits = bits;
      best.cost = cost;
      best.position = v.position[k];
    }
  }
  return best;
}

// Drops cut.words words before the list's EOB and the value they coded.
void applyCut(const TailCut& cut, BlockCodeList& list) {
  list.end -= cut.words;
  list.words[list.end - 1] = kEobCode;
  list.totalBits -= cut.bits;
}

// Cuts the ends of the blocks marked in `from`, always where the cost per
// bit freed is least (the lowest block on a tie), until `needed` bits are
// free or nothing is left but EOBs. nextCut(i, touched) gives block i's next
// cut; applied(i, cut) clears the cut value in the record. The blocks that
// can give sit in a heap: only the top changes per cut.
template <typename NextCut, typename Applied>
int cutCheapest(BlockCodeList lists[kBlocksPerSegment], const bool from[kBlocksPerSegment], int needed,
                NextCut&& nextCut, Applied&& applied) {
  TailCut cut[kBlocksPerSegment];
  auto after = [&](int x, int y) {
    const int64_t a = cut[x].cost * cut[y].bits;
    const int64_t b = cut[y].cost * cut[x].bits;
    return a > b || (a == b && x > y);
  };
  int heap[kBlocksPerSegment];
  int size = 0;
  for (int i = 0; i < kBlocksPerSegment; ++i) {
    if (!from[i]) continue;
    cut[i] = nextCut(i, false);
    if (cut[i].bits > 0) heap[size++] = i;
  }
  std::make_heap(heap, heap + size, after);
  int freed = 0;
  while (freed < needed && size > 0) {
    std::pop_heap(heap, heap + size, after);
    const int best = heap[--size];
    // The same block goes on giving while its next cut would come out on
    // top again (the heap is left alone meanwhile).
    do {
      applyCut(cut[best], lists[best]);
      applied(best, cut[best]);
      freed += cut[best].bits;
      cut[best] = nextCut(best, true);  // touched now
    } while (freed < needed && cut[best].bits > 0 && (size == 0 || !after(best, heap[0])));
    if (cut[best].bits > 0) {
      heap[size++] = best;
      std::push_heap(heap, heap + size, after);
    }
  }
  return freed;
}

BlockRecord& blockOf(VideoSegmentRecord& record, int i) {
  return record.macroblocks[i / kBlocksPerMacroblock].blocks[i % kBlocksPerMacroblock];
}

}  // namespace

int borrowKeptBits(VideoSegmentRecord& record, BlockCodeList lists[kBlocksPerSegment],
                   const bool kept[kMacroblocksPerSegment], int needed) {
  bool from[kBlocksPerSegment];
  for (int i = 0; i < kBlocksPerSegment; ++i) from[i] = kept[i / kBlocksPerMacroblock];
  const auto& squaredWeight = transformTables().squaredInverseWeight;
  auto nextCut = [&](int i, bool touched) {
    return nextKeptCut(blockOf(record, i), record.macroblocks[i / kBlocksPerMacroblock].qno, lists[i],
                       i % kBlocksPerMacroblock, touched, squaredWeight);
  };
  auto applied = [&](int i, const TailCut& cut) {
    BlockRecord& block = blockOf(record, i);
    block.coeff[kScanToNatural[block.dctMode][cut.position]] = 0;
    block.codeCount -= cut.words;
  };
  return cutCheapest(lists, from, needed, nextCut, applied);
}

int trimCodedCheapest(VideoSegmentRecord& record, BlockCodeList lists[kBlocksPerSegment],
                      const bool coded[kMacroblocksPerSegment], int needed, bool insideToo,
                      const NonZeroAc* unquantised) {
  bool from[kBlocksPerSegment];
  for (int i = 0; i < kBlocksPerSegment; ++i) from[i] = coded[i / kBlocksPerMacroblock];
  const auto& squaredWeight = transformTables().squaredInverseWeight;
  if (!insideToo) {
    auto lastCut = [&](int i, bool) {
      return lastCodedCut(blockOf(record, i), record.macroblocks[i / kBlocksPerMacroblock].qno, lists[i],
                          squaredWeight);
    };
    auto cleared = [&](int i, const TailCut& c) { blockOf(record, i).coeff[c.position] = 0; };
    return cutCheapest(lists, from, needed, lastCut, cleared);
  }
  // The cuts need only the values and the bit counts; the lists of the
  // blocks cut are rebuilt once at the end.
  CodedValues values[kBlocksPerSegment];
  bool cut[kBlocksPerSegment] = {};
  auto nextCut = [&](int i, bool touched) {
    if (!touched) {
      listCodedValues(blockOf(record, i), record.macroblocks[i / kBlocksPerMacroblock].qno, squaredWeight,
                      unquantised != nullptr ? &unquantised[i] : nullptr, values[i]);
    }
    return cheapestCodedCut(values[i]);
  };
  auto applied = [&](int i, const TailCut& c) {
    blockOf(record, i).coeff[c.position] = 0;
    removeCodedValue(values[i], c.position);
    cut[i] = true;
  };
  const int freed = cutCheapest(lists, from, needed, nextCut, applied);
  for (int i = 0; i < kBlocksPerSegment; ++i) {
    if (!cut[i]) continue;
    [[maybe_unused]] const int bits = lists[i].totalBits;  // as the cuts left it
    buildBlockCodeList(blockOf(record, i).coeff, lists[i]);
    assert(lists[i].totalBits == bits);
  }
  return freed;
}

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

namespace {

// Fills the scratch for macroblock m and returns its starting QNO. Kept
// macroblocks need nothing there: their codes are the decoded ones.
int prepareMacroblock(MacroblockRecord& mb, int m, NeighbourCoding coding, Scratch& s) {
  const bool keep = coding != NeighbourCoding::Requantise;
  const int decodedQno = mb.qno;
  s.rounding[m] = keep && mb.pixelForm ? kRoundToNearest : kTruncate;
  forgetBits(s, m);
  for (int b = 0; b < kBlocksPerMacroblock; ++b) s.classFollowsQno[m * kBlocksPerMacroblock + b] = false;
  if (keep && !mb.pixelForm) return mb.qno;
  for (int b = 0; b < kBlocksPerMacroblock; ++b) {
    BlockRecord& block = mb.blocks[b];
    const int i = m * kBlocksPerMacroblock + b;
    if (!mb.pixelForm) {
      toScanOrder(block);  // dequantised values, decoded mode
    } else if (isLuminance(b)) {
      prepareStampedLuminance(block);
    } else if (!keep || mb.chromaPixelForm) {
      prepareStampedChrominance(block, decodedQno);
    } else {
      toScanOrder(block);  // dequantised chroma, decoded mode and DC
      for (int a = 0; a < 4; ++a) s.decodedShift[i][a] = quantShift(block.classNumber, decodedQno, a);
      s.classFollowsQno[i] = true;
    }
    notePrepared(s, i, block.coeff);
  }
  return mb.pixelForm ? kStampedQno : mb.qno;
}

// The decoded codes of a kept block, ended with EOB: an incomplete block
// keeps what was decoded of it and ends there, as every decoder ended it.
void listDecodedCodes(const BlockRecord& block, BlockCodeList& list) {
  list.cursor = 0;
  list.end = block.codeCount + 1;
  list.ownAreaDone = false;
  std::memcpy(list.words, block.codes, sizeof(CodeWord) * static_cast<size_t>(block.codeCount));
  list.words[block.codeCount] = kEobCode;
  int bits = kEobCode.length;
  for (int w = 0; w < block.codeCount; ++w) bits += block.codes[w].length;
  list.totalBits = bits;
}

// Untouched macroblock m holds its decoded quantised values (natural order)
// and the scan position of each decoded code; their dequantised values are
// listed in the scratch so that the macroblock's bits can be counted at a
// lower QNO, with its decoded classes and truncation (its codes stay).
void prepareRequantising(const MacroblockRecord& mb, int m, Scratch& s) {
  for (int b = 0; b < kBlocksPerMacroblock; ++b) {
    const BlockRecord& block = mb.blocks[b];
    const int i = m * kBlocksPerMacroblock + b;
    const uint8_t* natural = kScanToNatural[block.dctMode];
    const uint8_t* shift = kQuantShift[block.classNumber][mb.qno];
    const int codeCount = block.codeCount;
    NonZeroAc& out = s.nonZero[i];
    int count = 0;
    uint64_t negative = 0;
    // One past the last entry of each area (0: none yet), kept without
    // branching on where an area ends: the positions rise, so the last
    // write to an area is its end.
    int lastOf[4] = {0, 0, 0, 0};
    for (int c = 0; c < codeCount; ++c) {
      const int position = block.codePosition[c];
      const int value = block.coeff[natural[position]];
      if (value == 0) continue;  // a code of a run alone
      const int area = areaOfScanPosition(position);
      out.position[count] = static_cast<uint8_t>(position);
      out.magnitude[count] = (value < 0 ? -value : value) << shift[area];
      negative |= uint64_t{value < 0} << count;
      lastOf[area] = ++count;
    }
    int end = 0;
    for (int area = 0; area < 4; ++area) {
      end = std::max(end, lastOf[area]);  // an empty area ends where the one before it did
      out.areaEnd[area] = end;
    }
    out.count = count;
    out.negative = negative;
    s.lastSteps[i] = -1;
  }
  forgetBits(s, m);
}

// Lowers the untouched macroblock with the most bits by one step (a step
// that changes nothing is taken with the next) until the segment fits or
// none can go lower. Always the biggest, so that as few neighbours as
// possible change.
template <typename BitsAt>
void lowerBiggestUntil(const bool stamped[kMacroblocksPerSegment], int qno[kMacroblocksPerSegment],
                       int bits[kMacroblocksPerSegment], BitsAt&& bitsAt) {
  int total = 0;
  for (int m = 0; m < kMacroblocksPerSegment; ++m) total += bits[m];
  while (total > kSegmentAcBits) {
    int m = -1;
    for (int c = 0; c < kMacroblocksPerSegment; ++c) {
      if (!stamped[c] && qno[c] > kMinSearchQno && (m < 0 || bits[c] > bits[m])) m = c;
    }
    if (m < 0) return;
    const int before = bits[m];
    do {
      --qno[m];
      bits[m] = bitsAt(m, qno[m]);
    } while (bits[m] == before && qno[m] > kMinSearchQno);
    total += bits[m] - before;
  }
}

// The QNO search with the neighbours' codes kept (NeighbourCoding::Keep).
// A stamped macroblock's floor is kStampedFloorMargin below the QNO it would
// reach if every macroblock were re-quantised (rounding to the nearest buys
// back about that much). When the kept codes would push a stamped macroblock
// below its floor, the stamped ones get the QNO they would reach with
// untouched macroblocks lowered one step at a time, the biggest first, just
// until the stamped ones fit at the floor; the untouched ones keep their
// codes and QNO here, and the bits the text then lacks are borrowed from
// their blocks (borrowKeptBits). The search with the codes kept gives up at
// the floor, as nothing below it is used. qno[] holds the starting numbers
// and receives the final ones. Returns the bits the untouched macroblocks
// lend: what lowering them gave (0 where the stamped ones needed none).
template <typename StampedBitsAt>
int searchKeepingNeighbours(const VideoSegmentRecord& record, const bool stamped[kMacroblocksPerSegment],
                             const bool kept[kMacroblocksPerSegment], int qno[kMacroblocksPerSegment],
                             const int keptBits[kMacroblocksPerSegment], Scratch& s, StampedBitsAt&& stampedBitsAt) {
  auto keptSearchBitsAt = [&](int m, int q) { return kept[m] ? keptBits[m] : stampedBitsAt(m, q); };
  int start[kMacroblocksPerSegment];
  std::copy(qno, qno + kMacroblocksPerSegment, start);
  // No floor lies above kStampedQno - kStampedFloorMargin: stamped
  // macroblocks that fit at or above it need no floor.
  int floor[kMacroblocksPerSegment];
  for (int m = 0; m < kMacroblocksPerSegment; ++m) {
    floor[m] = stamped[m] ? kStampedQno - kStampedFloorMargin : kMinSearchQno;
  }
  if (searchQnoNotBelow(stamped, kept, floor, qno, keptSearchBitsAt)) return 0;

  for (int m = 0; m < kMacroblocksPerSegment; ++m) {
    if (!stamped[m]) prepareRequantising(record.macroblocks[m], m, s);
  }
  auto bitsAt = [&](int m, int q) {
    if (!stamped[m] && q == record.macroblocks[m].qno) return keptBits[m];
    return stamped[m] ? stampedBitsAt(m, q) : macroblockBitsAt(s, record.macroblocks[m], m, q);
  };
  for (int m = 0; m < kMacroblocksPerSegment; ++m) floor[m] = stamped[m] ? kStampedQno : record.macroblocks[m].qno;
  searchQno(stamped, floor, bitsAt);
  for (int m = 0; m < kMacroblocksPerSegment; ++m) {
    floor[m] = stamped[m] ? std::max(kMinSearchQno, floor[m] - kStampedFloorMargin) : kMinSearchQno;
  }
  // Again from the start: the stamped macroblocks' counts down to here are
  // all known by now.
  std::copy(start, start + kMacroblocksPerSegment, qno);
  if (searchQnoNotBelow(stamped, kept, floor, qno, keptSearchBitsAt)) return 0;

  // The stamped macroblocks held at their floor; the untouched ones give way.
  int lowered[kMacroblocksPerSegment];
  for (int m = 0; m < kMacroblocksPerSegment; ++m) lowered[m] = stamped[m] ? floor[m] : record.macroblocks[m].qno;
  int bits[kMacroblocksPerSegment];
  for (int m = 0; m < kMacroblocksPerSegment; ++m) bits[m] = bitsAt(m, lowered[m]);
  lowerBiggestUntil(stamped, lowered, bits, bitsAt);
  // The text takes what whole QNO steps of its neighbours would give it; the
  // neighbours keep their codes and QNO, and borrowKeptBits takes those bits
  // from them block by block instead.
  for (int m = 0; m < kMacroblocksPerSegment; ++m) qno[m] = stamped[m] ? kStampedQno : record.macroblocks[m].qno;
  const bool untouched[kMacroblocksPerSegment] = {!stamped[0], !stamped[1], !stamped[2], !stamped[3], !stamped[4]};
  searchQno(stamped, untouched, qno, [&](int m, int q) { return stamped[m] ? stampedBitsAt(m, q) : bits[m]; });
  int lent = 0;
  for (int m = 0; m < kMacroblocksPerSegment; ++m) {
    if (!stamped[m]) lent += keptBits[m] - bits[m];
  }
  return lent;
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

// Quantises macroblock m at qno (its final QNO) and builds its six code
// lists; returns their bits.
int buildMacroblockCodeLists(Scratch& s, MacroblockRecord& mb, int m, int qno) {
  int bits = 0;
  mb.qno = qno;
  for (int b = 0; b < kBlocksPerMacroblock; ++b) {
    const int i = m * kBlocksPerMacroblock + b;
    BlockRecord& block = mb.blocks[b];
    block.classNumber = classAt(s, mb, i, mb.qno);
    buildQuantisedCodeList(s.nonZero[i], mb.qno, block.classNumber, s.rounding[m], block.coeff, s.lists[i]);
    bits += s.lists[i].totalBits;
  }
  return bits;
}

// The QNO at which stamped macroblock m fits its own DIF block's bits,
// searched down from qno. Where it does not fit even at the lowest, its
// chroma keeps only DC and the search runs again: the colour under the text
// gives way before the text's edges are cut.
int ownBlockQno(Scratch& s, MacroblockRecord& mb, int m, int qno) {
  const auto search = [&](int from) {
    while (from > kMinSearchQno && macroblockBitsAt(s, mb, m, from) > kMacroblockAcBits) --from;
    return from;
  };
  const int found = search(qno);
  if (macroblockBitsAt(s, mb, m, found) <= kMacroblockAcBits) return found;
  for (int b = kFirstChromaBlock; b < kBlocksPerMacroblock; ++b) {
    std::fill(mb.blocks[b].coeff + 1, mb.blocks[b].coeff + 64, int16_t{0});  // scan order, DC first
    notePrepared(s, m * kBlocksPerMacroblock + b, mb.blocks[b].coeff);
  }
  forgetBits(s, m);
  return search(qno);
}

// Weighted squared error of stamped macroblock m as coded (its values in
// the record, quantised in scan order) against its unquantised values.
int64_t codedDistortion(const Scratch& s, const MacroblockRecord& mb, int m) {
  const auto& squaredWeight = transformTables().squaredInverseWeight;
  int64_t total = 0;
  for (int b = 0; b < kBlocksPerMacroblock; ++b) {
    const BlockRecord& block = mb.blocks[b];
    const NonZeroAc& values = s.nonZero[m * kBlocksPerMacroblock + b];
    const bool quantised = mb.qno != 15 || block.classNumber == 3;  // as quantiseBlock
    int64_t d = 0;
    int k = 0;
    for (int area = 0; area < 4; ++area) {
      const int shift = quantised ? quantShift(block.classNumber, mb.qno, area) : 0;
      for (; k < values.areaEnd[area]; ++k) {
        const int position = values.position[k];
        const int64_t e = values.magnitude[k] - (int64_t{std::abs(int{block.coeff[position]})} << shift);
        d += e * e * squaredWeight[block.dctMode][kScanToNatural[block.dctMode][position]];
      }
    }
    total += d;
  }
  return total;
}

// With the neighbours' codes exact, starved stamped macroblocks may do
// better a few QNO steps above where their whole codes fit, giving up their
// cheapest values instead (trimCodedCheapest): the finer steps of the values
// that stay can outweigh the values lost. A dead zone (rounding down more
// of the values just above a half step) saves bits the same way. Tries up to
// kStampedRaise steps higher for all of them together, then the roundings,
// and keeps the least distortion; qno[] and the rounding receive it.
constexpr int kStampedRaise = 4;
constexpr int kStampedRoundings[] = {kRoundToNearest, 3, 2};  // eighths of a step

void raiseStampedWhereCheaper(VideoSegmentRecord& record, const bool stamped[kMacroblocksPerSegment],
                              int keptTotal, int qno[kMacroblocksPerSegment], Scratch& s) {
  bool starved = false;
  for (int m = 0; m < kMacroblocksPerSegment; ++m) starved = starved || (stamped[m] && qno[m] < kStampedQno);
  if (!starved) return;
  auto distortionAt = [&](int raise, int rounding) {
    int total = keptTotal;
    for (int m = 0; m < kMacroblocksPerSegment; ++m) {
      if (!stamped[m]) continue;
      s.rounding[m] = rounding;
      total += buildMacroblockCodeLists(s, record.macroblocks[m], m, std::min(qno[m] + raise, kStampedQno));
    }
    // Only lists' ends here, and inside too for the final codes: cutting
    // inside here as well gained up to 0.1 dB more text but took 13 % more
    // instructions under exact (callgrind, 2-second clip).
    if (total > kSegmentAcBits) trimCodedCheapest(record, s.lists, stamped, total - kSegmentAcBits, false);
    int64_t distortion = 0;
    for (int m = 0; m < kMacroblocksPerSegment; ++m) {
      if (stamped[m]) distortion += codedDistortion(s, record.macroblocks[m], m);
    }
    return distortion;
  };
  // Up while the error falls, then a dead zone while it falls: the error
  // has one low point along each (measured: searching every pair changed
  // next to nothing and took three times as long).
  int bestRaise = 0;
  int bestRounding = kStampedRoundings[0];
  int64_t least = distortionAt(0, bestRounding);
  for (int raise = 1; raise <= kStampedRaise; ++raise) {
    const int64_t distortion = distortionAt(raise, bestRounding);
    if (distortion >= least) break;
    least = distortion;
    bestRaise = raise;
  }
  for (int r = 1; r < int(std::size(kStampedRoundings)); ++r) {
    const int64_t distortion = distortionAt(bestRaise, kStampedRoundings[r]);
    if (distortion >= least) break;
    least = distortion;
    bestRounding = kStampedRoundings[r];
  }
  for (int m = 0; m < kMacroblocksPerSegment; ++m) {
    if (!stamped[m]) continue;
    qno[m] = std::min(qno[m] + bestRaise, kStampedQno);
    s.rounding[m] = bestRounding;
  }
}

}  // namespace

void encodeSegment(VideoSegmentRecord& record, uint8_t* segmentBytes, NeighbourCoding coding) {
  Scratch s;
  const bool keep = coding != NeighbourCoding::Requantise;
  placeMacroblocks(record);

  bool stamped[kMacroblocksPerSegment];
  bool kept[kMacroblocksPerSegment];
  int qno[kMacroblocksPerSegment];
  int keptBits[kMacroblocksPerSegment] = {};
  for (int m = 0; m < kMacroblocksPerSegment; ++m) {
    MacroblockRecord& mb = record.macroblocks[m];
    stamped[m] = mb.pixelForm;
    kept[m] = keep && !mb.pixelForm;
    qno[m] = prepareMacroblock(mb, m, coding, s);
    if (!kept[m]) continue;
    for (int b = 0; b < kBlocksPerMacroblock; ++b) {
      BlockCodeList& list = s.lists[m * kBlocksPerMacroblock + b];
      listDecodedCodes(mb.blocks[b], list);
      keptBits[m] += list.totalBits;
    }
  }

  auto stampedBitsAt = [&](int m, int q) { return macroblockBitsAt(s, record.macroblocks[m], m, q); };
  int lent = 0;  // what the neighbours' codes lend under Keep
  if (coding == NeighbourCoding::Keep) {
    lent = searchKeepingNeighbours(record, stamped, kept, qno, keptBits, s, stampedBitsAt);
  } else {
    searchQno(stamped, kept, qno, [&](int m, int q) { return kept[m] ? keptBits[m] : stampedBitsAt(m, q); });
  }
  if (coding == NeighbourCoding::Exact) {
    int keptTotal = 0;
    for (int m = 0; m < kMacroblocksPerSegment; ++m) keptTotal += keptBits[m];
    raiseStampedWhereCheaper(record, stamped, keptTotal, qno, s);
  }

  int total = 0;
  for (int m = 0; m < kMacroblocksPerSegment; ++m) {
    if (kept[m]) {
      total += keptBits[m];
      continue;
    }
    total += buildMacroblockCodeLists(s, record.macroblocks[m], m, qno[m]);
  }
  if (lent > 0 && total > kSegmentAcBits) {
    total -= borrowKeptBits(record, s.lists, kept, std::min(total - kSegmentAcBits, lent));
  }
  if (keep && total > kSegmentAcBits) {
    // What the stamped blocks give up when even their lowest QNO is too
    // much: the values that cost the least error per bit freed.
    bool coded[kMacroblocksPerSegment];
    for (int m = 0; m < kMacroblocksPerSegment; ++m) coded[m] = !kept[m];
    total -= trimCodedCheapest(record, s.lists, coded, total - kSegmentAcBits, true, s.nonZero);
  }
  if (total > kSegmentAcBits) {
    // Kept codes are cut only when the stamped blocks alone cannot make room.
    bool trimmable[kBlocksPerSegment];
    for (int i = 0; i < kBlocksPerSegment; ++i) trimmable[i] = !kept[i / kBlocksPerMacroblock];
    trimCodeLists(s.lists, total, trimmable);
    if (total > kSegmentAcBits) trimCodeLists(s.lists, total);
  }

  writeSegmentCodes(record, s.lists, segmentBytes);
}

void encodeSegmentAroundDamage(VideoSegmentRecord& record, uint8_t* segmentBytes,
                               const bool leftAlone[kMacroblocksPerSegment]) {
  Scratch s;
  placeMacroblocks(record);
  for (int m = 0; m < kMacroblocksPerSegment; ++m) {
    if (leftAlone[m]) continue;
    MacroblockRecord& mb = record.macroblocks[m];
    int qno = prepareMacroblock(mb, m, NeighbourCoding::Exact, s);
    if (!mb.pixelForm) {
      // Decoders read only what lies in its own DIF block: that part of its
      // codes goes back as it was.
      for (int b = 0; b < kBlocksPerMacroblock; ++b) listDecodedCodes(mb.blocks[b], s.lists[m * kBlocksPerMacroblock + b]);
      continue;
    }
    qno = ownBlockQno(s, mb, m, qno);
    int bits = buildMacroblockCodeLists(s, mb, m, qno);
    if (bits > kMacroblockAcBits) {
      bool trimmable[kBlocksPerSegment] = {};
      for (int b = 0; b < kBlocksPerMacroblock; ++b) trimmable[m * kBlocksPerMacroblock + b] = true;
      trimCodeLists(s.lists, bits, trimmable, kMacroblockAcBits);
    }
  }
  writeSegmentCodes(record, s.lists, segmentBytes, leftAlone);
}

}  // namespace qav
