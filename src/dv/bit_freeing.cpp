// SPDX-License-Identifier: GPL-3.0-or-later
// Freeing bits: the cuts that cost the least distortion per bit, and the
// trim of the lists' ends.

#include "dv/bit_freeing.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "dv/codec_data.h"
#include "dv/codec_tables.h"
#include "dv/transform_tables.h"

namespace qav {
namespace {

// Borrowing from kept blocks: a block's next cut weighs its distortion times
// 1 + kSpreadFactor * (what the block has lost so far / its allowance), so
// that a cut spreads over many blocks instead of emptying a few (an emptied
// chroma block shows as a grey or coloured patch of 32 x 8 samples in
// 525/60). Chroma weighs as much as luma: each of its samples stands for
// four of the picture's.
constexpr int64_t kSpreadFactor = 4;
// What a lending neighbour's block may lose to cuts: at most this share of
// its AC energy (one that loses half reads as flattened) ...
constexpr int64_t kEnergyShareDivisor = 4;
// ... and at most this many times the error the QNO step down would give
// it (within 3 dB of re-quantising).
constexpr int64_t kAllowanceOverStep = 2;
// A kept macroblock's colour step (its chroma quantised more coarsely, its
// luma codes kept): a chroma block may lose this many times the larger of
// its own step down's error and the worst of the lending chroma blocks'
// (within 3 dB of re-quantising's worst colour block in the segment) ...
constexpr int64_t kColourOverStep = 2;
// ... and where its AC energy is at least this (a sample spread of 8
// levels: below it a block has next to no texture to lose), at most
// 1/kColourEnergyShareDivisor of that energy: its AC then keeps more than
// half its energy (1 - 1/sqrt(2) squared is about 1/11.7).
constexpr int64_t kTexturedColourEnergy = 64 * 8 * 8;
constexpr int64_t kColourEnergyShareDivisor = 12;

// The next cut of a block's code list: a kept block's last non-zero value
// with the words of runs alone next to it (after it, they would only lead to
// the end; just before it, a long run coded ahead of the value would then);
// any value of a block coded afresh.
struct TailCut {
  int words = 0;        // words removed from the end (EOB stays)
  int bits = 0;         // bits they free
  int position = 0;     // scan position of the value
  int64_t cost = 0;     // what the choice weighs: the distortion, with any spreading weight
  int64_t distortion = 0;  // the error the cut adds (weighted, squared)
};

// The inverse transform's squared weights (TransformTables::
// squaredInverseWeight) by scan position, per DCT mode: the cuts and the
// losses walk the values in scan order. Built once.
struct ScanOrderWeights {
  int32_t weight[2][64];
};

const ScanOrderWeights& scanOrderWeights() {
  static const ScanOrderWeights tables = [] {
    ScanOrderWeights t{};
    const auto& squaredWeight = transformTables().squaredInverseWeight;
    for (int mode = 0; mode < 2; ++mode) {
      for (int p = 0; p < 64; ++p) t.weight[mode][p] = squaredWeight[mode][kScanToNatural[mode][p]];
    }
    return t;
  }();
  return tables;
}

// What losing a quantised value at a scan position costs: its dequantised
// magnitude squared, weighted as the inverse transform spreads it.
// squaredWeight: TransformTables::squaredInverseWeight.
int64_t cutCost(const BlockRecord& block, int qno, int position, int value, const int32_t squaredWeight[2][64]) {
  const int natural = kScanToNatural[block.dctMode][position];
  const int64_t error = int64_t{std::abs(value)} << quantShift(block.classNumber, qno, areaOfScanPosition(position));
  return error * error * squaredWeight[block.dctMode][natural];
}

// A kept block: its decoded codes, one word each, values in natural order;
// codes: how many of them are left before the EOB. lost: the distortion its
// cuts so far made; allowance: the most it may lose (no cut goes past it).
// weight: scanOrderWeights' row of the block's mode. The cut's cost is left
// to the caller (keptCutCost): counting what a block can give needs none.
TailCut nextKeptCut(const BlockRecord& block, int qno, int codes, int64_t lost, int64_t allowance,
                    const BlockCodeList& list, const int32_t* weight) {
  if (allowance <= lost) return TailCut{};  // no cut can fit (each loses something)
  TailCut cut;
  int c = codes;
  const uint8_t* natural = kScanToNatural[block.dctMode];
  while (c > 0) {
    --c;
    ++cut.words;
    cut.bits += list.wordLength(c);
    const int position = block.codePosition[c];
    const int value = block.coeff[natural[position]];
    if (value == 0) continue;  // a run alone: goes with the value before it
    cut.position = position;
    while (c > 0 && block.coeff[natural[block.codePosition[c - 1]]] == 0) {  // the value's own long run
      --c;
      ++cut.words;
      cut.bits += list.wordLength(c);
    }
    const int64_t error = int64_t{std::abs(value)} << quantShift(block.classNumber, qno, areaOfScanPosition(position));
    const int64_t distortion = error * error * weight[position];  // cutCost's
    if (distortion > allowance - lost) return TailCut{};
    cut.distortion = distortion;
    return cut;
  }
  return TailCut{};  // nothing left but EOB
}

// A kept cut's cost: its distortion times the spreading weight of what its
// block has lost.
int64_t keptCutCost(const TailCut& cut, int64_t lost, int64_t allowance) {
  if (allowance <= 0 || lost == 0) return cut.distortion;
  // In 128 bits: the product of two squared errors does not fit in 64.
  const __int128 spread = __int128{cut.distortion} * kSpreadFactor * lost / allowance;
  return cut.distortion + static_cast<int64_t>(std::min<__int128>(spread, INT64_MAX / 2));
}

// The codes of a kept block's list before its EOB.
int keptCodesLeft(const BlockCodeList& list) { return list.end - 1; }

// The bits a kept block's cuts can free within its allowance: a block's cuts
// come in one order (from its end) whichever block the cheapest cut is
// taken from, and each stops at the first that would pass the allowance, so
// this is what borrowKeptBits can take from it. Counts only until `enough`.
// weight: scanOrderWeights' row of the block's mode.
int keptCutCapacity(const BlockRecord& block, int qno, const BlockCodeList& list, int64_t allowance, int enough,
                    const int32_t* weight) {
  int codes = keptCodesLeft(list);
  int64_t lost = 0;
  int bits = 0;
  while (bits < enough) {
    const TailCut cut = nextKeptCut(block, qno, codes, lost, allowance, list, weight);
    if (cut.bits <= 0) break;
    bits += cut.bits;
    lost += cut.distortion;
    codes -= cut.words;
  }
  return bits;
}

// The weighted AC energy of a kept block (decoded values, natural order).
int64_t keptEnergy(const BlockRecord& block, int qno, const int32_t squaredWeight[2][64]) {
  int64_t energy = 0;
  const uint8_t* natural = kScanToNatural[block.dctMode];
  for (int p = 1; p < 64; ++p) {
    const int value = block.coeff[natural[p]];
    if (value != 0) energy += cutCost(block, qno, p, value, squaredWeight);
  }
  return energy;
}

// A block coded afresh: quantised values in scan order, and the words
// buildQuantisedCodeList made of them (a prefix word before long runs). Its
// last value.
TailCut lastCodedCut(const BlockRecord& block, int qno, const BlockCodeList& list, const int32_t squaredWeight[2][64]) {
  int last = kLastScanPosition;
  while (last > 0 && block.coeff[last] == 0) --last;
  if (last == 0 || list.end <= 1) return TailCut{};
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
    int64_t cost;
    if (unquantised != nullptr) {
      const int64_t m = before[p];
      const int64_t coded = int64_t{std::abs(int{block.coeff[p]})} << quantShift(block.classNumber, qno, areaOfScanPosition(p));
      cost = std::max<int64_t>(0, m * m - (m - coded) * (m - coded)) *
             squaredWeight[block.dctMode][kScanToNatural[block.dctMode][p]];
    } else {
      cost = cutCost(block, qno, p, block.coeff[p], squaredWeight);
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
  list.setLastWordToEob();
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
        if (!mayTrim(i) || list.end <= 1) continue;
        --list.end;
        list.totalBits -= list.wordLength(list.end);
        total -= list.wordLength(list.end);
        removedThisRound = true;
      }
      if (!removedThisRound) break;
      removed = true;
    }
    // Every list ends with EOB again: the first removal took it away, this
    // turns the last remaining code into one.
    for (int i = 0; i < kBlocksPerSegment; ++i) {
      BlockCodeList& list = lists[i];
      if (!mayTrim(i) || list.end == 0) continue;
      const int lastLength = list.wordLength(list.end - 1);
      list.totalBits += kEobCode.length - lastLength;
      total += kEobCode.length - lastLength;
      list.setLastWordToEob();
    }
  }
}

