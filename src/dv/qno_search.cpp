// SPDX-License-Identifier: GPL-3.0-or-later
// The searches for the macroblocks' QNOs: with the neighbours' codes kept,
// re-quantised, or exact with the stamped macroblocks raised where cheaper,
// and a stamped macroblock's QNO within its own DIF block.

#include "dv/qno_search.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iterator>

#include "dv/bit_freeing.h"
#include "dv/codec_data.h"
#include "dv/codec_tables.h"
#include "dv/transform_tables.h"

namespace qav {
namespace {

// Lowers the untouched macroblocks until the segment fits or none can go
// lower: level by level, each at most once per level, the one with the most
// bits first (a step that changes nothing is taken with the next). So the
// steps are spread as re-quantising spreads them: a neighbour taken many
// steps down loses its detail (flattened blocks, the worst block's error
// far above re-quantising's).
template <typename BitsAt>
void lowerNeighboursUntil(const bool stamped[kMacroblocksPerSegment], int qno[kMacroblocksPerSegment],
                          int bits[kMacroblocksPerSegment], BitsAt&& bitsAt) {
  int total = 0;
  for (int m = 0; m < kMacroblocksPerSegment; ++m) total += bits[m];
  int chosen[kMacroblocksPerSegment] = {};
  int level = 1;
  while (total > kSegmentAcBits) {
    int m = -1;
    bool lowerable = false;
    for (int c = 0; c < kMacroblocksPerSegment; ++c) {
      if (stamped[c] || qno[c] <= kMinSearchQno) continue;
      lowerable = true;
      if (chosen[c] < level && (m < 0 || bits[c] > bits[m])) m = c;
    }
    if (!lowerable) return;
    if (m < 0) {
      ++level;
      continue;
    }
    ++chosen[m];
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
// untouched macroblocks lowered (lowerNeighboursUntil) just until the
// stamped ones fit at the floor; the untouched ones keep their codes and
// QNO here, and the bits the text then lacks are lent by them
// (lendFromNeighbours). The search with the codes kept gives up at the
// floor, as nothing below it is used. qno[] holds the starting numbers and
// receives the final ones; neighbourQno[] receives the QNO each untouched
// macroblock was lowered to (its own where it lends nothing). Returns the
// bits the untouched macroblocks lend: what lowering them gave (0 where the
// stamped ones needed none).
int searchKeepingNeighbours(const VideoSegmentRecord& record, const bool stamped[kMacroblocksPerSegment],
                            const bool kept[kMacroblocksPerSegment], int qno[kMacroblocksPerSegment],
                            const int keptBits[kMacroblocksPerSegment], BitCountMemo& memo,
                            int neighbourQno[kMacroblocksPerSegment]) {
  for (int m = 0; m < kMacroblocksPerSegment; ++m) neighbourQno[m] = record.macroblocks[m].qno;
  auto stampedBitsAt = [&](int m, int q) { return memo.bitsAt(record.macroblocks[m], m, q); };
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
    if (!stamped[m]) memo.setDecodedValues(record.macroblocks[m], m);
  }
  auto bitsAt = [&](int m, int q) {
    if (!stamped[m] && q == record.macroblocks[m].qno) return keptBits[m];
    return stamped[m] ? stampedBitsAt(m, q) : memo.bitsAt(record.macroblocks[m], m, q);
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
  lowerNeighboursUntil(stamped, lowered, bits, bitsAt);
  for (int m = 0; m < kMacroblocksPerSegment; ++m) {
    if (!stamped[m]) neighbourQno[m] = lowered[m];
  }
  // The text takes what whole QNO steps of its neighbours would give it; the
  // neighbours keep their codes and QNO here, and lendFromNeighbours takes
  // those bits from them, by bounded cuts or by the step itself.
  for (int m = 0; m < kMacroblocksPerSegment; ++m) qno[m] = stamped[m] ? kStampedQno : record.macroblocks[m].qno;
  const bool untouched[kMacroblocksPerSegment] = {!stamped[0], !stamped[1], !stamped[2], !stamped[3], !stamped[4]};
  searchQno(stamped, untouched, qno, [&](int m, int q) { return stamped[m] ? stampedBitsAt(m, q) : bits[m]; });
  int lent = 0;
  for (int m = 0; m < kMacroblocksPerSegment; ++m) {
    if (!stamped[m]) lent += keptBits[m] - bits[m];
  }
  return lent;
}

// Weighted squared error of stamped macroblock m as coded (its values in
// the record, quantised in scan order) against its unquantised values.
int64_t codedDistortion(const BitCountMemo& memo, const MacroblockRecord& mb, int m) {
  const auto& squaredWeight = transformTables().squaredInverseWeight;
  int64_t total = 0;
  for (int b = 0; b < kBlocksPerMacroblock; ++b) {
    const BlockRecord& block = mb.blocks[b];
    const NonZeroAc& values = memo.values(m * kBlocksPerMacroblock + b);
    const AreaSteps steps = areaSteps(mb.qno, block.classNumber, kTruncate);
    int64_t d = 0;
    int k = 0;
    for (int area = 0; area < 4; ++area) {
      const int shift = steps.shift[area];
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
// cheapest values instead (BitFreeing::CutCodedEnds): the finer steps of the values
// that stay can outweigh the values lost. A dead zone (rounding down more
// of the values just above a half step) saves bits the same way. Tries up to
// kStampedRaise steps higher for all of them together, then the roundings,
// and keeps the least distortion; qno[] and the rounding receive it.
constexpr int kStampedRaise = 4;
constexpr int kStampedRoundings[] = {kRoundToNearest, 3, 2};  // eighths of a step

void raiseStampedWhereCheaper(VideoSegmentRecord& record, const bool stamped[kMacroblocksPerSegment],
                              int keptTotal, int qno[kMacroblocksPerSegment], BitCountMemo& memo,
                              BlockCodeList lists[kBlocksPerSegment]) {
  bool starved = false;
  for (int m = 0; m < kMacroblocksPerSegment; ++m) starved = starved || (stamped[m] && qno[m] < kStampedQno);
  if (!starved) return;
  auto distortionAt = [&](int raise, int rounding) {
    int total = keptTotal;
    for (int m = 0; m < kMacroblocksPerSegment; ++m) {
      if (!stamped[m]) continue;
      memo.setRounding(m, rounding);
      total += buildMacroblockCodeLists(memo, record.macroblocks[m], m, std::min(qno[m] + raise, kStampedQno), lists);
    }
    // Only lists' ends here, and inside too for the final codes: cutting
    // inside here as well gained up to 0.1 dB more text but took 13 % more
    // instructions under exact (callgrind, 2-second clip).
    freeBits(BitFreeing::CutCodedEnds, record, lists, stamped, total - kSegmentAcBits);
    int64_t distortion = 0;
    for (int m = 0; m < kMacroblocksPerSegment; ++m) {
      if (stamped[m]) distortion += codedDistortion(memo, record.macroblocks[m], m);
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
    memo.setRounding(m, bestRounding);
  }
}

}  // namespace

QnoChoice searchSegmentQnos(QnoSearch how, VideoSegmentRecord& record, const SegmentRoles& roles,
                            const int start[kMacroblocksPerSegment], BitCountMemo& memo,
                            BlockCodeList lists[kBlocksPerSegment]) {
  QnoChoice choice;
  std::copy(start, start + kMacroblocksPerSegment, choice.qno);
  if (how == QnoSearch::KeepingNeighbours) {
    choice.lentBits =
        searchKeepingNeighbours(record, roles.stamped, roles.kept, choice.qno, roles.keptBits, memo, choice.neighbourQno);
    return choice;
  }
  searchQno(roles.stamped, roles.kept, choice.qno, [&](int m, int q) {
    return roles.kept[m] ? roles.keptBits[m] : memo.bitsAt(record.macroblocks[m], m, q);
  });
  if (how == QnoSearch::RaisingStamped) {
    int keptTotal = 0;
    for (int m = 0; m < kMacroblocksPerSegment; ++m) keptTotal += roles.keptBits[m];
    raiseStampedWhereCheaper(record, roles.stamped, keptTotal, choice.qno, memo, lists);
  }
  return choice;
}

OwnBlockQno searchOwnBlockQno(BitCountMemo& memo, MacroblockRecord& mb, int m, int qno) {
  const auto search = [&](int from) {
    while (from > kMinSearchQno && memo.bitsAt(mb, m, from) > kMacroblockAcBits) --from;
    return from;
  };
  OwnBlockQno result;
  result.qno = search(qno);
  if (memo.bitsAt(mb, m, result.qno) <= kMacroblockAcBits) return result;
  for (int b = kFirstChromaBlock; b < kBlocksPerMacroblock; ++b) {
    std::fill(mb.blocks[b].coeff + 1, mb.blocks[b].coeff + 64, int16_t{0});  // scan order, DC first
    memo.setValues(m * kBlocksPerMacroblock + b, mb.blocks[b].coeff);
  }
  result.qno = search(qno);
  result.chromaDcOnly = true;
  return result;
}

}  // namespace qav
