// SPDX-License-Identifier: GPL-3.0-or-later
// The coder's values and their bit counts per QNO.

#include "dv/bit_count_memo.h"

#include <algorithm>
#include <cstdint>

#include "dv/codec_data.h"
#include "dv/codec_tables.h"
#include "dv/stamped_block.h"

namespace qav {

namespace memo_detail {
namespace {
PackedStepsTable packAllSteps() {
  PackedStepsTable t{};
  for (int c = 0; c < 4; ++c) {
    for (int q = 0; q < 16; ++q) {
      const uint8_t* shift = kQuantShift[c][q];
      t.steps[c][q] = shift[0] | shift[1] << 4 | shift[2] << 8 | shift[3] << 12;
    }
  }
  return t;
}
AreaStepsTable workOutAreaSteps() {
  AreaStepsTable t{};
  for (int r = kTruncate; r <= kRoundToNearest; ++r)
    for (int c = 0; c < 4; ++c)
      for (int q = 0; q < 16; ++q) t.steps[r][c][q] = areaSteps(q, c, r);
  return t;
}
}  // namespace
const PackedStepsTable kPackedSteps = packAllSteps();
const AreaStepsTable kAreaSteps = workOutAreaSteps();

int areasHeld(const NonZeroAc& values) {
  int held = 0;
  int start = 0;
  for (int area = 0; area < 4; ++area) {
    if (values.areaEnd[area] > start) held |= 0xF << (4 * area);
    start = values.areaEnd[area];
  }
  return held;
}
}  // namespace memo_detail

namespace {

// areaPeaks of a block from its listed values: the zeros between them add
// nothing, and there are fewer of them than scan positions.
void listedAreaPeaks(const NonZeroAc& values, int peak[4]) {
  int k = 0;
  for (int area = 0; area < 4; ++area) {
    int p = 0;
    for (; k < values.areaEnd[area]; ++k) p = std::max(p, int{values.magnitude[k]});
    peak[area] = p;
  }
}

}  // namespace

void BitCountMemo::followDecodedSteps(int i, const int decodedShift[4]) {
  for (int a = 0; a < 4; ++a) decodedShift_[i][a] = decodedShift[a];
  classFollowsQno_[i] = true;
}

void BitCountMemo::setValues(int i, const int16_t scan[64]) {
  listNonZeroAc(scan, nonZero_[i]);
  areasHeld_[i] = memo_detail::areasHeld(nonZero_[i]);
  if (classFollowsQno_[i]) listedAreaPeaks(nonZero_[i], areaPeak_[i]);  // only classAt reads them
  invalidate(i / kBlocksPerMacroblock);
}

void BitCountMemo::setDecodedValues(const MacroblockRecord& mb, int m) {
  for (int b = 0; b < kBlocksPerMacroblock; ++b) {
    const BlockRecord& block = mb.blocks[b];
    const int i = m * kBlocksPerMacroblock + b;
    const uint8_t* natural = kScanToNatural[block.dctMode];
    const uint8_t* shift = kQuantShift[block.classNumber][mb.qno];
    const uint8_t* codePosition = block.codePosition;
    const int16_t* coeff = block.coeff;
    const int codeCount = block.codeCount;
    NonZeroAc& out = nonZero_[i];
    uint8_t* position = out.position;
    int32_t* magnitude = out.magnitude;
    int count = 0;
    uint64_t negative = 0;
    for (int c = 0; c < codeCount; ++c) {
      const int p = codePosition[c];
      const int value = coeff[natural[p]];
      // Written whatever the value; a code of a run alone (value 0) is
      // overwritten by the next, as the count does not move past it.
      position[count] = static_cast<uint8_t>(p);
      magnitude[count] = (value < 0 ? -value : value) << shift[areaOfScanPosition(p)];
      negative |= uint64_t{value < 0} << count;
      count += value != 0;
    }
    // The positions rise: each area ends at the first entry past it.
    int k = 0;
    for (int area = 0; area < 3; ++area) {
      while (k < count && position[k] < kAreaStart[area + 1]) ++k;
      out.areaEnd[area] = k;
    }
    out.areaEnd[3] = count;
    out.count = count;
    out.negative = negative;
    areasHeld_[i] = memo_detail::areasHeld(out);
  }
  invalidate(m);
}

int buildMacroblockCodeLists(const BitCountMemo& memo, MacroblockRecord& mb, int m, int qno,
                             BlockCodeList lists[kBlocksPerSegment]) {
  int bits = 0;
  mb.qno = qno;
  for (int b = 0; b < kBlocksPerMacroblock; ++b) {
    const int i = m * kBlocksPerMacroblock + b;
    BlockRecord& block = mb.blocks[b];
    block.classNumber = memo.classAt(mb, i, mb.qno);
    // The same steps in the areas holding values (the rounding is the
    // memo's, and a change of it forgets the count): the same magnitudes.
    const int steps = memo_detail::packedSteps(block.classNumber, mb.qno) & memo.areasHeld_[i];
    if (memo.lastSteps_[i] == steps) {
      buildCodeListFromQuantised(memo.values(i), memo.lastQuantised_[i], memo.lastNonZero_[i], block.coeff, lists[i]);
    } else {
      buildQuantisedCodeList(memo.values(i), mb.qno, block.classNumber, memo.rounding(m), block.coeff, lists[i]);
    }
    bits += lists[i].totalBits;
  }
  return bits;
}

}  // namespace qav