int borrowKeptBits(VideoSegmentRecord& record, BlockCodeList lists[kBlocksPerSegment],
                   const bool kept[kMacroblocksPerSegment], int needed, const int64_t allowance[kBlocksPerSegment]) {
  bool from[kBlocksPerSegment];
  for (int i = 0; i < kBlocksPerSegment; ++i) from[i] = kept[i / kBlocksPerMacroblock];
  const auto& squaredWeight = transformTables().squaredInverseWeight;
  int64_t lost[kBlocksPerSegment] = {};
  // Without allowances a block may lose all it has: its energy is its
  // allowance, and the scale of its spreading weight.
  int64_t energy[kBlocksPerSegment] = {};
  if (allowance == nullptr) {
    for (int i = 0; i < kBlocksPerSegment; ++i) {
      if (from[i]) energy[i] = keptEnergy(blockOf(record, i), record.macroblocks[i / kBlocksPerMacroblock].qno, squaredWeight);
    }
    allowance = energy;
  }
  const auto& weights = scanOrderWeights().weight;
  auto nextCut = [&](int i, bool) {
    const BlockRecord& block = blockOf(record, i);
    TailCut cut = nextKeptCut(block, record.macroblocks[i / kBlocksPerMacroblock].qno, keptCodesLeft(lists[i]), lost[i],
                              allowance[i], lists[i], weights[block.dctMode]);
    cut.cost = keptCutCost(cut, lost[i], allowance[i]);
    return cut;
  };
  auto applied = [&](int i, const TailCut& cut) {
    BlockRecord& block = blockOf(record, i);
    block.coeff[kScanToNatural[block.dctMode][cut.position]] = 0;
    block.codeCount -= cut.words;
    lost[i] += cut.distortion;
  };
  return cutCheapest(lists, from, needed, nextCut, applied);
}

