// The blend of the text masks into the luminance samples of a macroblock.

#include "stamp/overlay.h"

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

MacroblockBlend blendFor(int videoSystem, int segment, int i) {
  if (videoSystem == kVideoSystem625 || (i == 4 && segment >= 24)) return blendMacroblockSquare;
  return blendMacroblockWide;
}

}  // namespace qav
