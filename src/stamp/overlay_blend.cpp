// SPDX-License-Identifier: GPL-3.0-or-later
// The blend of the text masks into the luminance samples of a macroblock.

#include "stamp/overlay.h"

#include <algorithm>
#include <cstdlib>
#include <numeric>

#include "dv/layout.h"
#include "stamp/blend_kernels.h"

namespace qav {

// Blends the date and time masks into the luminance samples of a macroblock and fades the chroma
// beneath them. The blendPlanFor function turns weights and options into a plan, and blendFor
// picks the routine for the macroblock's shape. Both routines cut the covered rectangle at block
// borders and hand each piece to the chosen kernel, whose plain form runs blendSample per cell.
// From the same hit lists addInkCoverage collects luminance coverage, which neutraliseChroma then
// averages per chroma sample. The blendPixel function works out one sample straight from the
// context, with an ordinary division.
int16_t blendPixel(int v, const StampContext& ctx, const StampOptions& options, int16_t s) {
  int ink;
  int keep;
  int t;
  if (v >= kOutlineRing1 && v <= kOutlineRing3) {
    const int i = v - 1000;
    ink = ctx.weights.inkWeight[i];
    keep = ctx.weights.keepWeight[i];
    t = options.outlineLevel;
  } else {
    ink = ctx.weights.inkWeight[0];
    keep = ctx.weights.keepWeight[0];
    t = options.outline ? options.outlineLevel + ((options.brightness - options.outlineLevel) * v) / 255
                        : s + ((options.brightness - s) * v) / 255;
  }
  if (keep == 0) return static_cast<int16_t>(t);
  // Fade weights reach G squared; the products are formed in 64 bits.
  const int64_t mixed = (int64_t{t} * ink + int64_t{s} * keep) / (int64_t{ink} + keep);
  return static_cast<int16_t>(mixed);
}

// The divisor must not be 0, for which the leading-zero count is undefined. For 3 the bit length
// is 2, the shift 58 and the multiplier (2^58 + 2) / 3, so 10 gives 3.
FixedDivisor fixedDivisorOf(uint64_t divisor) {
  // With L = 56 + bit length of d and m = ceil(2^L / d), n * m / 2^L
  // overshoots n / d by n * (m * d - 2^L) / (d * 2^L) < 1 / d for n < 2^56,
  // which leaves the whole part alone; n * m stays below 2^115.
  const int bits = 64 - __builtin_clzll(divisor);
  FixedDivisor d;
  d.shift = 56 + bits;
  // Rounded up, so exact multiples do not fall one short. As d is at least 2^(bits - 1), the
  // result is at most 2^57 and fits 64 bits.
  d.multiplier = static_cast<uint64_t>(((static_cast<unsigned __int128>(1) << d.shift) + divisor - 1) / divisor);
  return d;
}

int64_t divideBy(const FixedDivisor& d, int64_t n) {
  // The shift rounds down, so the sign is taken off first and put back after: -7 by 2 gives -3,
  // not -4. Negating as unsigned also holds for the lowest int64_t.
  const uint64_t magnitude = n < 0 ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
  const auto q = static_cast<int64_t>((static_cast<unsigned __int128>(magnitude) * d.multiplier) >> d.shift);
  return n < 0 ? -q : q;  // truncated towards zero, as the division
}

BlendPlan blendPlanFor(const StampContext& ctx, const StampOptions& options) {
  BlendPlan plan;
  plan.outline = options.outline != 0;
  plan.outlineLevel = options.outlineLevel;
  plan.brightness = options.brightness;
  plan.exactDivisors = true;
  for (int w = 0; w < 4; ++w) {
    plan.ink[w] = ctx.weights.inkWeight[w];
    plan.keep[w] = ctx.weights.keepWeight[w];
    if (plan.keep[w] == 0) continue;  // the target alone; no division
    // A blend of 16-bit samples and targets below 2^22 with weights of
    // 32 bits each stays below 2^55 before the division.
    const int64_t sum = int64_t{plan.ink[w]} + plan.keep[w];
    // One such weight pair sends every dividing cell of the plan to the ordinary division in
    // blendSample, and rules out the small mixes below.
    if (plan.ink[w] < 0 || plan.keep[w] < 0 || sum <= 0) {
      plan.exactDivisors = false;
      continue;
    }
    plan.byWeightSum[w] = fixedDivisorOf(static_cast<uint64_t>(sum));
  }
  plan.smallMixes = plan.exactDivisors;
  for (int w = 0; w < 4; ++w) {
    if (plan.keep[w] == 0) continue;  // 1 * t + 0 * s
    // Dividing both weights by their common factor leaves the quotient unchanged: ink 4096 and
    // keep 12288 become 1 and 3. Only the reduced sum has to be small enough for the vector
    // kernel.
    const int64_t g = std::gcd(int64_t{plan.ink[w]}, int64_t{plan.keep[w]});
    const int64_t a = g == 0 ? 0 : plan.ink[w] / g;
    const int64_t b = g == 0 ? 0 : plan.keep[w] / g;
    if (g == 0 || a + b > BlendPlan::kMaxSmallMix) {
      plan.smallMixes = false;
      continue;
    }
    plan.mixA[w] = static_cast<int32_t>(a);
    plan.mixB[w] = static_cast<int32_t>(b);
  }
  return plan;
}

int16_t blendSample(const BlendPlan& plan, int v, int16_t s) {
  int w = 0;
  int t;
  if (v >= kOutlineRing1 && v <= kOutlineRing3) {
    w = v - 1000;
    t = plan.outlineLevel;
  } else {
    // With level 16, brightness 235 and v 128 the outlined target is 16 + 109 = 125. Without an
    // outline a sample of 100 moves to 100 + 67 = 167.
    t = plan.outline ? plan.outlineLevel + ((plan.brightness - plan.outlineLevel) * v) / 255
                     : s + ((plan.brightness - s) * v) / 255;
  }
  // With nothing of the sample kept, the target replaces it. It has to come before the division,
  // since the plan holds no divisor for this kind of cell.
  if (plan.keep[w] == 0) return static_cast<int16_t>(t);
  const int64_t mixed = int64_t{t} * plan.ink[w] + int64_t{s} * plan.keep[w];
  if (!plan.exactDivisors) return static_cast<int16_t>(mixed / (int64_t{plan.ink[w]} + plan.keep[w]));
  return static_cast<int16_t>(divideBy(plan.byWeightSum[w], mixed));
}

void blendRow(const BlendPlan& plan, const int16_t* cells, int16_t* samples, int count) {
  for (int k = 0; k < count; ++k) {
    const int v = cells[k];
    // Empty cells must be skipped: with an outline, v = 0 would give the outline level as target
    // and paint the background.
    if (v != 0) samples[k] = blendSample(plan, v, samples[k]);
  }
}

void blendBlockLinesPlain(const BlendPlan& plan, const int16_t* cells, int cellStride, int16_t* lines, int rows,
                          int from, int to) {
  // Both pointers stand at column 0 of the block, so from and to apply to cells and samples alike,
  // and cells outside that range are not read.
  for (int r = 0; r < rows; ++r) blendRow(plan, cells + r * cellStride + from, lines + 8 * r + from, to - from);
}

const BlendKernels& plainBlendKernels() {
  static constexpr BlendKernels kPlain{"plain", blendBlockLinesPlain};
  return kPlain;
}

const BlendKernels& chooseBlendKernels(const CpuFeatures& cpu, bool forcePlain) {
  const BlendKernels* simd = sse2BlendKernels();
  if (forcePlain || simd == nullptr || !cpu.sse2) return plainBlendKernels();
  return *simd;
}

const BlendKernels& blendKernels() {
  // Chosen once, before any frame is stamped, and read-only from then on.
  static const BlendKernels& chosen =
      chooseBlendKernels(detectCpuFeatures(), plainKernelsForced(std::getenv("QAV_KERNELS")));
  return chosen;
}

namespace {

// The covered cells of macroblock i, block by block: blockColumns blocks side
// by side, each 8 x 8; the blocks of lines 8.. (square shape) follow
// them in the record.
void blendByBlocks(const BlendPlan& plan, MacroblockRecord& mb, const MacroblockHitList& hits, int i,
                   const TextMask& mask, int blockColumns) {
  const BlendKernels& kernels = blendKernels();
  const int rowStart = hits.rowStart[i];
  const int rowEnd = hits.rowEnd[i];
  const int colStart = hits.colStart[i];
  const int colEnd = hits.colEnd[i];
  // Rows 5 to 11 (end excluded) take two passes: 5 to 8 with top 0, and 8 to 11 with top 8.
  for (int top = rowStart / 8 * 8; top < rowEnd; top += 8) {
    const int first = std::max(rowStart, top);
    const int last = std::min(rowEnd, top + 8);
    // The cell index belongs to line rowStart and macroblock column 0, so only the lines already
    // passed are added.
    const int16_t* cells = mask.cells.data() + hits.cellIndex[i] + (first - rowStart) * hits.stride;
    for (int b = colStart / 8; 8 * b < colEnd; ++b) {
      const int from = std::max(colStart, 8 * b) - 8 * b;
      const int to = std::min(colEnd, 8 * b + 8) - 8 * b;
      // In the square shape, top 8 and b 1 give block 3.
      BlockRecord& block = mb.blocks[(top / 8) * blockColumns + b];
      kernels.blendBlockLines(plan, cells + 8 * b, hits.stride, block.coeff + 8 * (first - top), last - first, from,
                              to);
    }
  }
}

}  // namespace

void blendMacroblockWide(const BlendPlan& plan, MacroblockRecord& mb, const MacroblockHitList& hits, int i,
                         const TextMask& mask) {
  // Four blocks side by side use up the luminance blocks in one row, so the hit's rowEnd must not
  // exceed 8; a further line would land in the chroma blocks.
  blendByBlocks(plan, mb, hits, i, mask, 4);
}

void blendMacroblockSquare(const BlendPlan& plan, MacroblockRecord& mb, const MacroblockHitList& hits, int i,
                           const TextMask& mask) {
  blendByBlocks(plan, mb, hits, i, mask, 2);
}

void addInkCoverage(const StampContext& ctx, const MacroblockHitList& hits, int i, const TextMask& mask,
                    InkCoverage& coverage) {
  // The blend's share of the target per kind of cell, 0..255.
  int share[4];
  for (int w = 0; w < 4; ++w) {
    const int64_t ink = ctx.weights.inkWeight[w];
    const int64_t keep = ctx.weights.keepWeight[w];
    // Ink 1 and keep 3 give 63. The first test also avoids dividing by zero when both weights are
    // 0.
    share[w] = keep == 0 ? 255 : static_cast<int>((255 * ink) / (ink + keep));
  }
  const int16_t* row = mask.cells.data() + hits.cellIndex[i];
  for (int r = hits.rowStart[i]; r < hits.rowEnd[i]; ++r, row += hits.stride) {
    for (int c = hits.colStart[i]; c < hits.colEnd[i]; ++c) {
      const int v = row[c];
      if (v == 0) continue;
      const int amount = v >= kOutlineRing1 && v <= kOutlineRing3 ? share[v - 1000] : (v * share[0]) / 255;
      uint8_t& cell = coverage.value[r][c];
      // The larger value wins instead of a sum, so the date and time masks can be added in either
      // order and the result stays within a byte.
      cell = static_cast<uint8_t>(std::max<int>(cell, amount));
    }
  }
}

ChromaFootprint chromaFootprintFor(const DvProfile& profile, int segment, int i) {
  // The layout is tested first because a square macroblock has a different chroma footprint in
  // 4:1:1.
  if (profile.chroma == ChromaLayout::Yuv420) return ChromaFootprint::Square420;
  return isSquareMacroblock(profile, segment, i) ? ChromaFootprint::Edge411 : ChromaFootprint::Wide411;
}

namespace {

// Mean coverage of the luminance samples under chroma sample (r, c).
int chromaCoverage(const InkCoverage& coverage, ChromaFootprint footprint, int r, int c) {
  int line = r;
  int column = 4 * c;
  int lines = 1;
  int columns = 4;
  switch (footprint) {
    case ChromaFootprint::Square420:
      line = 2 * r;
      column = 2 * c;
      lines = 2;
      columns = 2;
      break;
    case ChromaFootprint::Wide411: break;
    case ChromaFootprint::Edge411:
      line = r + 8 * (c / 4);
      column = 4 * (c % 4);
      break;
  }
  int sum = 0;
  for (int y = line; y < line + lines; ++y)
    for (int x = column; x < column + columns; ++x) sum += coverage.value[y][x];
  return sum / (lines * columns);
}

}  // namespace

// Coverage must hold both masks before this runs, as a second call would fade the chroma again.
void neutraliseChroma(MacroblockRecord& mb, const InkCoverage& coverage, ChromaFootprint footprint) {
  for (int r = 0; r < 8; ++r) {
    for (int c = 0; c < 8; ++c) {
      const int amount = chromaCoverage(coverage, footprint, r, c);
      if (amount == 0) continue;
      for (int b = 4; b < kBlocksPerMacroblock; ++b) {
        int16_t& sample = mb.blocks[b].coeff[r * 8 + c];
        // Full coverage of 255 gives 0; an amount of 51 takes 100 to 80 and -100 to -80.
        sample = static_cast<int16_t>(sample - (sample * amount) / 255);  // 0 is neutral
      }
    }
  }
}

// The shape fixes how many blocks lie side by side, so the routine returned fits only macroblocks
// of the same shape.
MacroblockBlend blendFor(const DvProfile& profile, int segment, int i) {
  if (isSquareMacroblock(profile, segment, i)) return blendMacroblockSquare;
  return blendMacroblockWide;
}

}  // namespace qav