namespace {

// keptBlockLossAt with the block's decoded class (which a colour step may
// have changed since), its values and scanOrderWeights' row of its mode at
// hand.
BlockLoss keptLossAt(int classNumber, const NonZeroAc& values, int qno, const int32_t* weight) {
  const AreaSteps steps = areaSteps(qno, classNumber, kTruncate);
  BlockLoss loss;
  int k = 0;
  for (int area = 0; area < 4; ++area) {
    const int shift = steps.shift[area];
    const int end = values.areaEnd[area];
    if (shift == 0) {  // a step of 1 loses nothing
      for (; k < end; ++k) {
        const int64_t m = values.magnitude[k];
        loss.energy += m * m * weight[values.position[k]];
      }
      continue;
    }
    const int64_t mask = (int64_t{1} << shift) - 1;
    for (; k < end; ++k) {
      const int64_t w = weight[values.position[k]];
      const int64_t m = values.magnitude[k];
      const int64_t e = m & mask;  // truncation, as kept blocks are quantised
      loss.stepDown += e * e * w;
      loss.energy += m * m * w;
    }
  }
  return loss;
}

}  // namespace

BlockLoss keptBlockLossAt(const BitCountMemo& memo, const MacroblockRecord& mb, int i, int qno) {
  const BlockRecord& block = mb.blocks[i % kBlocksPerMacroblock];
  return keptLossAt(block.classNumber, memo.values(i), qno, scanOrderWeights().weight[block.dctMode]);
}

