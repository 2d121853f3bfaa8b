// SPDX-License-Identifier: GPL-3.0-or-later
// Stamping one frame: the segment loop in DIF order.

#include "stamp/overlay.h"

#include <algorithm>
#include <cstring>

#include "dv/layout.h"
#include "dv/segment_codec.h"
#include "dv/transforms.h"
#include "dv/video_system.h"

namespace qav {

namespace {

// The ink box must name cells inside the mask; a mask that does not is left
// out rather than read outside its buffer.
bool maskFitsItsCells(const TextMask& m) {
  const int width = m.x1 - m.x0;
  const int height = m.y1 - m.y0;
  if (width <= 0 || height <= 0) return true;  // covers nothing
  return m.stride > 0 && m.inkLeft >= 0 && m.inkLeft + width <= m.stride &&
         static_cast<size_t>(height) * m.stride <= m.cells.size();
}

// The coder rewrites everything after the DIF block ID and the STA nibble.
void clearSegmentPayload(uint8_t* segmentBytes) {
  for (int b = 0; b < kMacroblocksPerSegment; ++b) {
    uint8_t* block = segmentBytes + b * kDifBlockBytes;
    block[3] &= 0xF0;  // QNO
    std::memset(block + 4, 0, kDifBlockBytes - 4);
  }
}

NeighbourCoding neighbourCodingOf(const StampOptions& options) {
  switch (options.neighbourPolicy) {
    case 1:
      return NeighbourCoding::Requantise;
    case 2:
      return NeighbourCoding::Exact;
    default:
      return NeighbourCoding::Keep;
  }
}

void stampMacroblock(const StampContext& ctx, const StampOptions& options, OverlayState& state, int segment,
                     int k, NeighbourCoding coding) {
  MacroblockRecord& mb = state.segment.macroblocks[k];
  const bool date = state.dateHits.hits(k);
  const bool time = state.timeHits.hits(k);
  mb.pixelForm = date || time;
  if (!mb.pixelForm) {
    if (coding == NeighbourCoding::Requantise) dequantiseMacroblock(mb);
    return;  // otherwise its decoded codes go back as they are
  }
  // Only luminance is blended; chroma needs pixels only to be neutralised
  // (or when the whole segment is re-quantised from pixels).
  mb.chromaPixelForm = coding == NeighbourCoding::Requantise || options.whiteText != 0;
  if (mb.chromaPixelForm) {
    macroblockToPixels(mb);
  } else {
    luminanceToPixels(mb);
  }
  const MacroblockBlend blend = blendFor(ctx.videoSystem, segment, k);
  if (date) blend(ctx, options, mb, state.dateHits, k, state.dateMask);
  if (time) blend(ctx, options, mb, state.timeHits, k, state.timeMask);  // over the date
  if (options.whiteText != 0) {
    InkCoverage coverage{};
    if (date) addInkCoverage(ctx, state.dateHits, k, state.dateMask, coverage);
    if (time) addInkCoverage(ctx, state.timeHits, k, state.timeMask, coverage);
    neutraliseChroma(mb, coverage, chromaFootprintFor(ctx.videoSystem, segment, k));
  }
  // The forward DCTs take transposed blocks.
  for (int b = 0; b < kBlocksPerMacroblock; ++b) {
    if (b < 4 || mb.chromaPixelForm) transposeBlock(mb.blocks[b]);
  }
}

}  // namespace

void processFrame(StampContext& ctx, const StampOptions& options, OverlayState& state, uint8_t* dvFrame) {
  const SegmentHitTest testSegmentHits = segmentHitTestFor(ctx.videoSystem);
  const PlacementInput placement{ctx,
                                 options.stampDate != 0 && maskFitsItsCells(state.dateMask),
                                 options.stampTime != 0 && maskFitsItsCells(state.timeMask),
                                 state.dateMask,
                                 state.timeMask,
                                 state.history};
  notePlacedMasks(state.history, placement.stampDate, placement.stampTime, state.dateMask, state.timeMask);
  VideoSegmentRecord& record = state.segment;
  record.videoSystem = ctx.videoSystem;
  const int sequences = std::clamp(ctx.difSequenceCount, 0, 12);
  const NeighbourCoding coding = neighbourCodingOf(options);

  for (int d = 0; d < sequences; ++d) {
    for (int s = 0; s < kSegmentsPerSequence; ++s) {
      record.sequence = d;
      record.segment = s;
      if (!testSegmentHits(placement, d, s, state.dateHits, state.timeHits)) continue;
      uint8_t* bytes = dvFrame + segmentOffset(d, s);
      decodeSegment(record, bytes);  // a damaged segment is coded again from what was decoded
      for (int k = 0; k < kMacroblocksPerSegment; ++k) stampMacroblock(ctx, options, state, s, k, coding);
      clearSegmentPayload(bytes);
      encodeSegment(record, bytes, coding);
    }
  }
  ctx.stampRendered = true;
}

}  // namespace qav
