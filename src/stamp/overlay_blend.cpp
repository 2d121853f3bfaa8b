// SPDX-License-Identifier: GPL-3.0-or-later
// The blend of the text masks into the luminance samples of a macroblock.

#include "stamp/overlay.h"

#include <algorithm>

#include "dv/layout.h"

namespace qav {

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

namespace {

// Visits the covered cells of macroblock i; place(r, c) names the sample.
template <typename Place>
void blendCovered(const StampContext& ctx, const StampOptions& options, MacroblockRecord& mb,
                  const MacroblockHitList& hits, int i, const TextMask& mask, Place place) {
  const int16_t* row = mask.cells.data() + hits.cellIndex[i];
  for (int r = hits.rowStart[i]; r < hits.rowEnd[i]; ++r, row += hits.stride) {
    for (int c = hits.colStart[i]; c < hits.colEnd[i]; ++c) {
      const int v = row[c];
      if (v == 0) continue;
      int16_t& sample = place(r, c);
      sample = blendPixel(v, ctx, options, sample);
    }
  }
}

}  // namespace

void blendMacroblockWide(const StampContext& ctx, const StampOptions& options, MacroblockRecord& mb,
                         const MacroblockHitList& hits, int i, const TextMask& mask) {
  blendCovered(ctx, options, mb, hits, i, mask, [&mb](int r, int c) -> int16_t& {
    return mb.blocks[c / 8].coeff[r * 8 + c % 8];
  });
}

void blendMacroblockSquare(const StampContext& ctx, const StampOptions& options, MacroblockRecord& mb,
                           const MacroblockHitList& hits, int i, const TextMask& mask) {
  blendCovered(ctx, options, mb, hits, i, mask, [&mb](int r, int c) -> int16_t& {
    return mb.blocks[c / 8 + 2 * (r / 8)].coeff[(r % 8) * 8 + c % 8];
  });
}

void addInkCoverage(const StampContext& ctx, const MacroblockHitList& hits, int i, const TextMask& mask,
                    InkCoverage& coverage) {
  // The blend's share of the target per kind of cell, 0..255.
  int share[4];
  for (int w = 0; w < 4; ++w) {
    const int64_t ink = ctx.weights.inkWeight[w];
    const int64_t keep = ctx.weights.keepWeight[w];
    share[w] = keep == 0 ? 255 : static_cast<int>((255 * ink) / (ink + keep));
  }
  const int16_t* row = mask.cells.data() + hits.cellIndex[i];
  for (int r = hits.rowStart[i]; r < hits.rowEnd[i]; ++r, row += hits.stride) {
    for (int c = hits.colStart[i]; c < hits.colEnd[i]; ++c) {
      const int v = row[c];
      if (v == 0) continue;
      const int amount = v >= kOutlineRing1 && v <= kOutlineRing3 ? share[v - 1000] : (v * share[0]) / 255;
      uint8_t& cell = coverage.value[r][c];
      cell = static_cast<uint8_t>(std::max<int>(cell, amount));
    }
  }
}

ChromaFootprint chromaFootprintFor(const DvProfile& profile, int segment, int i) {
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

void neutraliseChroma(MacroblockRecord& mb, const InkCoverage& coverage, ChromaFootprint footprint) {
  for (int r = 0; r < 8; ++r) {
    for (int c = 0; c < 8; ++c) {
      const int amount = chromaCoverage(coverage, footprint, r, c);
      if (amount == 0) continue;
      for (int b = 4; b < kBlocksPerMacroblock; ++b) {
        int16_t& sample = mb.blocks[b].coeff[r * 8 + c];
        sample = static_cast<int16_t>(sample - (sample * amount) / 255);  // 0 is neutral
      }
    }
  }
}

MacroblockBlend blendFor(const DvProfile& profile, int segment, int i) {
  if (isSquareMacroblock(profile, segment, i)) return blendMacroblockSquare;
  return blendMacroblockWide;
}

}  // namespace qav