namespace {

// Every area's step of a at least as coarse as b's (steps as BitCountMemo
// packs them: four shifts, the QNO 15 rule applied; equal numbers, equal
// steps).
bool noFinerSteps(int a, int b);

// What a colour step may do to a block of class c at QNO q, at each QNO
// q2: the class with the same steps (its own first; -1: none), which luma
// must have, and the lowest such class, which chroma that stays takes; the
// classes whose steps are coarser somewhere and nowhere finer (bit k),
// which chroma may take; and the QNOs where a twin exists (bit q2). Built
// once.
struct ColourStepTables {
  int8_t twin[4][16][16];
  int8_t firstTwin[4][16][16];  // the lowest such class
  uint8_t coarser[4][16][16];
  uint16_t twinQnos[4][16];
  // Each distinct set of steps numbered (at most 64), and for each, the
  // sets it is nowhere finer than (bit j): what is known of one error from
  // another's.
  uint8_t stepsId[4][16];
  uint64_t noFinerThan[64];
};

const ColourStepTables& colourStepTables() {
  static const ColourStepTables tables = [] {
    ColourStepTables t{};
    for (int c = 0; c < 4; ++c) {
      for (int q = 0; q < 16; ++q) {
        const int own = memo_detail::packedSteps(c, q);
        for (int q2 = 0; q2 < 16; ++q2) {
          t.twin[c][q][q2] = -1;
          for (int k : {c, 0, 1, 2, 3}) {
            if (memo_detail::packedSteps(k, q2) == own) {
              t.twin[c][q][q2] = static_cast<int8_t>(k);
              t.twinQnos[c][q] = static_cast<uint16_t>(t.twinQnos[c][q] | 1u << q2);
              break;
            }
          }
          t.firstTwin[c][q][q2] = -1;
          for (int k = 3; k >= 0; --k) {
            const int steps = memo_detail::packedSteps(k, q2);
            if (steps == own) t.firstTwin[c][q][q2] = static_cast<int8_t>(k);
            if (steps != own && noFinerSteps(steps, own)) t.coarser[c][q][q2] |= static_cast<uint8_t>(1u << k);
          }
        }
      }
    }
    int distinct[64];
    int count = 0;
    for (int c = 0; c < 4; ++c) {
      for (int q = 0; q < 16; ++q) {
        const int steps = memo_detail::packedSteps(c, q);
        int id = 0;
        while (id < count && distinct[id] != steps) ++id;
        if (id == count) distinct[count++] = steps;
        t.stepsId[c][q] = static_cast<uint8_t>(id);
      }
    }
    for (int a = 0; a < count; ++a) {
      for (int b = 0; b < count; ++b) {
        if (noFinerSteps(distinct[a], distinct[b])) t.noFinerThan[a] |= uint64_t{1} << b;
      }
    }
    return t;
  }();
  return tables;
}

bool noFinerSteps(int a, int b) {
  for (int area = 0; area < 4; ++area, a >>= 4, b >>= 4)
    if ((a & 0xF) < (b & 0xF)) return false;
  return true;
}

// The weighted squared error of a kept block's values (dequantised, as
// decoded) quantised again, truncated, at another class and QNO; counted
// only until it passes `limit`.
int64_t requantisedError(const NonZeroAc& values, int qno, int classNumber, const int32_t* weight, int64_t limit) {
  const AreaSteps steps = areaSteps(qno, classNumber, kTruncate);
  int64_t error = 0;
  int k = 0;
  for (int area = 0; area < 4 && error <= limit; ++area) {
    const int shift = steps.shift[area];
    const int end = values.areaEnd[area];
    if (shift == 0) {
      k = end;
      continue;
    }
    const int64_t mask = (int64_t{1} << shift) - 1;
    for (; k < end; ++k) {
      const int64_t e = values.magnitude[k] & mask;
      error += e * e * weight[values.position[k]];
    }
  }
  return error;
}

// What a kept chroma block may lose to a colour step: as much as the worst
// colour block re-quantising the lenders would make in this segment, or
// as its own step down (each within 3 dB) ...
int64_t colourAllowance(const BlockLoss& loss, int64_t worstColourStep) {
  int64_t allowance = kColourOverStep * std::max(loss.stepDown, worstColourStep);
  // ... and, where it has texture to lose, never so much that it reads
  // as flattened.
  if (loss.energy >= kTexturedColourEnergy) allowance = std::min(allowance, loss.energy / kColourEnergyShareDivisor);
  return allowance;
}

}  // namespace

ColourStep planColourStep(const VideoSegmentRecord& record, const BlockCodeList lists[kBlocksPerSegment],
                          const KeptLending& lending, int m, int wanted, int64_t worstColourStep,
                          const BlockLoss* chromaLoss) {
  const MacroblockRecord& mb = record.macroblocks[m];
  const auto& weights = scanOrderWeights().weight;
  ColourStep best;
  const int firstChroma = m * kBlocksPerMacroblock + kFirstChromaBlock;
  if (lending.memo.values(firstChroma).count + lending.memo.values(firstChroma + 1).count == 0) return best;
  int64_t allowance[kChromaBlocks];
  for (int c = 0; c < kChromaBlocks; ++c) {
    const BlockRecord& block = mb.blocks[kFirstChromaBlock + c];
    const BlockLoss loss = chromaLoss != nullptr ? chromaLoss[c]
                                                 : keptLossAt(block.classNumber, lending.memo.values(firstChroma + c),
                                                              lending.neighbourQno[m], weights[block.dctMode]);
    allowance[c] = colourAllowance(loss, worstColourStep);
  }
  // A chroma block's error and bits at each set of steps tried, counted once
  // (many classes and QNOs share their steps), by ColourStepTables::stepsId.
  int countedBits[kChromaBlocks][64];
  int64_t countedError[kChromaBlocks][64];
  uint64_t counted[kChromaBlocks] = {};
  // Steps whose error passed the allowance: those nowhere finer pass it too
  // (a value truncated at a coarser step loses at least as much).
  uint64_t tooCoarse[kChromaBlocks] = {};
  const ColourStepTables& tables = colourStepTables();
  // The QNOs where every luma block keeps its steps.
  unsigned lumaQnos = 0xFFFF;
  for (int b = 0; b < kFirstChromaBlock; ++b) lumaQnos &= tables.twinQnos[mb.blocks[b].classNumber][mb.qno];
  lumaQnos &= (2u << mb.qno) - 1;
  // From the macroblock's own QNO down: a lower QNO where every luma block
  // finds a class with its own steps again leaves the chroma classes that
  // the QNO alone makes coarser.
  while (lumaQnos != 0) {
    const int qno = 31 - __builtin_clz(lumaQnos);
    lumaQnos &= ~(1u << qno);
    // Each chroma block's choices at this QNO: a class with its own steps
    // (its codes stay), or a coarser one within its allowance.
    struct Option {
      int classNumber;
      bool recoded;
      int bits;
      int64_t error;
    };
    Option options[kChromaBlocks][5];
    int optionCount[kChromaBlocks] = {};
    int recodedCount = 0;
    for (int c = 0; c < kChromaBlocks; ++c) {
      const int b = kFirstChromaBlock + c;
      const int i = m * kBlocksPerMacroblock + b;
      const int own = mb.blocks[b].classNumber;
      const int stays = tables.firstTwin[own][mb.qno][qno];
      if (stays >= 0) options[c][optionCount[c]++] = Option{stays, false, 0, 0};
      for (unsigned coarser = tables.coarser[own][mb.qno][qno]; coarser != 0; coarser &= coarser - 1) {
        const int k = __builtin_ctz(coarser);
        const int id = tables.stepsId[k][qno];
        const uint64_t bit = uint64_t{1} << id;
        if ((tables.noFinerThan[id] & tooCoarse[c]) != 0) continue;
        if ((counted[c] & bit) == 0) {
          counted[c] |= bit;
          const NonZeroAc& values = lending.memo.values(i);
          countedError[c][id] = requantisedError(values, qno, k, weights[mb.blocks[b].dctMode], allowance[c]);
          if (countedError[c][id] > allowance[c]) {
            tooCoarse[c] |= bit;
            continue;
          }
          countedBits[c][id] = lists[i].totalBits - quantisedBlockBits(values, qno, k, kTruncate);
        }
        if (countedBits[c][id] > 0) {
          options[c][optionCount[c]++] = Option{k, true, countedBits[c][id], countedError[c][id]};
          ++recodedCount;
        }
      }
    }
    if (recodedCount == 0) continue;  // nothing to free at this QNO
    for (int x = 0; x < optionCount[0]; ++x) {
      for (int y = 0; y < optionCount[1]; ++y) {
        const Option& cr = options[0][x];
        const Option& cb = options[1][y];
        const int bits = cr.bits + cb.bits;
        if (bits <= 0) continue;
        const int64_t error = cr.error + cb.error;
        const bool reaches = bits >= wanted;
        bool better;
        if (best.bits == 0) {
          better = true;
        } else if (reaches != best.reaches) {
          better = reaches;
        } else if (reaches) {  // the least error, then the fewest bits
          better = error < best.error || (error == best.error && bits < best.bits);
        } else {  // the most bits, then the least error
          better = bits > best.bits || (bits == best.bits && error < best.error);
        }
        if (!better) continue;
        best.qno = qno;
        for (int b = 0; b < kFirstChromaBlock; ++b) {
          best.classNumber[b] = tables.twin[mb.blocks[b].classNumber][mb.qno][qno];
        }
        best.classNumber[kFirstChromaBlock] = cr.classNumber;
        best.recoded[kFirstChromaBlock] = cr.recoded;
        best.classNumber[kFirstChromaBlock + 1] = cb.classNumber;
        best.recoded[kFirstChromaBlock + 1] = cb.recoded;
        best.reaches = reaches;
        best.error = error;
        best.bits = bits;
      }
    }
  }
  return best;
}

int takeColourStep(VideoSegmentRecord& record, BlockCodeList lists[kBlocksPerSegment], const KeptLending& lending,
                   int m, const ColourStep& step) {
  MacroblockRecord& mb = record.macroblocks[m];
  int freed = 0;
  mb.qno = step.qno;
  for (int b = 0; b < kBlocksPerMacroblock; ++b) {
    BlockRecord& block = mb.blocks[b];
    block.classNumber = step.classNumber[b];
    if (!step.recoded[b]) continue;
    const int i = m * kBlocksPerMacroblock + b;
    const int before = lists[i].totalBits;
    buildQuantisedCodeList(lending.memo.values(i), mb.qno, block.classNumber, kTruncate, block.coeff, lists[i]);
    freed += before - lists[i].totalBits;
  }
  lending.memo.invalidate(m);
  return freed;
}

int lendFromNeighbours(VideoSegmentRecord& record, BlockCodeList lists[kBlocksPerSegment], const KeptLending& lending,
                       int needed) {
  int order[kMacroblocksPerSegment];
  int lends[kMacroblocksPerSegment] = {};
  int count = 0;
  for (int m = 0; m < kMacroblocksPerSegment; ++m) {
    const MacroblockRecord& mb = record.macroblocks[m];
    if (!lending.kept[m] || lending.neighbourQno[m] >= mb.qno) continue;
    lends[m] = lending.keptBits[m] - lending.memo.bitsAt(mb, m, lending.neighbourQno[m]);
    if (lends[m] > 0) order[count++] = m;
  }
  std::stable_sort(order, order + count, [&](int a, int b) { return lends[a] > lends[b]; });
  const auto& weights = scanOrderWeights().weight;
  // The lenders' allowances for cuts, from their decoded classes and QNO
  // (a colour step changes them, not their luma steps): the chroma's now,
  // for the colour steps too; the luma's where a lender gives luma.
  int64_t allowance[kBlocksPerSegment] = {};
  auto noteAllowance = [&](int i, const BlockLoss& loss) {
    allowance[i] = std::min(kAllowanceOverStep * loss.stepDown, loss.energy / kEnergyShareDivisor);
  };
  BlockLoss chromaLoss[kMacroblocksPerSegment][kChromaBlocks];
  int64_t worstColourStep = 0;
  for (int n = 0; n < count; ++n) {
    const int m = order[n];
    const MacroblockRecord& mb = record.macroblocks[m];
    for (int c = 0; c < kChromaBlocks; ++c) {
      const int b = kFirstChromaBlock + c;
      const int i = m * kBlocksPerMacroblock + b;
      chromaLoss[m][c] = keptLossAt(mb.blocks[b].classNumber, lending.memo.values(i), lending.neighbourQno[m],
                                    weights[mb.blocks[b].dctMode]);
      noteAllowance(i, chromaLoss[m][c]);
      worstColourStep = std::max(worstColourStep, chromaLoss[m][c].stepDown);
    }
  }
  // Colour first: the lenders (the one that lends most first), then the
  // other kept macroblocks, each taking the colour step that frees what is
  // still needed, their luma codes staying as they are.
  int freed = 0;
  int colourFreed[kMacroblocksPerSegment] = {};
  int decodedQno[kMacroblocksPerSegment] = {};
  int decodedClass[kMacroblocksPerSegment][kBlocksPerMacroblock] = {};
  int givers[kMacroblocksPerSegment];
  int giverCount = 0;
  for (int n = 0; n < count; ++n) givers[giverCount++] = order[n];
  for (int m = 0; m < kMacroblocksPerSegment; ++m) {
    if (lending.kept[m] && lends[m] <= 0) givers[giverCount++] = m;
  }
  for (int n = 0; n < giverCount && freed < needed; ++n) {
    const int m = givers[n];
    const BlockLoss* known = lends[m] > 0 ? chromaLoss[m] : nullptr;
    const ColourStep step = planColourStep(record, lists, lending, m, needed - freed, worstColourStep, known);
    if (step.bits <= 0) continue;
    const MacroblockRecord& mb = record.macroblocks[m];
    decodedQno[m] = mb.qno;
    for (int b = 0; b < kBlocksPerMacroblock; ++b) decodedClass[m][b] = mb.blocks[b].classNumber;
    colourFreed[m] = takeColourStep(record, lists, lending, m, step);
    freed += colourFreed[m];
  }
  // Then the luma, as much as each lender's lowering gave.
  for (int n = 0; n < count && freed < needed; ++n) {
    const int m = order[n];
    MacroblockRecord& mb = record.macroblocks[m];
    int wanted = std::min(needed - freed, lends[m] - colourFreed[m]);
    if (wanted <= 0) continue;
    for (int b = 0; b < kFirstChromaBlock; ++b) {
      const int i = m * kBlocksPerMacroblock + b;
      const int decoded = colourFreed[m] > 0 ? decodedClass[m][b] : mb.blocks[b].classNumber;
      noteAllowance(i,
                    keptLossAt(decoded, lending.memo.values(i), lending.neighbourQno[m], weights[mb.blocks[b].dctMode]));
    }
    // A colour-stepped lender's chroma lists are coded afresh: only its
    // luma is cut.
    const int cutBlocks = colourFreed[m] > 0 ? kFirstChromaBlock : kBlocksPerMacroblock;
    int64_t own[kBlocksPerSegment] = {};
    for (int b = 0; b < cutBlocks; ++b) own[m * kBlocksPerMacroblock + b] = allowance[m * kBlocksPerMacroblock + b];
    // Most neighbours cannot give enough by cuts: counted first, so that
    // cuts are made only where they will be kept.
    int capacity = 0;
    for (int b = 0; b < cutBlocks && capacity < wanted; ++b) {
      const int i = m * kBlocksPerMacroblock + b;
      capacity += keptCutCapacity(mb.blocks[b], mb.qno, lists[i], own[i], wanted - capacity,
                                  weights[mb.blocks[b].dctMode]);
    }
    if (capacity >= wanted) {
      bool only[kMacroblocksPerSegment] = {};
      only[m] = true;
      const int cut = borrowKeptBits(record, lists, only, wanted, own);
      assert(cut >= wanted);  // as counted
      if (cut >= wanted) {
        freed += cut;
        continue;
      }
    }
    // The cuts would show: the whole macroblock takes the step down instead,
    // to the highest QNO that gives what is still wanted, its colour step
    // (if any) undone: the step codes every block afresh. Its codes are
    // built from the memo's values (noted before any cut), so cuts need no
    // undoing (they never touch a DC, mode or class).
    if (colourFreed[m] > 0) {
      mb.qno = decodedQno[m];
      for (int b = 0; b < kBlocksPerMacroblock; ++b) mb.blocks[b].classNumber = decodedClass[m][b];
      lending.memo.invalidate(m);
      freed -= colourFreed[m];
      colourFreed[m] = 0;
      wanted = std::min(needed - freed, lends[m]);
    }
    int qno = mb.qno - 1;
    while (qno > lending.neighbourQno[m] && lending.keptBits[m] - lending.memo.bitsAt(mb, m, qno) < wanted) --qno;
    lending.kept[m] = false;
    freed += lending.keptBits[m] - buildMacroblockCodeLists(lending.memo, mb, m, qno, lists);
  }
  return freed;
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

int freeBits(BitFreeing way, VideoSegmentRecord& record, BlockCodeList lists[kBlocksPerSegment],
             const bool from[kMacroblocksPerSegment], int needed, const NonZeroAc* unquantised,
             const KeptLending* lending) {
  if (needed <= 0) return 0;
  switch (way) {
    case BitFreeing::BorrowKept:
      return borrowKeptBits(record, lists, from, needed);
    case BitFreeing::LendKept:
      if (lending == nullptr) return 0;
      return lendFromNeighbours(record, lists, *lending, needed);
    case BitFreeing::CutCodedEnds:
      return trimCodedCheapest(record, lists, from, needed, false);
    case BitFreeing::CutCodedCheapest:
      return trimCodedCheapest(record, lists, from, needed, true, unquantised);
    case BitFreeing::TrimEnds: {
      bool trimmable[kBlocksPerSegment];
      for (int i = 0; i < kBlocksPerSegment; ++i) trimmable[i] = from[i / kBlocksPerMacroblock];
      // Only how far the lists are over their budget matters to the trim.
      int over = needed;
      trimCodeLists(lists, over, trimmable, 0);
      return needed - over;
    }
  }
  return 0;
}

}  // namespace qav
